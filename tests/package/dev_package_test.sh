#!/usr/bin/env bash
# The development package on a pristine Debian 12 root (mmdebstrap's minbase)
# that has the C compiler and no C++ one: apt installs libzelkcrypt1 and
# libzelkcrypt-dev from DIST with what they depend on, and a C program links
# the static library with gcc alone, through find_package(zelkcrypt) and
# through pkg-config; the libraries sit in the multiarch folder, where the
# loader finds them. Needs root and the network; where mmdebstrap cannot run
# it skips, saying why (and fails if CI=true).
#
#   tests/package/dev_package_test.sh [DIST]      (default: dist)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

if [[ ${1:-} == --inside ]]; then
  cd /work
  source ./check.sh
  apt-get install -y -qq ./*.deb >apt.log 2>&1 || { cat apt.log; echo "0 passed, 1 failed"; exit 1; }
  triplet=$(gcc -print-multiarch)
  printf 'consumer file contents\n' >plain
  check "the root has gcc and no g++" bash -c '! command -v g++ && ! command -v c++'
  check "the libraries are in /usr/lib/$triplet, and the loader knows the shared one (/lib is /usr/lib)" bash -euc "
    test -f /usr/lib/$triplet/libzelkcrypt.a
    ldconfig -p | grep -Eq '=> (/usr)?/lib/$triplet/libzelkcrypt.so.1\$'"
  check "pkg-config prints plain paths" bash -euc '
    flags=$(pkg-config --cflags --libs --static zelkcrypt); echo "$flags"
    [[ $flags != *..* && $flags == *-lzelkcrypt* ]]'
  check "gcc links the static library through pkg-config" bash -euc '
    gcc consumer/consumer.c -o pc-static $(pkg-config --libs --static zelkcrypt | sed "s/-lzelkcrypt/-l:libzelkcrypt.a/")
    ./pc-static plain plain.pc.enc
    ! ldd pc-static | grep -q libzelkcrypt'
  check "gcc links zelkcrypt::zelkcrypt_static and zelkcrypt::zelkcrypt through find_package" bash -euc '
    cmake -S consumer -B cmake-build -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build cmake-build >/dev/null
    ./cmake-build/consumer_static plain plain.static.enc
    ./cmake-build/consumer_shared plain plain.shared.enc
    cmp plain.static.enc plain.shared.enc
    cmp plain.static.enc plain.pc.enc'
  summary
  exit
fi

dist=$(cd "${1:-$root/dist}" && pwd)
shopt -s nullglob
# This machine's architecture: the root is made for it.
arch=$(dpkg --print-architecture)
debs=("$dist"/libzelkcrypt1_*_"$arch".deb "$dist"/libzelkcrypt-dev_*_"$arch".deb)
[[ ${#debs[@]} -eq 2 ]] || { echo "no $arch libzelkcrypt1 and libzelkcrypt-dev in $dist"; echo "0 passed, 1 failed"; exit 1; }

source "$root/tests/package/pristine_root.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/tests/cli/consumer" "$root/tests/package/check.sh" "$0" "${debs[@]}" "$work/"
echo "making a Debian 12 root with gcc, cmake, pkg-config and the development package"
pristine_root "THE DEVELOPMENT PACKAGE ON A PRISTINE ROOT" gcc,make,cmake,pkg-config "$work" /work \
  "/work/$(basename "$0")" --inside
