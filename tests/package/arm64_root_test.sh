#!/usr/bin/env bash
# The arm64 Debian packages in DIST used on an arm64 root, under qemu-aarch64:
# their contents unpacked (dpkg-deb -x) into a folder laid out as Debian
# arm64 lays it, with the C and C++ run-time libraries of Debian's cross
# packages in the multiarch folder beside the packaged library; then the
# command, and a C program compiled with aarch64-linux-gnu-gcc against the
# unpacked development package (shared, through pkg-config with the root as
# its sysroot, and static), run with qemu-aarch64 -L ROOT. What they write
# must be the bytes the amd64 command writes.
#
#   tests/package/arm64_root_test.sh [DIST]      (default: dist)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dist=$(cd "${1:-$root/dist}" && pwd)
triplet=aarch64-linux-gnu
native=$(dpkg --print-architecture)

shopt -s nullglob
debs=("$dist"/libzelkcrypt1_*_arm64.deb "$dist"/libzelkcrypt-dev_*_arm64.deb "$dist"/zelkcrypt_*_arm64.deb)
reference=("$dist"/zelkcrypt_*_"$native".deb)
if [[ ${#debs[@]} -ne 3 || ${#reference[@]} -ne 1 ]]; then
  echo "expected the three arm64 packages and the $native zelkcrypt package in $dist"
  echo "0 passed, 1 failed"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sysroot=$work/root
lib=$sysroot/usr/lib/$triplet
mkdir -p "$lib" "$work/native"
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$sysroot"; done
dpkg-deb -x "${reference[0]}" "$work/native"
# Merged /usr, as on Debian 12, where the loader /lib/ld-linux-aarch64.so.1
# links to the multiarch folder; relative links, so that they stay inside the
# root that qemu reads the target's files from.
ln -s usr/lib "$sysroot/lib"
ln -s "$triplet/ld-linux-aarch64.so.1" "$sysroot/usr/lib/ld-linux-aarch64.so.1"
for file in /usr/$triplet/lib/{ld-linux-aarch64.so.1,libc.so.6,libm.so.6,libgcc_s.so.1,libstdc++.so.6}; do
  cp -L "$file" "$lib/"
done

source "$root/tests/package/check.sh"
cd "$work"
qemu() { qemu-aarch64 -L "$sysroot" "$@"; }
export -f qemu
export sysroot
cp "$root/tests/cli/consumer/consumer.c" .
printf 'consumer file contents\n' >plain
"$work/native/usr/bin/zelkcrypt" enc -c aes -p 'pass:consumer passphrase' 'consumer text' >native.txt
"$work/native/usr/bin/zelkcrypt" encfile -p 'pass:consumer passphrase' plain native.enc

check "the command runs under qemu-aarch64 and names the packages' version" bash -euc "
  version=\$(dpkg-deb -f '${debs[2]}' Version)
  test \"\$(qemu '$sysroot/usr/bin/zelkcrypt' --version)\" = \"zelkcrypt \${version%-*}\""
check "the arm64 command writes the amd64 command's bytes" bash -euc "
  qemu '$sysroot/usr/bin/zelkcrypt' enc -c aes -p 'pass:consumer passphrase' 'consumer text' | cmp - native.txt
  qemu '$sysroot/usr/bin/zelkcrypt' encfile -p 'pass:consumer passphrase' plain arm64.enc
  cmp native.enc arm64.enc
  qemu '$sysroot/usr/bin/zelkcrypt' decfile -p 'pass:consumer passphrase' native.enc back
  cmp plain back"
check "a C program built through the root's pkg-config file runs, the library found in /usr/lib/$triplet (/lib is /usr/lib)" bash -euc "
  export PKG_CONFIG_SYSROOT_DIR='$sysroot' PKG_CONFIG_LIBDIR='$lib/pkgconfig'
  $triplet-gcc consumer.c -o consumer_shared \$(pkg-config --cflags --libs zelkcrypt)
  qemu -E LD_TRACE_LOADED_OBJECTS=1 ./consumer_shared | grep -E '^\s+libzelkcrypt\.so\.1 => (/usr)?/lib/$triplet/libzelkcrypt\.so\.1 '
  qemu ./consumer_shared plain shared.enc | cmp - native.txt
  cmp native.enc shared.enc"
check "a C program linked with the static library runs" bash -euc "
  $triplet-gcc consumer.c -o consumer_static -I'$sysroot/usr/include' '$lib/libzelkcrypt.a' -lstdc++ -lm -pthread
  ! $triplet-objdump -p consumer_static | grep -q 'NEEDED.*libzelkcrypt'
  qemu ./consumer_static plain static.enc | cmp - native.txt
  cmp native.enc static.enc"
summary
