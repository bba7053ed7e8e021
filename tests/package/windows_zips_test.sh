#!/usr/bin/env bash
# The Windows zips in dist/ as a caller gets them: exactly the files they
# should hold, the documents with Windows' line ends and README.txt naming no
# file the zip lacks, the DLL and command stripped, free of build paths and
# with full version resources, and, unpacked, the C example of their
# README.txt built against their header and import library and run beside
# their DLL under Wine, as is zelkcrypt.exe.
#
#   tests/package/windows_zips_test.sh [DIST]      (default: dist)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dist=$(cd "${1:-$root/dist}" && pwd)
work=$(mktemp -d)
prefixes=()
cleanup() {
  for prefix in "${prefixes[@]}"; do WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

source "$root/tests/package/check.sh"

expect_listing() {  # the zip holds these files and nothing else
  local zip=$1 top=$2 want got
  want=$(printf "$top/%s\n" LICENSE README.txt README.md libzelkcrypt.dll.a zelkcrypt.def \
    zelkcrypt.dll zelkcrypt.exe zelkcrypt.h $(cd "$root" && ls docs/*.md) | sort)
  got=$(unzip -Z1 "$zip" | sort)
  [[ $got == "$want" ]] || { diff <(echo "$want") <(echo "$got"); return 1; }
}

documents() { (cd "$1" && ls LICENSE README.txt README.md docs/*.md); }

crlf_only() {  # every line of every document ends in CR LF
  local dir=$1 doc bad=0
  for doc in $(documents "$dir"); do
    if ! python3 -c 'import sys; t = open(sys.argv[1], "rb").read()
sys.exit(not t or t.count(b"\n") != t.count(b"\r\n") or not t.endswith(b"\r\n"))' "$dir/$doc"; then
      echo "$doc: not CR LF throughout"
      bad=1
    fi
  done
  return $bad
}

readme_names_what_is_there() {  # README.txt points at no file the zip lacks
  local dir=$1 name bad=0
  for name in $(tr -d '\r' <"$dir/README.txt" | grep -oE '\b(docs\\[a-z]+\.md|README\.md|(lib)?zelkcrypt\.(dll\.a|dll|exe|h|def))\b' | sort -u); do
    [[ -e $dir/${name//\\//} ]] || { echo "README.txt names $name, which the zip lacks"; bad=1; }
  done
  return $bad
}

build_example() {  # the README.txt's C example, against the zip's files only
  local dir=$1 triplet=$2
  tr -d '\r' <"$dir/README.txt" | sed -n '/^--- example.c ---$/,/^--- end ---$/{/^---/d;p}' >"$dir/example.c"
  [[ -s $dir/example.c ]] || { echo "no C example in README.txt"; return 1; }
  (cd "$dir" && "$triplet-gcc-posix" -Wall -Wextra -Werror example.c -o example.exe -L. -lzelkcrypt)
}

run_in() {  # run_in DIR PREFIX PROGRAM ARGS...: under Wine, in the unpacked folder
  local dir=$1 prefix=$2
  shift 2
  (cd "$dir" && timeout 120 "$root/cmake/wine-run" --prefix="$prefix" "$@")
}

example_runs() {
  local out
  out=$(run_in "$1" "$2" ./example.exe | tr -d '\r') || { echo "$out"; return 1; }
  echo "$out"
  grep -qx "decrypted: Attack at dawn" <<<"$out"
}

command_runs() {  # zelkcrypt.exe: its version, its self-test, and the DLL's ciphertext
  local dir=$1 prefix=$2 version=$3 said sealed by_dll
  said=$(run_in "$dir" "$prefix" ./zelkcrypt.exe --version | tr -d '\r')
  [[ $said == "zelkcrypt $version" ]] || { echo "--version said: $said"; return 1; }
  run_in "$dir" "$prefix" ./zelkcrypt.exe selftest >/dev/null
  sealed=$(run_in "$dir" "$prefix" ./zelkcrypt.exe enc -c aes -p "pass:my passphrase" \
    "Attack at dawn" | tr -d '\r')
  by_dll=$(run_in "$dir" "$prefix" ./example.exe | sed -n 's/^encrypted: //p' | tr -d '\r')
  [[ -n $sealed && $sealed == "$by_dll" ]] || { echo "command $sealed, DLL $by_dll"; return 1; }
}

shopt -s nullglob
zips=("$dist"/zelkcrypt-*-win32.zip "$dist"/zelkcrypt-*-win64.zip)
[[ ${#zips[@]} -eq 2 ]] || { echo "expected a win32 and a win64 zip in $dist"; echo "0 passed, 1 failed"; exit 1; }
for zip in "${zips[@]}"; do
  name=$(basename "$zip" .zip)
  version=${name#zelkcrypt-}
  version=${version%-win*}
  case $name in
    *-win32) triplet=i686-w64-mingw32 ;;
    *) triplet=x86_64-w64-mingw32 ;;
  esac
  dir=$work/$name
  prefix=$work/wineprefix-$name
  prefixes+=("$prefix")
  check "$name: holds exactly the release files" expect_listing "$zip" "$name"
  unzip -q "$zip" -d "$work"
  check "$name: README.txt, README.md, docs/ and LICENSE have CR LF line ends" crlf_only "$dir"
  check "$name: README.txt names no file that the zip lacks" readme_names_what_is_there "$dir"
  check "$name: DLL and command stripped, no build paths, no link time, full version resources" \
    python3 "$root/tests/package/pe_release_test.py" --forbid "$root" \
    "$dir/zelkcrypt.dll" "$dir/zelkcrypt.exe"
  check "$name: no file names the build tree" bash -c "! grep -rl -- '$root' '$dir'"
  check "$name: README.txt's C example builds against the zip" build_example "$dir" "$triplet"
  check "$name: the example runs beside the DLL" example_runs "$dir" "$prefix"
  check "$name: zelkcrypt.exe runs and agrees with the DLL" command_runs "$dir" "$prefix" "$version"
done
summary
