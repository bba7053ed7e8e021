#!/usr/bin/env bash
# The Linux tarballs on Debian 11 (glibc 2.31), in the roots that
# scripts/debian11-roots made (and makes, if they are missing):
#   - the x86-64 tarball unpacked in a scratch folder of the pristine Debian 11
#     root (minbase with gcc, make, cmake and pkg-config) and used there,
#     chrooted: the command's text and file results equal the known answers
#     of tests/vectors and decrypt back, its self-test passes, and Debian
#     11's gcc links a C program against the tarball's library, shared and
#     static, through pkg-config and through find_package with Debian 11's
#     CMake;
#   - the x86-64 command under qemu-x86_64 on a processor without RDRAND,
#     its getrandom failing: random names come from /dev/urandom;
#   - the arm64 tarball's command under qemu-aarch64 on Debian 11's arm64
#     libraries alone: the same known answers.
# Every case works in a scratch folder, removed at the end, and a last check
# shows the root stays as it was. Needs
# root (chroot, and mmdebstrap for roots not yet made) and, for those, the
# network; as another user it skips, saying why (and fails if CI=true).
#
#   tests/package/debian11_test.sh [DIST]      (default: dist)
set -euo pipefail
if [[ ${1:-} == --inside ]]; then
  # Inside the Debian 11 root, in the scratch folder: the tarball is in tree/.
  cd "$(dirname "$0")"
  source ./check.sh
  tree=$PWD/tree vectors=$PWD/vectors
  run() { "$@"; }
  export -f run
  export tree vectors
  source ./cases.sh
  triplet=$(gcc -print-multiarch)
  check "the root is Debian 11 with glibc 2.31" bash -euc '
    grep -qx "11\(\..*\)\?" /etc/debian_version; ldd --version | head -1 | grep -q " 2\.31$"'
  check "the command runs the self-test" "$tree/bin/zelkcrypt" selftest
  known_answers
  printf 'consumer file contents\n' >plain
  "$tree/bin/zelkcrypt" enc -c aes -p 'pass:consumer passphrase' 'consumer text' >command.txt
  "$tree/bin/zelkcrypt" encfile -p 'pass:consumer passphrase' plain command.enc
  check "gcc links the shared library through pkg-config; the program runs on it" bash -euc "
    export PKG_CONFIG_PATH='$tree/lib/$triplet/pkgconfig'
    gcc consumer.c -o shared \$(pkg-config --cflags --libs zelkcrypt) -Wl,-rpath,'$tree/lib/$triplet'
    ldd ./shared | grep -q '$tree/lib/$triplet/libzelkcrypt.so.1'
    ./shared plain shared.enc | cmp - command.txt
    cmp shared.enc command.enc"
  check "gcc links the static library through pkg-config" bash -euc "
    export PKG_CONFIG_PATH='$tree/lib/$triplet/pkgconfig'
    gcc consumer.c -o static \$(pkg-config --cflags --libs --static zelkcrypt | sed 's/-lzelkcrypt/-l:libzelkcrypt.a/')
    ! ldd ./static | grep -q libzelkcrypt
    ./static plain static.enc | cmp - command.txt
    cmp static.enc command.enc"
  check "Debian 11's CMake finds the package and links both libraries" bash -euc "
    mkdir -p project
    cp consumer.c project/
    sed 's/VERSION 3\.25/VERSION 3.18/' consumer.cmake >project/CMakeLists.txt
    cmake -S project -B project/build -DCMAKE_PREFIX_PATH='$tree' -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build project/build >/dev/null
    LD_LIBRARY_PATH='$tree/lib/$triplet' project/build/consumer_shared plain cmake-shared.enc | cmp - command.txt
    project/build/consumer_static plain cmake-static.enc | cmp - command.txt
    cmp cmake-shared.enc command.enc; cmp cmake-static.enc command.enc"
  summary
  exit
fi

root=$(cd "$(dirname "$0")/../.." && pwd)
dist=$(cd "${1:-$root/dist}" && pwd)
shopt -s nullglob
x86=("$dist"/zelkcrypt-*-linux-x86_64.tar.gz)
arm=("$dist"/zelkcrypt-*-linux-aarch64.tar.gz)
if [[ ${#x86[@]} -ne 1 || ${#arm[@]} -ne 1 ]]; then
  echo "expected one x86-64 and one aarch64 tarball in $dist"
  echo "0 passed, 1 failed"
  exit 1
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "#### THE TARBALLS ON DEBIAN 11 NOT TESTED: chroot and mmdebstrap need root" >&2
  [[ ${CI:-} == true ]] && exit 1
  exit 0
fi
roots_log=$(mktemp)
if ! roots=$(timeout 900 "$root/scripts/debian11-roots" 2>"$roots_log"); then
  cat "$roots_log"
  echo "0 passed, 1 failed (the Debian 11 roots could not be made, output above)"
  exit 1
fi
rm -f "$roots_log"

# The known answers, as commands that the root's bash runs: a text per
# cipher and a file of each size, from the vector files.
cases=$(mktemp)
scratch=$(mktemp -d "$roots/amd64/tmp/zelkcrypt-test.XXXXXX")
arm_dir=$(mktemp -d)
trap 'rm -rf "$cases" "$scratch" "$arm_dir"' EXIT
mkdir "$scratch/vectors"
python3 - "$root/tests/vectors" "$scratch/vectors" >"$cases" <<'EOF'
import os, re, shlex, sys
def sections(path):
    out, name, case = {}, None, {}
    for line in open(path):
        line = line.rstrip("\n")
        m = re.match(r"^\[(\w+)\]$", line)
        if m:
            name = m.group(1)
            out[name] = []
        elif re.match(r"^\w+ =", line) and name:
            key, _, value = line.partition(" =")
            case[key] = value.strip()
            if key in ("Out", "Cipher"):
                out[name].append(case)
                case = {}
    return out
def text(hexed):
    raw = bytes.fromhex(hexed)
    return raw.decode() if raw and all(32 <= b < 127 and b != 39 for b in raw) else None
exports = sections(sys.argv[1] + "/exports.txt")
print("known_answers() {")
for cipher in ("blowfish", "des", "des3", "aes"):
    chosen = [c for c in exports[cipher + "encstr"] if text(c["Passphrase"]) and text(c["Text"])][-1]
    pw, plain, out = text(chosen["Passphrase"]), text(chosen["Text"]), chosen["Out"]
    print("  check %s bash -euc %s" % (shlex.quote("%s: the command's text equals the known answer and decrypts back" % cipher),
          shlex.quote("test \"$(run $tree/bin/zelkcrypt enc -c %s -p %s %s)\" = %s && "
                      "test \"$(run $tree/bin/zelkcrypt dec -c %s -p %s %s)\" = %s" % (
                          cipher, shlex.quote("pass:" + pw), shlex.quote(plain), shlex.quote(out),
                          cipher, shlex.quote("pass:" + pw), shlex.quote(out), shlex.quote(plain)))))
files = sections(sys.argv[1] + "/file_exports.txt")["blowfishencfile"]
for case in [c for c in files if text(c["Passphrase"])]:
    size, pw = int(case["Size"]), text(case["Passphrase"])
    print("  check %s bash -euc %s" % (
        shlex.quote("a %d-byte file encrypts to the known answer and decrypts back" % size),
        shlex.quote("cd \"$(mktemp -d \"$vectors/../case.XXXXXX\")\"; plain=$vectors/plain-%d want=$vectors/cipher-%d; "
                    "run $tree/bin/zelkcrypt encfile -p %s $plain got; cmp $want got; "
                    "run $tree/bin/zelkcrypt decfile -p %s got back; cmp $plain back" % (
                        size, size, shlex.quote("pass:" + pw), shlex.quote("pass:" + pw)))))
    with open(os.path.join(sys.argv[2], "plain-%d" % size), "wb") as f:
        f.write(bytes((i * 167 + 13) % 256 for i in range(size)))
    with open(os.path.join(sys.argv[2], "cipher-%d" % size), "wb") as f:
        f.write(bytes.fromhex(case["Cipher"]))
print("}")
EOF

echo "---- the x86-64 tarball in the pristine Debian 11 root ($roots/amd64)"
mkdir "$scratch/tree"
tar -xzf "${x86[0]}" -C "$scratch/tree" --strip-components=1
cp "$0" "$root/tests/package/check.sh" "$root/tests/cli/consumer/consumer.c" "$scratch/"
cp "$root/tests/cli/consumer/CMakeLists.txt" "$scratch/consumer.cmake"
cp "$cases" "$scratch/cases.sh"
inside=${scratch#"$roots/amd64"}
status=0
timeout 600 chroot "$roots/amd64" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  bash "$inside/$(basename "$0")" --inside || status=$?

echo "---- the x86-64 command where the processor has no RDRAND and getrandom fails"
(
  source "$root/tests/package/check.sh"
  # The C library's entropy calls fail, as on a kernel older than getrandom
  # or under a filter that refuses it, and qemu's processor has no RDRAND or
  # RDSEED: std::random_device, which names the demo's temporary folder, is
  # left with /dev/urandom.
  cat >"$scratch/no-getrandom.c" <<'EOF'
#include <errno.h>
#include <stddef.h>
#include <sys/types.h>
int getentropy(void* buffer, size_t size) { (void)buffer; (void)size; errno = ENOSYS; return -1; }
ssize_t getrandom(void* buffer, size_t size, unsigned flags) {
  (void)buffer; (void)size; (void)flags; errno = ENOSYS; return -1;
}
EOF
  check "the command's demo runs and names its temporary folder from /dev/urandom" bash -euc '
    timeout 120 chroot "$2" /usr/bin/env -i PATH=/usr/bin:/bin \
      gcc -shared -fPIC -o "$3/no-getrandom.so" "$3/no-getrandom.c"
    out=$(TMPDIR=$1 timeout 120 qemu-x86_64 -cpu qemu64,-rdrand,-rdseed -L "$2" \
      -E LD_PRELOAD="$3/no-getrandom.so" "$1/tree/bin/zelkcrypt" demo)
    grep -q "same as the sample" <<<"$out"' _ "$scratch" "$roots/amd64" "$inside"
  summary
) || status=$?

echo "---- the arm64 tarball's command under qemu-aarch64 on Debian 11's arm64 libraries ($roots/arm64)"
(
  source "$root/tests/package/check.sh"
  tar -xzf "${arm[0]}" -C "$arm_dir" --strip-components=1
  tree=$arm_dir vectors=$scratch/vectors
  run() { timeout 120 qemu-aarch64 -L "$roots/arm64" "$@"; }
  export -f run
  export roots tree vectors
  source "$cases"
  check "the arm64 command names glibc 2.31's loader and runs" bash -euc '
    test -e "$roots/arm64/lib/aarch64-linux-gnu/libc-2.31.so"
    run "$tree/bin/zelkcrypt" --version'
  known_answers
  summary
) || status=$?

# Every case worked in the scratch folder (none in a /tmp of the root or of
# this machine): once it is gone, the root is as it was made.
rm -rf "$scratch"
(
  source "$root/tests/package/check.sh"
  check "the Debian 11 root is left as it was made" bash -c '
    ! find "$1" -xdev -newer "$1/.made" ! -path "$1/tmp" | grep .' _ "$roots/amd64"
  summary
) || status=$?
exit $status
