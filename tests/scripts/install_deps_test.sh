#!/usr/bin/env bash
# Runs scripts/install-deps.sh against stand-ins for dpkg-query, dpkg, apt-get and sudo, so the
# set-up is tested whatever this machine has installed: every package missing (a fresh
# machine), some missing, none missing, and apt-get failing.
set -u
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/install-deps.sh"
passed=0
failed=0

# make_fakes DIR INSTALLED APT_STATUS: apt-get exits APT_STATUS for the command named first
# ("update:100", "install:100", or 0 for success); dpkg-query reports the packages named in INSTALLED as
# installed and exits 1 when any asked-for package is unknown, as the real one does.
make_fakes() {
  local dir=$1 installed=$2 apt_status=$3
  mkdir -p "$dir"
  printf '%s\n' $installed >"$dir/installed"
  cat >"$dir/dpkg-query" <<FAKE
#!/usr/bin/env bash
status=0
for a in "\$@"; do
  case "\$a" in -*) continue ;; esac
  if grep -qx "\$a" "$dir/installed"; then echo "\$a install ok installed"
  else echo "dpkg-query: no packages found matching \$a" >&2; status=1; fi
done
exit \$status
FAKE
  printf '#!/bin/sh\nexit 1\n' >"$dir/dpkg"
  printf '#!/bin/sh\necho "$*" >>"%s/apt-calls"\n[ "$1" = "%s" ] && exit %s\nexit 0\n' \
    "$dir" "${apt_status%%:*}" "${apt_status#*:}" >"$dir/apt-get"
  printf '#!/bin/sh\n"$@"\n' >"$dir/sudo"
  chmod +x "$dir"/dpkg-query "$dir"/dpkg "$dir"/apt-get "$dir"/sudo
}

# check NAME INSTALLED APT_STATUS WANT_STATUS WANT_CALLS WANT_OUTPUT
check() {
  local name=$1 installed=$2 apt_status=$3 want_status=$4 want_calls=$5 want_output=$6
  local dir; dir=$(mktemp -d)
  make_fakes "$dir" "$installed" "$apt_status"
  PATH="$dir:$PATH" bash "$script" >"$dir/out" 2>&1
  local status=$?
  local calls=""; [ -f "$dir/apt-calls" ] && calls=$(tr '\n' ';' <"$dir/apt-calls")
  local ok=1
  [ "$status" -eq "$want_status" ] || { echo "  exit status $status, wanted $want_status"; ok=0; }
  if ! grep -Eq "$want_calls" <<<"${calls:-none}"; then
    echo "  apt-get calls: ${calls:-none}"; echo "  wanted: $want_calls"; ok=0
  fi
  if [ -n "$want_output" ] && ! grep -q "$want_output" "$dir/out"; then
    echo "  output lacks \"$want_output\":"; sed 's/^/    /' "$dir/out"; ok=0
  fi
  if [ $ok -eq 1 ]; then echo "ok: $name"; passed=$((passed + 1))
  else echo "FAILED: $name"; failed=$((failed + 1)); fi
  rm -rf "$dir"
}

all=$(sed -n '/^packages=(/,/^)/p' "$script" | grep -v '^ *#' | sed '1d;$d' | tr -s ' \n' '\n' | grep -v '^$')
some=$(grep -vx -e cmake -e libsqlcipher-dev <<<"$all")

check "fresh machine installs everything" "" "none:0" 0 \
  "^update -qq;install -y -qq --no-install-recommends build-essential .*zbar-tools" "install-deps: done"
check "installs exactly the missing packages" "$some" "none:0" 0 \
  "install -y -qq --no-install-recommends cmake libsqlcipher-dev;$" ""
check "nothing missing asks apt-get nothing" "$all" "none:0" 0 "^none$" ""
check "a failing install is reported" "" "install:100" 1 "install" "apt-get install failed (exit 100)"
check "a failing update stops before installing" "" "update:100" 1 "^update -qq;$" "apt-get update failed (exit 100)"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
