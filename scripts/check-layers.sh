#!/usr/bin/env bash
# Checks every #include of the application's sources against quorvel-mac/layers.txt: a folder
# includes only itself, folders of lower layers, and folders of its own layer named by an
# "allow" line. Prints each include that breaks the rule and fails if there is one.
# Usage: check-layers.sh [source tree]   (the tree holding quorvel-mac/; this checkout by default)
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
app="$root/quorvel-mac"
rules="$app/layers.txt"
[[ -f "$rules" ]] || { echo "check-layers: $rules is missing" >&2; exit 2; }

find "$app" -mindepth 3 -type f \( -name '*.h' -o -name '*.cpp' \) -print0 |
  xargs -0 grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' |
  awk -v rules="$rules" -v app="$app/" '
    BEGIN {
      n = 0
      while ((getline line < rules) > 0) {
        sub(/#.*/, "", line)
        if (line ~ /^layer /) {
          n++
          sub(/^layer [^:]*:/, "", line)
          count = split(line, names, /[ \t]+/)
          for (i = 1; i <= count; i++) if (names[i] != "") layer[names[i]] = n
        } else if (line ~ /^allow /) {
          split(line, parts, /:/)
          edge = parts[1]
          sub(/^allow[ \t]+/, "", edge)
          gsub(/[ \t]/, "", edge)
          split(edge, ends, /->/)
          if (!(ends[1] in layer) || !(ends[2] in layer)) {
            print "check-layers: unknown folder in: " line > "/dev/stderr"; bad = 1
          }
          allowed[ends[1] SUBSEP ends[2]] = 1
          edges[ends[1]] = edges[ends[1]] " " ends[2]
        }
      }
      close(rules)
      for (f in layer) if (cycle(f, "")) { bad = 1; break }
    }
    # An allowed edge that closes a cycle would make two folders one: report it.
    function cycle(f, path,    count, next_, i) {
      if (f in done) return 0
      if (index(" " path " ", " " f " ")) {
        print "check-layers: the allowed edges form a cycle: " path " " f > "/dev/stderr"
        return 1
      }
      count = split(edges[f], next_, " ")
      for (i = 1; i <= count; i++) if (cycle(next_[i], path " " f)) return 1
      done[f] = 1
      return 0
    }
    {
      # path:line:#include "target"
      colon = index($0, ":"); path = substr($0, 1, colon - 1); rest = substr($0, colon + 1)
      colon = index(rest, ":"); lineno = substr(rest, 1, colon - 1); text = substr(rest, colon + 1)
      rel = substr(path, length(app) + 1)          # 3-features/recordeditor/X.cpp
      split(rel, p, "/"); from = p[2]
      if (!(from in layer)) { print rel ": folder " from " is in no layer of layers.txt"; bad = 1; next }
      match(text, /"[^"]+"/); target = substr(text, RSTART + 1, RLENGTH - 2)
      slash = index(target, "/")
      if (slash == 0) next                          # same folder
      to = substr(target, 1, slash - 1)
      if (!(to in layer) || to == from) next        # another library, or itself
      if (layer[to] < layer[from]) next
      if (layer[to] == layer[from] && ((from SUBSEP to) in allowed)) next
      kind = layer[to] > layer[from] ? "upward" : "across"
      print "quorvel-mac/" rel ":" lineno ": " kind " include of " target " (" from " -> " to ")"
      bad = 1
    }
    END { exit bad }
  '
