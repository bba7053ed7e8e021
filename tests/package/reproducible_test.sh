#!/usr/bin/env bash
# Two packagings of one commit give the same bytes: clones the commit into
# another, deeper path, runs scripts/package there, and compares every
# release file with those in dist/ (made by scripts/package beforehand).
#
#   tests/package/reproducible_test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
if [[ ! -f dist/SHA256SUMS ]]; then
  echo "no dist/SHA256SUMS: run scripts/package first"
  echo "0 passed, 1 failed"
  exit 1
fi
if [[ -n $(git status --porcelain --untracked-files=no) ]]; then
  echo "the work tree has uncommitted changes: dist/ may not be the commit's; commit first"
  echo "0 passed, 1 failed"
  exit 1
fi

work=$(mktemp -d /tmp/zelkcrypt-reproducible.XXXXXX)
trap 'rm -rf "$work"' EXIT
other=$work/a/second/place/zelkcrypt
git clone -q --no-hardlinks "$root" "$other"
git -C "$other" checkout -q --detach "$(git rev-parse HEAD)"
echo "packaging $(git rev-parse --short HEAD) again in $other"
# The Debian 11 roots are tools, as this machine's compilers are: the second
# packaging takes the first one's (their path reaches no release file).
if ! ZELKCRYPT_DEBIAN11_ROOTS=${ZELKCRYPT_DEBIAN11_ROOTS:-$root/build/debian11} \
    "$other/scripts/package" >"$work/package.log" 2>&1; then
  tail -40 "$work/package.log"
  echo "0 passed, 1 failed"
  exit 1
fi

passed=0
failed=0
while read -r sum file; do
  if [[ -f $other/dist/$file ]] && cmp -s "dist/$file" "$other/dist/$file"; then
    passed=$((passed + 1))
    echo "same       $file"
  else
    failed=$((failed + 1))
    echo "DIFFERENT  $file"
    if [[ $file == *.zip && -f $other/dist/$file ]]; then
      # Which members differ: their sizes, times and CRCs side by side.
      diff <(unzip -v "dist/$file") <(unzip -v "$other/dist/$file") | sed 's/^/           /' || true
    fi
  fi
done <dist/SHA256SUMS
if ! cmp -s dist/SHA256SUMS "$other/dist/SHA256SUMS"; then
  failed=$((failed + 1))
  echo "DIFFERENT  SHA256SUMS (the sets of files differ):"
  diff dist/SHA256SUMS "$other/dist/SHA256SUMS" || true
fi
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
