#!/usr/bin/env bash
# Runs every benchmark program of a bench build (median of 5 repetitions), then the PouchDB
# benchmark when node and npm are installed, and prints docstore ÷ PouchDB for each operation.
# Usage: scripts/run-benchmarks.sh <bench build dir>
set -euo pipefail

build_dir=${1:?usage: $0 <bench build dir>}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

found=0
failed=0
while IFS= read -r program; do
    found=1
    name=$(basename "$program")
    echo "== $name"
    if ! "$program" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
        --benchmark_out="$out/$name.json" --benchmark_out_format=json; then
        echo "$name failed" >&2
        failed=1
    fi
done < <(find "$build_dir" -type f -name '*_bench' -perm -u+x | sort)
if [ "$found" = 0 ]; then
    echo "No benchmark programs in $build_dir" >&2
    exit 1
fi

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    echo "node or npm missing: PouchDB comparison skipped"
    exit "$failed"
fi
pouch="$root/bench/pouchdb"
if [ ! -d "$pouch/node_modules/pouchdb" ]; then
    (cd "$pouch" && npm install --no-audit --no-fund)
fi
echo "== PouchDB (LevelDB)"
node "$pouch/bench.js" 5 | tee "$out/pouchdb.txt"
echo "== docstore / PouchDB (medians; below 1 means docstore is faster)"
node "$pouch/compare.js" "$out/pouchdb.txt" "$out"/*.json
exit "$failed"
