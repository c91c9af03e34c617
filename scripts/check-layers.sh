#!/usr/bin/env bash
# Checks every #include of the application's sources against quorvel-mac/layers.txt: a folder
# includes only itself, folders of lower layers, and folders of its own layer named by an
# "allow" line. Also checks that every member function is defined in the folder whose header
# declares its class: a definition elsewhere makes the class need a folder its includes do not
# show (a lower layer built from code above it). Prints each break of either rule and fails if
# there is one.
# Usage: check-layers.sh [source tree]   (the tree holding quorvel-mac/; this checkout by default)
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
app="$root/quorvel-mac"
rules="$app/layers.txt"
[[ -f "$rules" ]] || { echo "check-layers: $rules is missing" >&2; exit 2; }

status=0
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
  ' || status=1

# Member definitions: the classes each folder's headers declare with a body (at the start of a
# line: nested types go with their class), then each out-of-line definition "…Class::member("
# at the start of a line. A class named in a file's own folder, or declared in the same file
# (a local helper of a source file), is its own. Tagged C (class) and D (definition) lines
# reach awk in that order.
{
  find "$app" -mindepth 3 -type f \( -name '*.h' -o -name '*.cpp' \) -print0 |
    xargs -0 grep -HnE '^(template[[:space:]]*<[^>]*>[[:space:]]*)?(class|struct)[[:space:]]+[A-Za-z_][A-Za-z0-9_]*' |
    sed 's/^/C:/' || true
  find "$app" -mindepth 3 -type f \( -name '*.h' -o -name '*.cpp' \) -print0 |
    xargs -0 grep -HnE '^[A-Za-z_~].*[A-Za-z0-9_]::(~?[A-Za-z_][A-Za-z0-9_]*|operator[^(]*)[[:space:]]*\(' |
    sed 's/^/D:/' || true
} | awk -v app="$app/" '
    function folderOf(rel,    p) { split(rel, p, "/"); return p[2] }
    function dirOf(rel) { sub(/\/[^\/]*$/, "", rel); return rel }
    {
      kind = substr($0, 1, 1); line = substr($0, 3)
      colon = index(line, ":"); path = substr(line, 1, colon - 1); rest = substr(line, colon + 1)
      colon = index(rest, ":"); lineno = substr(rest, 1, colon - 1); text = substr(rest, colon + 1)
      rel = substr(path, length(app) + 1)
      from = folderOf(rel)
    }
    kind == "C" {
      sub(/^template[ \t]*<[^>]*>[ \t]*/, "", text)
      if (text ~ /^(class|struct)[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*;/) next     # a forward declaration
      sub(/^(class|struct)[ \t]+/, "", text)
      match(text, /^[A-Za-z_][A-Za-z0-9_]*/); name = substr(text, 1, RLENGTH)
      if (path ~ /\.h$/) {
        if (!((name SUBSEP from) in inFolder)) {
          inFolder[name SUBSEP from] = 1
          folders[name] = folders[name] " " from
          declaredIn[name SUBSEP from] = dirOf(rel)
        }
      } else {
        local[path SUBSEP name] = 1
      }
      next
    }
    kind == "D" {
      if (text ~ /^(return|else|case|goto|delete|throw|using|namespace|template[ \t]*<[ \t]*>)/) next
      head = substr(text, 1, index(text, "(") - 1)
      sub(/[ \t]+$/, "", head)
      if (!match(head, /([A-Za-z_][A-Za-z0-9_]*::)+(~?[A-Za-z_][A-Za-z0-9_]*|operator.*)$/)) next
      qualified = substr(head, RSTART, RLENGTH)
      count = split(qualified, parts, "::")
      for (i = 1; i < count; i++) {
        name = parts[i]
        if (!(name in folders)) continue                # a namespace, or a class of a library
        if ((name SUBSEP from) in inFolder || (path SUBSEP name) in local) break
        n = split(folders[name], owners, " ")
        for (j = 1; j <= n; j++)
          print "quorvel-mac/" rel ":" lineno ": member of " name " declared in quorvel-mac/" \
                declaredIn[name SUBSEP owners[j]] " (" from " -> " owners[j] ")"
        bad = 1
        break
      }
    }
    END { exit bad }
  ' || status=1
exit $status
