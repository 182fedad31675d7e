#!/bin/bash
# Runs a command beside a headless Wayland compositor of its own: sway 1.7 (org_kde_kwin_idle) or
# KWin --virtual (ext_idle_notifier_v1). Run it under dbus-run-session.
#
#   with-compositor.sh sway|kwin command [args...]
#
# Exports XDG_RUNTIME_DIR and RESTOVA_TEST_WAYLAND_SOCKET (the compositor's socket name); leaves
# WAYLAND_DISPLAY and DISPLAY unset so that nothing else reaches it by accident.
# Needs: sway (sway), kwin-wayland (kwin).
set -u
if [[ $# -lt 2 ]]; then
    echo "usage: $0 sway|kwin command [args...]" >&2
    exit 2
fi
compositor=$1
shift

work=$(mktemp -d "${TMPDIR:-/tmp}/restova-compositor.XXXXXX")
pid=
cleanup() {
    if [[ -n $pid ]]; then
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export XDG_RUNTIME_DIR=$work/run HOME=$work/home
mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
socket=restova-$compositor
# sway refuses to run as root; run the compositor as nobody then (a root client still reaches its socket).
as_user=()
if [[ $(id -u) -eq 0 ]]; then
    chown 65534:65534 "$XDG_RUNTIME_DIR" "$HOME"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

case "$compositor" in
    sway)
        printf 'output HEADLESS-1 resolution 1280x720\nxwayland disable\n' >"$work/sway.conf"
        chmod 644 "$work/sway.conf"
        chmod 755 "$work"
        WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
            "${as_user[@]}" sway -c "$work/sway.conf" >"$work/compositor.log" 2>&1 &
        pid=$!
        ;;
    kwin)
        # The packaged binary carries a file capability that an unprivileged start cannot take up;
        # a copy keeps the name its platform plugin checks.
        mkdir -p "$work/bin"
        cp /usr/bin/kwin_wayland "$work/bin/kwin_wayland"
        chmod 755 "$work" "$work/bin"
        KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 "${as_user[@]}" "$work/bin/kwin_wayland" --virtual --socket "$socket" \
            --width 1280 --height 720 --no-lockscreen --no-global-shortcuts >"$work/compositor.log" 2>&1 &
        pid=$!
        ;;
    *)
        echo "with-compositor: unknown compositor $compositor" >&2
        exit 2
        ;;
esac

for _ in $(seq 1 100); do
    if [[ $compositor == sway ]]; then
        found=$(cd "$XDG_RUNTIME_DIR" && ls wayland-[0-9]* 2>/dev/null | grep -v lock | head -1)
        [[ -n $found ]] && socket=$found
    fi
    [[ -S $XDG_RUNTIME_DIR/$socket ]] && break
    sleep 0.1
done
if [[ ! -S $XDG_RUNTIME_DIR/$socket ]]; then
    echo "with-compositor: $compositor did not come up" >&2
    tail -n 20 "$work/compositor.log" >&2
    exit 2
fi
export RESTOVA_TEST_WAYLAND_SOCKET=$socket
"$@"
