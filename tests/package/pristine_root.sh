# Sourced by the tests that run on a pristine Debian 12 root: mmdebstrap's
# minbase, from this machine's apt sources, made afresh for each run.
#
#   pristine_root WHAT PACKAGES DIR INSIDE COMMAND...
# makes the root with the comma-separated PACKAGES, copies DIR into it as
# INSIDE, runs COMMAND there (chrooted) and prints its output; the status is
# COMMAND's. Where mmdebstrap cannot run it skips, saying why (and fails if
# CI=true); WHAT names what goes untested.
pristine_root() {
  local what=$1 packages=$2 dir=$3 inside=$4 work status=0
  shift 4
  local reason=
  [[ $(id -u) -eq 0 ]] || reason="mmdebstrap's root mode needs root"
  command -v mmdebstrap >/dev/null || reason="mmdebstrap is not installed (scripts/install-deps installs it)"
  if [[ -n $reason ]]; then
    echo "#### $what NOT TESTED: $reason" >&2
    [[ ${CI:-} == true ]] && return 1
    return 0
  fi
  work=$(mktemp -d)
  # The hooks run on this machine with the new root as $1; the command's
  # output goes to a file out here.
  mmdebstrap --quiet --variant=minbase --include="$packages" --format=null \
    --customize-hook="mkdir -p \"\$1$inside\"" --customize-hook="sync-in '$dir' '$inside'" \
    --customize-hook="chroot \"\$1\" $(printf '%q ' "$@") >'$work/inside.log' 2>&1" \
    bookworm "$work/out" 2>"$work/mmdebstrap.log" || status=$?
  if [[ -s $work/inside.log ]]; then
    cat "$work/inside.log"
  else
    cat "$work/mmdebstrap.log" >&2
    echo "0 passed, 1 failed (mmdebstrap failed before the checks ran, output above)"
  fi
  rm -rf "$work"
  return $status
}
