#!/usr/bin/env bash
# Builds a fresh clone with the compiler cache disabled and reports where the CPU time goes:
# compiling and linking per target, the ten slowest translation units, the other build steps
# (moc, rcc, archiving), and the wall time of the test run.
#
#   scripts/build-report.sh [--commit REV] [--jobs N] [--dir DIR] [--no-tests]
#                           [--touch FILE] [--cmake "FLAGS"] [--target T]...
#
# --commit  what to build (default HEAD of this clone); any older commit works too, so two
#           reports on one machine compare like with like.
# --jobs    parallel jobs for the build and the tests (default: every core).
# --dir     where the clone goes (default a new folder under $TMPDIR); kept afterwards.
# --touch   after the build, touch FILE (relative to the source) and report the CPU time of the
#           rebuild that follows: the cost of an edit to a widely included header.
# --cmake   extra configure flags, e.g. "-DQV_UNITY=OFF".
# --target  build only this target and what it needs (repeatable), for the cold build and the
#           rebuild alike; a quicker like-for-like comparison on a busy machine. Use with
#           --no-tests: the test run expects every test program.
# CPU time is user + system of every compiler and linker run, taken by scripts/cpu-timer.sh;
# it hardly changes when other work shares the machine, unlike the wall times in .ninja_log.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
commit=HEAD jobs=$(nproc) dir="" tests=1 touch_file="" cmake_flags="" targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --commit) commit=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --no-tests) tests=0; shift ;;
    --touch) touch_file=$2; shift 2 ;;
    --cmake) cmake_flags=$2; shift 2 ;;
    --target) targets+=(--target "$2"); shift 2 ;;
    *) echo "build-report: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$dir" ] || dir=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-build-report.XXXXXX")
src="$dir/src" build="$dir/build" log="$dir/cpu.log"
timer="$dir/cpu-timer.sh"

bash "$here/scripts/install-deps.sh"
rev=$(git -C "$here" rev-parse "$commit")
rm -rf "$src" "$build" "$log"
git clone -q --no-checkout "$here" "$src"
git -C "$src" checkout -q "$rev"
cp "$here/scripts/cpu-timer.sh" "$timer"
export CCACHE_DISABLE=1 QV_CPU_LOG="$log"

# The compiler cache is left out altogether (QV_CCACHE=OFF); the timer takes its place.
# shellcheck disable=SC2086
cmake -S "$src" -B "$build" -G Ninja -DQV_CCACHE=OFF \
  -DCMAKE_C_COMPILER_LAUNCHER="$timer" -DCMAKE_CXX_COMPILER_LAUNCHER="$timer" \
  -DCMAKE_CXX_LINKER_LAUNCHER="$timer" $cmake_flags >"$dir/configure.log"

# cpu_of CMD...: runs CMD and prints the user + system seconds of it and everything it started.
cpu_of() {
  local before after
  read -r -a before </proc/$BASHPID/stat
  "$@" >>"$dir/build.log" 2>&1
  read -r -a after </proc/$BASHPID/stat
  awk -v u="$(( after[15] - before[15] ))" -v s="$(( after[16] - before[16] ))" \
      -v h="$(getconf CLK_TCK)" 'BEGIN { printf "%.0f", (u + s) / h }'
}

start=$(date +%s)
build_cpu=$(cpu_of cmake --build "$build" -j "$jobs" "${targets[@]}")
build_wall=$(( $(date +%s) - start ))

# Per target: objects live in <target>.dir/, links name their output.
report() {
  awk -F'\t' '
    function target(path,  n, parts, i) {
      n = split(path, parts, "/")
      for (i = 1; i <= n; i++) if (parts[i] ~ /\.dir$/) return substr(parts[i], 1, length(parts[i]) - 4)
      return parts[n]
    }
    { t = target($2); cpu = $3 + $4
      if ($1 == "compile") { c[t] += cpu; n[t]++; ctotal += cpu; cn++ }
      else { l[t] += cpu; ltotal += cpu; ln++ }
      seen[t] = 1 }
    END {
      printf "%-40s %6s %9s %9s\n", "target", "units", "compile s", "link s"
      for (t in seen) printf "%-40s %6d %9.1f %9.1f\n", t, n[t], c[t], l[t] | "sort -k3,3nr"
      close("sort -k3,3nr")
      printf "%-40s %6d %9.1f %9.1f\n", "all (" ln " links)", cn, ctotal, ltotal
    }' "$1"
}

echo
echo "== $(git -C "$src" log -1 --format='%h %s' | cut -c1-80)"
echo "== flags: ${cmake_flags:-none}; jobs: $jobs; targets: ${targets[*]:-all}; machine: $(nproc) cores"
echo
report "$log"
echo
echo "ten slowest translation units (CPU s):"
awk -F'\t' '$1 == "compile" { printf "%8.1f  %s\n", $3 + $4, $2 }' "$log" | sort -nr | head -10
compile=$(awk -F'\t' '$1 == "compile" { s += $3 + $4 } END { printf "%.0f", s }' "$log")
link=$(awk -F'\t' '$1 == "link" { s += $3 + $4 } END { printf "%.0f", s }' "$log")
echo
echo "build CPU: ${build_cpu} s (compile ${compile} s, link ${link} s, other steps $(( build_cpu - compile - link )) s); wall ${build_wall} s"

if [ -n "$touch_file" ]; then
  : >"$log"
  touch "$src/$touch_file"
  start=$(date +%s)
  rebuild_cpu=$(cpu_of cmake --build "$build" -j "$jobs" "${targets[@]}")
  echo "rebuild after touching $touch_file: CPU ${rebuild_cpu} s ($(grep -c . "$log") compiles and links); wall $(( $(date +%s) - start )) s"
fi

if [ "$tests" -eq 1 ]; then
  start=$(date +%s)
  status=0
  (cd "$build" && QT_QPA_PLATFORM=offscreen ctest -j "$jobs" --timeout 600 >"$dir/test.log" 2>&1) || status=$?
  echo "tests: wall $(( $(date +%s) - start )) s; $(grep -E 'tests passed' "$dir/test.log" || echo "see $dir/test.log")"
  [ "$status" -eq 0 ] || echo "tests FAILED: see $dir/test.log"
fi
echo "clone, build and logs kept in $dir"
