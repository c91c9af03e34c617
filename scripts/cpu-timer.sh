#!/usr/bin/env bash
# Runs a compile or link command and appends its CPU time to the log named by QV_CPU_LOG:
#   compile|link <TAB> output file <TAB> user seconds <TAB> system seconds
# Put before the compiler and linker (CMAKE_<LANG>_COMPILER_LAUNCHER / _LINKER_LAUNCHER) by
# scripts/build-report.sh. Ninja's own log holds only wall times, which a busy machine inflates.
"$@"
status=$?
if [ -n "${QV_CPU_LOG:-}" ]; then
  kind=link out=""
  prev=""
  for a in "$@"; do
    [ "$a" = "-c" ] && kind=compile
    [ "$prev" = "-o" ] && out=$a
    prev=$a
  done
  # Fields 16 and 17 of this shell's /proc stat line: user and system time of the waited-for
  # children, in clock ticks (read in this shell: a command substitution would be a new process).
  read -r -a stat </proc/$$/stat
  tick=$(getconf CLK_TCK)
  cu=$(awk -v t="${stat[15]}" -v h="$tick" 'BEGIN { printf "%.2f", t / h }')
  cs=$(awk -v t="${stat[16]}" -v h="$tick" 'BEGIN { printf "%.2f", t / h }')
  printf '%s\t%s\t%s\t%s\n' "$kind" "$out" "$cu" "$cs" >>"$QV_CPU_LOG"
fi
exit $status
