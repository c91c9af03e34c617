#!/usr/bin/env bash
# Runs a test program and, whenever a run ends in the middle of a test (the watchdog ending a
# hung main thread, a crash), runs it again for the tests of the session that have not run yet:
# that test fails, with what its run printed, and the tests after it still run and report.
# Without sharding in the runs after the first: they name their tests exactly, which are the
# first run's own shard. The exit status is 0 only when every run passed.
#   run-resuming.sh PROGRAM [arguments…]
set -uo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
progress=$work/progress
: >"$progress"

# The test that was started and did not end, if a run ended inside one.
unfinished() {
  awk '$1 == "start" { test = $2 } $1 == "end" && $2 == test { test = "" } END { print test }' "$progress"
}
starts() { grep -c '^start ' "$progress"; }

QV_TEST_PROGRESS_FILE=$progress "$@"
status=$?
final=$status
grep '^plan ' "$progress" | cut -d' ' -f2- >"$work/plan"
ended=()
runs=1
while :; do
  test=$(unfinished)
  [ -n "$test" ] || break
  ended+=("$test")
  [ "$final" -ne 0 ] || final=1
  echo "[  FAILED  ] $test ended its run (exit status $status); the session goes on with the tests after it"
  # The first run's tests, in order, less every one started in any run.
  awk 'FNR == NR { if ($1 == "start") started[$2] = 1; next } !($1 in started)' \
    "$progress" "$work/plan" >"$work/rest"
  [ -s "$work/rest" ] || break
  before=$(starts)
  runs=$((runs + 1))
  echo "run-resuming: run $runs for the $(wc -l <"$work/rest") tests not yet run"
  env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX QV_TEST_ONLY_FILE="$work/rest" \
    QV_TEST_PROGRESS_FILE="$progress" "$@"
  status=$?
  [ "$final" -ne 0 ] || final=$status
  if [ "$(starts)" -eq "$before" ]; then
    echo "run-resuming: run $runs ended (exit status $status) before its first test" >&2
    [ "$final" -ne 0 ] || final=1
    break
  fi
done
if [ "${#ended[@]}" -gt 0 ]; then
  echo "run-resuming: $runs runs; these tests ended their run:"
  printf '  %s\n' "${ended[@]}"
fi
exit "$final"
