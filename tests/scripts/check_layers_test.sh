#!/usr/bin/env bash
# The layer check against a small tree: it passes what the rules allow and names each include
# that runs upward, across without an allow line, or through an allowed cycle, and each member
# function defined outside the folder of its class's header.
set -uo pipefail
check="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/check-layers.sh"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

app="$tree/quorvel-mac"
mkdir -p "$app/1-low/lower" "$app/2-mid/alpha/sub" "$app/2-mid/beta" "$app/3-top/upper"
rules() {
  cat > "$app/layers.txt" <<RULES
# comment
layer low: lower
layer mid: alpha beta
layer top: upper
$1
RULES
}
echo '#include "lower/L.h"' > "$app/2-mid/alpha/A.cpp"          # down: fine
echo '#include "alpha/A.h"' > "$app/2-mid/alpha/sub/S.cpp"      # own folder: fine
echo '#include "model/M.h"' > "$app/2-mid/beta/B.cpp"           # another library: fine
echo '#include "alpha/A.h"' >> "$app/2-mid/beta/B.cpp"          # across
echo '#include "upper/U.h"' > "$app/1-low/lower/L.h"            # upward

rules "allow beta -> alpha: beta shows alpha's views"
out="$("$check" "$tree" 2>&1)" && fail "an upward include passed"
grep -q 'lower/L.h:1: upward include of upper/U.h (lower -> upper)' <<<"$out" || fail "upward not named: $out"
grep -q 'across' <<<"$out" && fail "an allowed across include was reported: $out"

rm "$app/1-low/lower/L.h"
"$check" "$tree" >/dev/null 2>&1 || fail "a tree that keeps the rules failed"

rules ""
out="$("$check" "$tree" 2>&1)" && fail "an across include without an allow line passed"
grep -q 'beta/B.cpp:2: across include of alpha/A.h (beta -> alpha)' <<<"$out" || fail "across not named: $out"

rules "allow beta -> alpha: one way
allow alpha -> beta: and back"
out="$("$check" "$tree" 2>&1)" && fail "a cycle of allowed edges passed"
grep -q 'cycle' <<<"$out" || fail "cycle not named: $out"

rules "allow beta -> gamma: no such folder"
out="$("$check" "$tree" 2>&1)" && fail "an allow line naming an unknown folder passed"

# Member definitions: a class of a lower folder, one of its members defined above it (the
# include is allowed, and a forward declaration there does not make the class its own), and
# then the same definition in the class's own folder, a local class of a source file that
# shares the name, and a definition whose parameter names the class.
rules "allow beta -> alpha: beta shows alpha's views"
printf 'class Doc\n{\npublic:\n    void sync();\n};\n' > "$app/1-low/lower/Doc.h"
printf 'class Doc;\nstruct Up;\n' > "$app/3-top/upper/Up.h"
printf 'class Helper : public Base\n{\n};\n' > "$app/2-mid/beta/Helper.h"
printf '#include "lower/Doc.h"\n\nvoid Doc::sync()\n{\n}\n' > "$app/3-top/upper/Doc+Sync.cpp"
out="$("$check" "$tree" 2>&1)" && fail "a member defined above its class's folder passed"
grep -q 'quorvel-mac/3-top/upper/Doc+Sync.cpp:3: member of Doc declared in quorvel-mac/1-low/lower (upper -> lower)' \
  <<<"$out" || fail "member definition not named: $out"

mv "$app/3-top/upper/Doc+Sync.cpp" "$app/1-low/lower/Doc+Sync.cpp"
printf 'namespace {\nstruct Doc\n{\n    int size() const;\n};\n}\nint Doc::size() const\n{\n    return 0;\n}\n' \
  > "$app/2-mid/alpha/Local.cpp"
printf 'std::unique_ptr<Helper> Helper::make(lower::Doc& doc)\n{\n    return {};\n}\n' > "$app/2-mid/beta/Helper.cpp"
out="$("$check" "$tree" 2>&1)" || fail "members defined in their own folder were reported: $out"

echo "check-layers: all cases pass"
