#!/bin/bash
# Runs a command inside a headless GNOME session of its own, on the current session bus (run it under
# dbus-run-session): a stand-in system bus, gnome-session with no components (its SessionManager holds the
# idle inhibitors) and gnome-shell --headless with one virtual monitor. MUTTER_DEBUG_RESET_IDLETIME=1 lets
# the command reset the idle time through org.gnome.Mutter.IdleMonitor.ResetIdletime.
#
#   with-gnome-session.sh command [args...]
#
# Exports XDG_RUNTIME_DIR, HOME, XDG_CONFIG_HOME, DBUS_SYSTEM_BUS_ADDRESS, WAYLAND_DISPLAY, DISPLAY and
# XAUTHORITY (XWayland). Needs: gnome-shell mutter gnome-session dconf-service dbus-daemon.
set -u
if [[ $# -eq 0 ]]; then
    echo "usage: $0 command [args...]" >&2
    exit 2
fi
if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
    echo "with-gnome-session: run it under dbus-run-session" >&2
    exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/restova-gnome.XXXXXX")
chmod 700 "$work"
pids=()
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null
    done
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        wait "${pids[i]}" 2>/dev/null
    done
    [[ -n ${sysbus_pid:-} ]] && kill "$sysbus_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export XDG_RUNTIME_DIR=$work/run HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/gnome-session/sessions" "$XDG_DATA_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY

# gnome-shell wants a system bus; an empty one of our own is enough.
sysbus_pid=$(dbus-daemon --session --address="unix:path=$work/sysbus" --fork --print-pid) || exit 2
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/sysbus

printf '[GNOME Session]\nName=bare\nRequiredComponents=\n' >"$XDG_CONFIG_HOME/gnome-session/sessions/bare.session"
# gnome-session 48 dropped its built-in start-up; as a "systemd service" it still serves its SessionManager
# (and says that no systemd answers).
mode=--builtin
/usr/libexec/gnome-session-binary --help-all 2>/dev/null | grep -q -- --builtin || mode=--systemd-service
/usr/libexec/gnome-session-binary "$mode" --session=bare >"$work/session.log" 2>&1 &
pids+=($!)

MUTTER_DEBUG_RESET_IDLETIME=1 gnome-shell --headless --wayland --virtual-monitor 1280x720 \
    --wayland-display=restova-gnome --sm-disable --unsafe-mode >"$work/shell.log" 2>&1 &
pids+=($!)

has_name() {
    busctl --user --list --no-pager 2>/dev/null | awk '{print $1}' | grep -qx "$1"
}
for _ in $(seq 1 300); do
    if has_name org.gnome.Mutter.IdleMonitor && has_name org.gnome.SessionManager && has_name org.gnome.ScreenSaver; then
        break
    fi
    sleep 0.1
done
if ! has_name org.gnome.Mutter.IdleMonitor || ! has_name org.gnome.SessionManager; then
    echo "with-gnome-session: the session did not come up" >&2
    tail -n 20 "$work/shell.log" "$work/session.log" >&2
    exit 2
fi
export WAYLAND_DISPLAY=restova-gnome
display=$(grep -o 'Using public X11 display :[0-9]*' "$work/shell.log" | head -1 | grep -o ':[0-9]*')
[[ -n $display ]] && export DISPLAY=$display
# XWayland takes only clients that bring Mutter's cookie.
for auth in "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.*; do
    [[ -f $auth ]] && export XAUTHORITY=$auth
done

"$@"
