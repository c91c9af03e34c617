#!/usr/bin/env bash
# A longer random user on a display of its own: the shipped program under Xvfb and openbox,
# driven by real input for STEPS steps drawn from SEED, every step checked for what it may
# change in the store. A failing walk prints its steps and shrinks them to a short list that
# still fails, printed so it can be pasted as a fixed row of the real-display tests.
#   scripts/random-user.sh SEED STEPS [WxH]
# QV_RANDOM_USER_MADE=written walks the document as the store is written directly; by default
# the walk starts from the user-made one (a layout of every field dropped by the designer).
# QV_RANDOM_USER_WALK="kind:seed …" walks those printed steps instead of the seed's (SEED and
# STEPS are then ignored), shrinking them when they fail.
# QV_RANDOM_USER_NO_LOOKING_CHECK=1 leaves looking steps unchecked (to see what the check
# catches); QV_RANDOM_USER_SHRINK_SECONDS bounds the shrinking (default 1800 here).
set -uo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 SEED STEPS [WxH]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")/.." && pwd)
program=${QV_X11_TESTS:-$here/build/tests/quorvel_x11_tests}
[ -x "$program" ] || { echo "random-user: build $program first (cmake --build build)" >&2; exit 1; }
export QV_RANDOM_USER_SEED=$1
export QV_RANDOM_USER_STEPS=$2
export QV_RANDOM_USER_MADE=${QV_RANDOM_USER_MADE:-user}
export QV_RANDOM_USER_SHRINK_SECONDS=${QV_RANDOM_USER_SHRINK_SECONDS:-1800}
export QV_KEYCHAIN=memory
export QV_SOURCE_DIR=$here
exec bash "$here/tests/scripts/x11-session.sh" "${3:-1280x720}" "$program" --gtest_filter=RandomUser.Walk
