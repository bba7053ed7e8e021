#!/usr/bin/env bash
# The Debian packages in dist/ installed on this machine, used as a user
# would with no environment set: C consumers built through pkg-config and
# through find_package(zelkcrypt), the command and its man page, and the
# docs' install line, C compile line and Python code as written. Needs root (it runs apt-get); the packages
# are removed again at the end. As another user it skips loudly (fails if
# CI=true).
#
#   tests/package/installed_test.sh [DIST]      (default: dist)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dist=$(cd "${1:-$root/dist}" && pwd)
if [[ $(id -u) -ne 0 ]]; then
  echo "#### INSTALLED PACKAGES NOT TESTED: installing them needs root" >&2
  [[ ${CI:-} == true ]] && exit 1
  exit 0
fi

shopt -s nullglob
# This machine's packages; dist/ holds those of other architectures too.
arch=$(dpkg --print-architecture)
debs=("$dist"/*_"$arch".deb)
[[ ${#debs[@]} -gt 0 ]] || { echo "no $arch .deb files in $dist"; echo "0 passed, 1 failed"; exit 1; }
packages=()
for deb in "${debs[@]}"; do packages+=("$(dpkg-deb -f "$deb" Package)"); done
version=$(dpkg-deb -f "$dist"/libzelkcrypt1_*_"$arch".deb Version)
version=${version%-*}

work=$(mktemp -d)
chmod 755 "$work"
cleanup() {
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${packages[@]}" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$root/tests/package/check.sh"
# snippet NAME: a code block of README.md or docs/, as written.
snippet() { PYTHONPATH=$root/tests python3 -c 'import doc_snippets, sys; print(doc_snippets.snippet(sys.argv[1]), end="")' "$1"; }

# The README's install line, as root needs no sudo, from a folder whose
# dist/ is this one; then every other package.
mkdir "$work/from"
ln -s "$dist" "$work/from/dist"
check "the README's install line installs the three packages" bash -euc "
  cd '$work/from'; export DEBIAN_FRONTEND=noninteractive
  $(snippet "install-packages" | sed 's/^sudo //') -y -qq --reinstall >'$work/apt.log' 2>&1 ||
    { cat '$work/apt.log'; exit 1; }"
echo "installing: ${packages[*]}"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall "${debs[@]}" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; echo "0 passed, 1 failed"; exit 1; }

# plain COMMAND...: in the work folder, with no environment but a plain PATH.
plain() { (cd "$work" && env -i PATH=/usr/bin:/bin HOME="$work" "$@"); }

consumer=$root/tests/cli/consumer
printf 'consumer file contents\n' >"$work/plain"

cp "$consumer/consumer.c" "$work/"
check "a C program built with the docs' pkg-config line runs" plain bash -euc "
  $(snippet "c-pkg-config")
  ./consumer plain plain.pc.enc"
check "a C program built with find_package(zelkcrypt) runs (shared and static)" plain bash -euc "
  cmake -S $consumer -B cmake-consumer -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build cmake-consumer >/dev/null
  ./cmake-consumer/consumer_shared plain plain.shared.enc
  ./cmake-consumer/consumer_static plain plain.static.enc
  cmp plain.shared.enc plain.static.enc"
check "zelkcrypt --version names the packages' version" plain bash -euc "
  test \"\$(zelkcrypt --version)\" = 'zelkcrypt $version'"
check "the command decrypts what the library encrypted" plain bash -euc "
  zelkcrypt decfile -p 'pass:consumer passphrase' plain.shared.enc plain.back
  cmp plain plain.back"
check "man -w zelkcrypt finds the manual page" plain man -w zelkcrypt
for package in "${packages[@]}"; do
  check "$package carries the licence" plain cmp "$root/LICENSE" "/usr/share/doc/$package/copyright"
done

# Every self-contained Python block of README.md and docs/, as written, by
# Debian's interpreter, which is the one the python3-zelkcrypt package
# serves. The Dask recipe and the PostgreSQL driver example need a cluster,
# a folder or a server, which their own suites give them.
PYTHONPATH=$root/tests /usr/bin/python3 - "$work" <<'PY'
import sys
import doc_snippets
NEEDS_A_FIXTURE = {"python-dask", "postgresql-bind"}
codes = {code for _, marker, language, code in doc_snippets.blocks()
         if language == "python" and marker not in NEEDS_A_FIXTURE}
for i, code in enumerate(sorted(codes)):
    open("%s/docs_python_%d.py" % (sys.argv[1], i), "w").write(code)
PY
snippets=("$work"/docs_python_*.py)
check "the docs have Python code" test ${#snippets[@]} -gt 0
for snippet in "${snippets[@]}"; do
  check "docs Python code $(basename "$snippet") runs" plain bash -euc "
    out=\$(/usr/bin/python3 $snippet); echo \"\$out\"; test -n \"\$out\""
done

summary
