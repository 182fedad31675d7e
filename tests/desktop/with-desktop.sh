#!/bin/bash
# Runs a command on a real X desktop of its own: Xorg with the dummy driver driving two
# monitors (1920x1080 at 0,0 and 1280x1024 at 1920,0), a solid root colour, openbox, a
# compositing manager and a tray host. Everything is started on a free display and stopped
# again; the exit status is the command's.
#
#   with-desktop.sh [--no-compositor] [--compositor xcompmgr|picom] [--no-tray] [--] command [args...]
#
# --no-tray leaves the tray to the command (for example a panel it starts itself).
#
# Exports DISPLAY, XDG_RUNTIME_DIR, RESTOVA_DESKTOP_BACKGROUND (the root colour as #rrggbb) and the process ids
# of the X server and the compositor (RESTOVA_DESKTOP_XSERVER_PID, RESTOVA_DESKTOP_COMPOSITOR_PID; the latter
# empty without one), whose CPU time benchmarks read.
# Needs: xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils x11-utils hsetroot openbox
# xcompmgr (or picom) trayer.
set -u

compositor=xcompmgr
tray=trayer
while [[ $# -gt 0 ]]; do
    case "$1" in
        --no-compositor) compositor=none; shift ;;
        --compositor) compositor="$2"; shift 2 ;;
        --no-tray) tray=none; shift ;;
        --) shift; break ;;
        *) break ;;
    esac
done
if [[ $# -eq 0 ]]; then
    echo "usage: $0 [--no-compositor] [--compositor NAME] [--no-tray] [--] command [args...]" >&2
    exit 2
fi

xorg=/usr/lib/xorg/Xorg
if [[ ! -x $xorg || ! -e /usr/lib/xorg/modules/drivers/dummy_drv.so ]]; then
    echo "with-desktop: needs Xorg and its dummy driver (xserver-xorg-core, xserver-xorg-video-dummy)" >&2
    exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/restova-desktop.XXXXXX")
pids=()
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null
    done
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        wait "${pids[i]}" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
    echo "with-desktop: $*" >&2
    [[ -f $work/xorg.log ]] && grep -E '\(EE\)' "$work/xorg.log" | grep -v -e dbus -e mouse >&2
    exit 2
}

cat >"$work/xorg.conf" <<'CONF'
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
    Option "AllowMouseOpenFail" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 256000
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
    Modeline "1920x1080" 148.50 1920 2008 2052 2200 1080 1084 1089 1125 +hsync +vsync
    Modeline "1280x1024" 108.00 1280 1328 1440 1688 1024 1025 1028 1066 +hsync +vsync
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual 3200 1080
    EndSubSection
EndSection
CONF
mkdir -p "$work/conf.d"

# -displayfd: the server picks a free display itself, so parallel runs never collide.
"$xorg" -displayfd 3 -config "$work/xorg.conf" -configdir "$work/conf.d" -logfile "$work/xorg.log" \
    -noreset -nolisten tcp -novtswitch -sharevts 3>"$work/display" >"$work/xorg.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [[ -s $work/display ]] && break
    kill -0 "${pids[0]}" 2>/dev/null || fail "Xorg did not start"
    sleep 0.1
done
[[ -s $work/display ]] || fail "Xorg did not report a display"
export DISPLAY=":$(head -n1 "$work/display")"
export RESTOVA_DESKTOP_XSERVER_PID="${pids[0]}" RESTOVA_DESKTOP_COMPOSITOR_PID=
unset WAYLAND_DISPLAY
# Its own runtime folder, so the programs of parallel desktops never meet as one instance.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"

xrandr --addmode DUMMY1 1280x1024 &&
    xrandr --output DUMMY0 --mode 1920x1080 --pos 0x0 --primary \
        --output DUMMY1 --mode 1280x1024 --pos 1920x0 || fail "xrandr could not set up two monitors"

export RESTOVA_DESKTOP_BACKGROUND='#2e5d8a'
# hsetroot also publishes the root pixmap (_XROOTPMAP_ID) that compositors paint the desktop from.
hsetroot -solid "$RESTOVA_DESKTOP_BACKGROUND" >/dev/null 2>&1 ||
    xsetroot -solid "$RESTOVA_DESKTOP_BACKGROUND" || fail "could not set the desktop colour"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || fail "openbox did not start"

case "$compositor" in
    none) ;;
    xcompmgr) xcompmgr >"$work/compositor.log" 2>&1 & pids+=($!) RESTOVA_DESKTOP_COMPOSITOR_PID=$! ;;
    picom)
        picom --backend xrender --no-fading-openclose >"$work/compositor.log" 2>&1 &
        pids+=($!) RESTOVA_DESKTOP_COMPOSITOR_PID=$! ;;
    *) fail "unknown compositor $compositor" ;;
esac

if [[ $tray == trayer ]]; then
    trayer --edge top --align right --widthtype request --height 24 --SetDockType true >"$work/trayer.log" 2>&1 &
    pids+=($!)
    sleep 0.5
fi
for pid in "${pids[@]}"; do
    kill -0 "$pid" 2>/dev/null || fail "a desktop process ended early: $(cat "$work"/*.log 2>/dev/null | tail -5)"
done

"$@"
status=$?
exit "$status"
