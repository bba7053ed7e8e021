# Sourced by the release-file checks: check NAME COMMAND... runs one check and
# prints one line for it (and the command's output if it failed); summary
# prints the count and fails if any check did.
passed=0
failed=0
check() {
  local name=$1 out
  shift
  if out=$("$@" 2>&1); then
    passed=$((passed + 1))
    echo "ok      $name"
  else
    failed=$((failed + 1))
    echo "FAILED  $name"
    printf '%s\n' "$out" | sed 's/^/        /'
  fi
}
summary() {
  echo "$passed passed, $failed failed"
  [[ $failed -eq 0 ]]
}
