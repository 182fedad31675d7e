#!/bin/sh
# The full kill -9 trial: kill-trial.sh [BUILD_DIR] [TRIALS] (default build/ and 1000).
# Restova runs on a desktop and a session bus of its own; every kill is checked (see
# tests/faults/KillTrial.cpp). Prints progress every 50 kills and the count of losses.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
trials=${2:-1000}
exec dbus-run-session -- "$here/tests/support/session.sh" --x11 --no-tray \
    "$build/tests/faults/restova-kill-trial" --trials "$trials"
