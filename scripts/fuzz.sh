#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang (AddressSanitizer and UBSan) in a build folder
# of their own, then runs each for the given seconds (default 60), a few at once, and prints
# the executions and coverage of each.
#
#   scripts/fuzz.sh [seconds] [target ...]     e.g. scripts/fuzz.sh 600 vcard unzip
#
# Environment: FUZZ_BUILD_DIR (default build-fuzz), FUZZ_JOBS (targets run at once and
# compile jobs, default 3), FUZZ_SKIP_BUILD=1 (run the programs as they are). Each target keeps its corpus in <build>/corpus/<target> (started
# from fuzz/seeds/<target>, with the tokens of fuzz/dicts/<target>.dict where there is one), its log in <build>/fuzz-logs, and any crashing input in
# <build>/artifacts/<target>/. Not part of `make test`.
set -euo pipefail

cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
build=${FUZZ_BUILD_DIR:-build-fuzz}
jobs=${FUZZ_JOBS:-3}

# The project's packages first; clang (with libFuzzer) only for fuzzing, so not in install-deps.
bash scripts/install-deps.sh
if ! command -v clang++ >/dev/null || ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q 'ok installed'; then
  echo "fuzz.sh: installing clang"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev
fi
if [ "${FUZZ_SKIP_BUILD:-0}" != 1 ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Release -DQV_FUZZ=ON -DQV_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$jobs" --target fuzz_all
fi

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in fuzz/*.cpp; do
    name=$(basename "$source" .cpp)
    [ -f "$build/fuzz/fuzz_$name" ] && targets+=("$name")
  done
fi

mkdir -p "$build/fuzz-logs"
run_one() {
  local name=$1 code
  local corpus="$build/corpus/$name"
  mkdir -p "$corpus" "$build/artifacts/$name"
  cp -n fuzz/seeds/"$name"/* "$corpus"/ 2>/dev/null || true
  # A target's dictionary of tokens, where it has one, steers mutations into its grammar.
  local dict=()
  [ -f "fuzz/dicts/$name.dict" ] && dict=(-dict="fuzz/dicts/$name.dict")
  # The sanitizers stop at the first fault; a slow input (over 25 s) counts as one too.
  ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 \
      -max_len=262144 -print_final_stats=1 -artifact_prefix="$build/artifacts/$name/" \
      "${dict[@]}" "$corpus" >"$build/fuzz-logs/$name.log" 2>&1 && code=0 || code=$?
  # Kept for the summary: a target that refuses to start (a dictionary it cannot parse, a bad
  # flag) finds nothing and leaves no artifact, yet it did not run.
  echo "$code" >"$build/fuzz-logs/$name.status"
}

running=0
for name in "${targets[@]}"; do
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

printf '%-22s %12s %8s %8s  %s\n' target executions cov ft result
status=0
for name in "${targets[@]}"; do
  log="$build/fuzz-logs/$name.log"
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | awk '{print $2}' | tail -1)
  line=$(grep -E '^#[0-9]+' "$log" | grep -o 'cov: [0-9]* ft: [0-9]*' | tail -1)
  cov=$(echo "$line" | awk '{print $2}')
  ft=$(echo "$line" | awk '{print $4}')
  result=ok
  code=$(cat "$build/fuzz-logs/$name.status" 2>/dev/null || echo "?")
  if ls "$build/artifacts/$name"/* >/dev/null 2>&1; then
    result="FOUND: $(ls "$build/artifacts/$name" | head -3 | tr '\n' ' ')"
    status=1
  elif [ "$code" != 0 ]; then
    result="FAILED (exit $code): $(grep -v '^$' "$log" | tail -1)"
    status=1
  fi
  printf '%-22s %12s %8s %8s  %s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
exit $status
