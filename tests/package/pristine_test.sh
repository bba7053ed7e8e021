#!/usr/bin/env bash
# The README's quick start on a pristine Debian 12 root (mmdebstrap's minbase
# with git and ca-certificates, from this machine's apt sources), holding the
# tree's files as a fresh clone would: scripts/demo as a normal user stops and
# names the one command to run; after a configure that could not finish (cmake
# alone), the README's first command as root installs what the demo needs and
# runs it; then the README's build-from-source lines, and the README's first
# example with the command they installed. Needs root and the network; where
# mmdebstrap cannot run it skips, saying why (and fails if CI=true).
#
#   tests/package/pristine_test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

if [[ ${1:-} == --inside ]]; then
  # Inside the new root, in the tree's copy, with the root's own PATH.
  cd /zelkcrypt
  source tests/package/check.sh
  snippet() { sed -n "/^<!-- $1 -->\$/,/^\`\`\`\$/p" README.md | sed '1,2d;$d'; }
  first=$(snippet quick-start | sed -n '1s/ *#.*//p')

  check "the quick start's first command is scripts/demo" test "$first" = scripts/demo
  check "as a normal user, scripts/demo names the command that installs its tools" bash -c '
    out=$(setpriv --reuid=65534 --regid=65534 --clear-groups scripts/demo 2>&1) && exit 1
    echo "$out"; grep -qxF "  sudo apt-get install cmake g++ make help2man" <<<"$out"'
  # What a newcomer meets after installing cmake and trying it: a configure
  # that stops at the missing compiler, and leaves its cache behind.
  apt-get update -qq >/dev/null && apt-get install -y -qq cmake >/dev/null 2>&1
  cmake --preset release >/dev/null 2>&1 || true
  check "a configure without a compiler leaves a cache" test -f build/release/CMakeCache.txt
  check "as root, $first installs its tools in one line, builds and runs" bash -c "
    out=\$($first 2>&1); status=\$?; echo \"\$out\"; [[ \$status -eq 0 ]] &&
    [[ \$(grep -c 'installing' <<<\"\$out\") -eq 1 ]] &&
    grep -q '^scripts/demo: installing cmake g++ make help2man' <<<\"\$out\" &&
    grep -q 'Built in /zelkcrypt/build/release' <<<\"\$out\""
  check "the built command runs" build/release/zelkcrypt selftest
  check "the README's build-from-source lines install the command" bash -euc "
    $(snippet build-from-source | sed 's/^sudo //')
    test \"\$(command -v zelkcrypt)\" = /usr/local/bin/zelkcrypt"
  said=$(snippet command-intro | sed -n 's/^zelkcrypt [ed][ne]c .*# //p')
  check "the README's first example prints what its comments say" bash -euc "
    cd \"\$(mktemp -d)\"; head -c 5000 /dev/urandom >report.pdf
    {
$(snippet command-intro)
    } >out
    printf '%s\n' '$said' | cmp - out
    cmp report.pdf report-copy.pdf"
  summary
  exit
fi

source "$root/tests/package/pristine_root.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"  # it becomes the tree's folder, which a normal user must read
# The tree's tracked files as they stand: what a clone of this commit holds.
git -C "$root" ls-files -z | (cd "$root" && tar --null -T - --ignore-failed-read -cf - 2>/dev/null) |
  tar -xf - -C "$work"
echo "making a pristine Debian 12 root (minbase, git, ca-certificates) and running the quick start in it"
pristine_root "THE QUICK START ON A PRISTINE ROOT" git,ca-certificates "$work" /zelkcrypt \
  /zelkcrypt/tests/package/pristine_test.sh --inside
