#!/usr/bin/env bash
# The release wheel in a pristine root of the system its tag names the
# oldest of that CPython serves (Debian 12: Python 3.11; mmdebstrap's minbase
# with python3-pip): pip installs it with no index, as a user would, which
# it does only if its tag fits that system; then the module gives every
# known answer of tests/vectors/exports.txt and a file's, and decrypts them
# back. Needs root and the network; where mmdebstrap cannot run it skips,
# saying why (and fails if CI=true).
#
#   tests/package/wheel_test.sh [DIST]      (default: dist)
set -euo pipefail

if [[ ${1:-} == --inside ]]; then
  cd /work
  source ./check.sh
  check "pip installs the wheel with no index" bash -c '
    python3 -m pip install --no-index --break-system-packages ./*.whl 2>&1'
  check "the module gives every known answer of the text exports and decrypts them back" python3 -c '
import re, sys, zelkcrypt
section, case, faults, count = None, {}, [], 0
for line in open("exports.txt"):
    m = re.match(r"^\[(\w+?)enc(str|striv)\]$", line)
    if m:
        section = m.group(1)
        continue
    m = re.match(r"^(\w+) =(.*)$", line.rstrip("\n"))
    if not m or not section:
        continue
    case[m.group(1)] = m.group(2).strip()
    if m.group(1) != "Out":
        continue
    iv = int(case["IV"]) if "IV" in case else None
    key, text = bytes.fromhex(case["Passphrase"]), bytes.fromhex(case["Text"])
    got = zelkcrypt.encrypt_text(text, key, section, iv=iv)
    back = zelkcrypt.decrypt_text(got, key, section, iv=iv)
    if got != case["Out"] or back != text:
        faults.append("%s %r: %r" % (section, case, got))
    count += 1
    case = {}
print("%d answers" % count)
sys.exit("\n".join(faults) if faults or count < 100 else 0)'
  check "the module encrypts a file to the known answer and back" python3 -c '
import zelkcrypt
plain = bytes((i * 167 + 13) % 256 for i in range(16411))
open("plain", "wb").write(plain)
zelkcrypt.encrypt_file("plain", "sealed", open("passphrase", "rb").read())
assert open("sealed", "rb").read() == open("cipher", "rb").read()
zelkcrypt.decrypt_file("sealed", "back", open("passphrase", "rb").read())
assert open("back", "rb").read() == plain'
  summary
  exit
fi

root=$(cd "$(dirname "$0")/../.." && pwd)
dist=$(cd "${1:-$root/dist}" && pwd)
shopt -s nullglob
wheels=("$dist"/zelkcrypt-*-cp311-cp311-manylinux_*.whl)
[[ ${#wheels[@]} -eq 1 ]] || { echo "no one manylinux cp311 wheel in $dist"; echo "0 passed, 1 failed"; exit 1; }

source "$root/tests/package/pristine_root.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "${wheels[0]}" "$root/tests/package/check.sh" "$0" "$root/tests/vectors/exports.txt" "$work/"
# The 16411-byte file's known answer.
python3 - "$root/tests/vectors/file_exports.txt" "$work" <<'EOF'
import re, sys
text = open(sys.argv[1]).read()
case = re.search(r"Passphrase = (\w*)\nSize = 16411\nCipher = (\w+)", text)
open(sys.argv[2] + "/passphrase", "wb").write(bytes.fromhex(case.group(1)))
open(sys.argv[2] + "/cipher", "wb").write(bytes.fromhex(case.group(2)))
EOF
echo "making a pristine Debian 12 root with python3-pip and installing $(basename "${wheels[0]}") in it"
timeout 600 bash -c "source '$root/tests/package/pristine_root.sh'; pristine_root 'THE WHEEL ON A PRISTINE ROOT' \
  python3-pip '$work' /work /work/$(basename "$0") --inside"
