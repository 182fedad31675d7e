#!/bin/bash
# Runs a command in a D-Bus session of its own with the AT-SPI bus running, as a screen reader
# would find it, and with Qt's accessibility bridge switched on.
#
#   with-accessibility.sh command [args...]
#
# Needs: dbus (dbus-run-session), at-spi2-core.
set -u
if [[ -z ${RESTOVA_IN_DBUS_SESSION:-} ]]; then
    export RESTOVA_IN_DBUS_SESSION=1
    exec "$(dirname "$0")/../../support/test-session-bus.sh" "$0" "$@"
fi

/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
launcher=$!
trap 'kill $launcher 2>/dev/null; wait $launcher 2>/dev/null' EXIT
for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null 2>&1 && break
    sleep 0.1
done
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 || {
    echo "with-accessibility: the AT-SPI bus did not start" >&2
    exit 2
}

export QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
"$@"
