#!/usr/bin/env bash
# The erasure check: compiles wipe_probe.cpp to assembly at -O2, -O3 and -Os
# and shows that every erasure through SecureFill is still there after the
# last use of the key, while the plain memset of the control is gone.
#
#   check_wipe.sh COMPILER SOURCE_ROOT
#
# x86 and x86-64 only (AT&T syntax); elsewhere it exits 77, which CTest
# reports as skipped, as it does when the compiler keeps the control's memset
# (then the check could not tell a kept erasure from a removed one).
set -euo pipefail

compiler=$1
root=$2
probe=$root/tests/erasure/wipe_probe.cpp

case $("$compiler" -dumpmachine) in
  x86_64-* | i?86-*) ;;
  *) echo "skipped: the check reads x86 assembly only"; exit 77 ;;
esac

# Erasures prints how many erasing instructions function $1 has after its
# last call of ZelkUseKey: stores to memory, string stores, and calls or jumps
# to memset or SecureFill (whose own body is checked separately).
erasures() {
  awk -v fn="$1" '
    $0 ~ "^_?" fn ":" { inside = 1; n = 0; next }
    inside && ($0 ~ /^[ \t]*\.(size|seh_endproc|def)[ \t]/ || $0 ~ /^_?Zelk/) { exit }
    !inside { next }
    /(call|jmp)[a-z]*[ \t].*ZelkUseKey/ { n = 0; next }
    /(call|jmp)[a-z]*[ \t].*(memset|SecureFill)/ || /rep[ \t]*stos/ { n++; next }
    /^[ \t]*(cmp|test|bt|ucomis|comis|push|pop|lea)/ { next }
    /^[ \t]*[a-z]/ {
      ops = $0; sub(/^[ \t]*[a-z0-9.]+[ \t]*/, "", ops)
      count = split(ops, parts, ",")
      if (count > 0 && parts[count] ~ /\(/) n++
    }
    END { print n + 0 }'
}

# The body of SecureFill's out-of-line case: a memset call, a string store or
# plain stores.
body_erases() {
  awk '
    /^_?_ZN9zelkcrypt19SecureFillOutOfLine[A-Za-z0-9_]*:/ { inside = 1; next }
    inside && (/^[ \t]*\.(size|seh_endproc|def)[ \t]/ || /^_?Zelk/) { exit }
    inside && (/(call|jmp)[a-z]*[ \t].*memset/ || /rep[ \t]*stos/ || /^[ \t]*(v?mov[a-z]*)[ \t].*,[^,]*\(/) { n++ }
    END { print n + 0 }'
}

status=0
for level in -O2 -O3 -Os; do
  asm=$("$compiler" -std=c++20 "$level" -S -o - -fno-asynchronous-unwind-tables -fno-exceptions \
    -I "$root" "$probe")
  control=$(erasures ZelkProbePlainMemset <<<"$asm")
  if [[ $control -ne 0 ]]; then
    echo "skipped ($level): the compiler keeps the control's dead memset, so the check cannot tell"
    exit 77
  fi
  for fn in ZelkProbeSecureWipe ZelkProbeSecureFill ZelkProbeSecret ZelkProbeLargeSecret; do
    kept=$(erasures "$fn" <<<"$asm")
    if [[ $kept -eq 0 ]]; then
      echo "FAIL ($level): $fn no longer erases its buffer after the key's last use"
      status=1
    else
      echo "ok ($level): $fn keeps $kept erasing instruction(s); the control keeps none"
    fi
  done
  if [[ $(body_erases <<<"$asm") -eq 0 ]] && grep -q '^_\?_ZN9zelkcrypt19SecureFillOutOfLine' <<<"$asm"; then
    echo "FAIL ($level): SecureFillOutOfLine's own body stores nothing"
    status=1
  fi
done
exit $status
