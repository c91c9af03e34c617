#!/usr/bin/env bash
# Every fuzzing dictionary reads as libFuzzer reads one: a line is blank, a comment, or a token
# in double quotes whose only escapes are \\, \" and \xHH. libFuzzer refuses a whole file for
# one "\n" ("ParseDictionaryFile: error in line 2") and its target then never runs.
set -u
root="$(cd "$(dirname "$0")/../.." && pwd)"
status=0
token='^([A-Za-z0-9_]+(@[0-9]+)?=)?"([^"\\]|\\\\|\\"|\\x[0-9A-Fa-f]{2})*"[[:space:]]*$'
for dict in "$root"/fuzz/dicts/*.dict; do
  line_number=0
  while IFS= read -r line || [ -n "$line" ]; do
    line_number=$((line_number + 1))
    case "$line" in
      '' | '#'*) continue ;;
    esac
    if ! printf '%s\n' "$line" | grep -Eq "$token"; then
      echo "$(basename "$dict"):$line_number: libFuzzer cannot read: $line"
      status=1
    fi
  done <"$dict"
done
exit $status
