#!/bin/sh
# Hundreds of scenes in one process: scene-soak.sh [BUILD_DIR] [SCENES] (default build/ and 300).
# Prints resident memory, threads and open files every 50 scenes (see tests/faults/SceneSoak.cpp).
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
scenes=${2:-300}
exec dbus-run-session -- "$here/tests/support/session.sh" --x11 --no-tray \
    "$build/tests/faults/restova-scene-soak" --scenes "$scenes"
