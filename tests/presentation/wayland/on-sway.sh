#!/bin/bash
# Runs a command on a headless sway with two outputs (the first at scale 2), as an unprivileged user with a
# private XDG_RUNTIME_DIR, and ends sway afterwards. Usage: on-sway.sh COMMAND [ARGUMENTS...]
set -u
if [ "$(id -u)" = 0 ]; then
    # sway refuses to run as root: it and the test run as nobody, from copies nobody can reach wherever the
    # build tree lies.
    copies=$(mktemp -d /tmp/restova-sway-run.XXXXXX)
    cp "$0" "$1" "$copies/"
    chmod 755 "$copies" "$copies"/*
    program="$copies/$(basename "$1")"
    shift
    setpriv --reuid=65534 --regid=65534 --clear-groups "$copies/$(basename "$0")" "$program" "$@"
    status=$?
    rm -rf "$copies"
    exit $status
fi
base=$(mktemp -d /tmp/restova-sway.XXXXXX)
chmod 700 "$base"
export XDG_RUNTIME_DIR="$base" HOME="$base" XDG_CONFIG_HOME="$base/config"
unset WAYLAND_DISPLAY DISPLAY SWAYSOCK
cat > "$base/sway.conf" <<CONF
output HEADLESS-1 resolution 1280x720 position 0 0 scale 2
xwayland disable
CONF
WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$base/sway.conf" > "$base/sway.log" 2>&1 &
sway=$!
finish() {
    kill "$sway" 2>/dev/null
    wait "$sway" 2>/dev/null
    rm -rf "$base"
}
trap finish EXIT
for _ in $(seq 100); do
    socket=$(ls "$base" | grep -E '^wayland-[0-9]+$' | head -1)
    ipc=$(ls "$base" | grep -E '^sway-ipc' | head -1)
    [ -n "$socket" ] && [ -n "$ipc" ] && break
    sleep 0.1
done
if [ -z "${socket:-}" ]; then
    echo "sway did not start:" >&2
    cat "$base/sway.log" >&2
    exit 1
fi
export WAYLAND_DISPLAY="$socket" SWAYSOCK="$base/$ipc"
swaymsg create_output > /dev/null
swaymsg output HEADLESS-2 resolution 1280x720 position 640 0 > /dev/null
"$@"
