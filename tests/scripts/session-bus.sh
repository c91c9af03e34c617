#!/usr/bin/env bash
# A desktop session's bus with a Secret Service on it, for the tests that reach the desktop's
# services the way a user's program does (the keychain, scripts run on outside request).
#   session-bus.sh start STATE ADDRESS   a bus listening on ADDRESS and an unlocked keyring
#                                        daemon on it, both in a private home below a new
#                                        temporary folder; STATE notes their processes
#   session-bus.sh stop STATE            ends both processes and removes the folder
# STATE also names the test run (CTest, the parent of both steps) that started them: another run
# in the same build folder is refused rather than handed a bus that is already in use, and its
# clean-up leaves the first run's bus alone.
# CTest runs these as the set-up and clean-up of a fixture; the children write to files of their
# own, so that nothing holds the test's output open once the set-up returns.
set -u

# The run that started the bus in STATE, when it still runs and is not this one.
other_owner() {
  local owner
  owner=$(sed -n 's/^owner=//p' "$1" 2>/dev/null)
  [ -n "$owner" ] && [ "$owner" != "$PPID" ] && kill -0 "$owner" 2>/dev/null && echo "$owner"
}

stop() {
  local state=$1
  [ -f "$state" ] || return 0
  local dir pid
  dir=$(sed -n 's/^dir=//p' "$state")
  for pid in $(sed -n 's/^pid=//p' "$state"); do
    kill "$pid" 2>/dev/null
  done
  for pid in $(sed -n 's/^pid=//p' "$state"); do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  [ -n "$dir" ] && [ -d "$dir" ] && rm -rf "$dir"
  rm -f "$state"
}

# wait_for WHAT COMMAND…: runs COMMAND until it succeeds, for at most ten seconds.
wait_for() {
  local what=$1
  shift
  for _ in $(seq 100); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "session-bus: $what did not come up" >&2
  return 1
}

owned() {
  dbus-send --bus="$address" --dest=org.freedesktop.DBus --print-reply /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

# The default collection answers once the keyring daemon has made and unlocked it.
login_keyring() {
  dbus-send --bus="$address" --dest=org.freedesktop.secrets --print-reply \
    /org/freedesktop/secrets/aliases/default org.freedesktop.DBus.Properties.Get \
    string:org.freedesktop.Secret.Collection string:Locked 2>/dev/null | grep -q 'boolean false'
}

case "${1:-}" in
start)
  state=$2 address=$3
  exec 9>"$state.lock" && flock 9
  if owner=$(other_owner "$state"); then
    echo "session-bus: another test run (process $owner) uses the session bus of this build folder; run one at a time" >&2
    exit 1
  fi
  stop "$state"
  for program in dbus-daemon dbus-send gnome-keyring-daemon; do
    command -v "$program" >/dev/null ||
      { echo "session-bus: $program is not installed (make deps installs it)" >&2; exit 1; }
  done
  dir=$(mktemp -d "${TMPDIR:-/tmp}/qv-session-bus.XXXXXX") || exit 1
  mkdir -p "$dir"/home "$dir"/config "$dir"/data "$dir"/cache "$dir"/runtime
  chmod 700 "$dir"/runtime
  export HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" \
    XDG_CACHE_HOME="$dir/cache" XDG_RUNTIME_DIR="$dir/runtime" DBUS_SESSION_BUS_ADDRESS="$address"
  printf 'dir=%s\nowner=%s\n' "$dir" "$PPID" >"$state"

  setsid dbus-daemon --session --nofork --address="$address" </dev/null >"$dir/bus.log" 2>&1 9>&- &
  echo "pid=$!" >>"$state"
  if ! wait_for "the session bus" owned org.freedesktop.DBus; then
    cat "$dir/bus.log" >&2
    stop "$state"
    exit 1
  fi

  # The login keyring, made and unlocked with a password read from standard input.
  printf 'quorvel-tests' | setsid gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$dir/keyring.log" 2>&1 9>&- &
  echo "pid=$!" >>"$state"
  if ! wait_for "the Secret Service" owned org.freedesktop.secrets ||
     ! wait_for "the login keyring" login_keyring; then
    cat "$dir/keyring.log" >&2
    stop "$state"
    exit 1
  fi
  echo "session-bus: a bus at $address with a Secret Service, home $HOME"
  ;;
stop)
  exec 9>"$2.lock" && flock 9
  other_owner "$2" >/dev/null || stop "$2"
  ;;
*)
  echo "usage: session-bus.sh start STATE ADDRESS | stop STATE" >&2
  exit 2
  ;;
esac
