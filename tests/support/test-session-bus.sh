#!/bin/sh
# Runs a command on a private session bus of its own, as dbus-run-session does, with the tests' bus
# configuration (see session-bus.conf):  test-session-bus.sh command [args...]
exec dbus-run-session --config-file="$(dirname "$0")/session-bus.conf" -- "$@"
