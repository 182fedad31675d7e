#!/bin/bash
# Runs a command inside a headless Wayland session of its own: sway, KWin or GNOME Shell with two
# 1280x720 outputs side by side and XWayland, as an unprivileged user (root drops to nobody) with a
# private 0700 XDG_RUNTIME_DIR, in its own dbus-run-session. Everything is stopped again; the exit
# status is the command's.
#
#   with-wayland.sh --compositor sway|kwin|gnome [--scale2] [--tray] [--] command [args...]
#
# --scale2 gives the second output scale 2 (2560x1440 pixels, still 1280x720 logical) on sway and
# GNOME; on KWin it sets scale 2 on both outputs. --tray adds the compositor's tray host where it has
# one (swaybar with tray_output *, GNOME's AppIndicator extension).
#
# The command sees WAYLAND_DISPLAY, DISPLAY (XWayland, read from the compositor), XDG_RUNTIME_DIR,
# HOME, DBUS_SESSION_BUS_ADDRESS, RESTOVA_COMPOSITOR (sway|kwin|gnome), RESTOVA_WAYLAND_SCALE2,
# RESTOVA_WAYLAND_TRAY,
# RESTOVA_BRINGUP_MS (compositor start until its outputs and XWayland answer) and, where KWin runs nested
# in an X server of ours (KWin 6 without a GPU offers no screenshots otherwise), RESTOVA_KWIN_NESTED (that
# server's display) and RESTOVA_KWIN_OUTPUT_WINDOWS (its windows showing the outputs, in order).
# Needs: sway grim xwayland (sway), kwin-wayland (kwin), mutter gnome-shell
# gnome-shell-extension-appindicator (gnome), dbus, util-linux (setpriv), x11-utils.
set -u

compositor=
scale2=0
tray=0
while [[ $# -gt 0 ]]; do
    case "$1" in
        --compositor) compositor="$2"; shift 2 ;;
        --scale2) scale2=1; shift ;;
        --tray) tray=1; shift ;;
        --) shift; break ;;
        *) break ;;
    esac
done
if [[ -z $compositor || $# -eq 0 ]]; then
    echo "usage: $0 --compositor sway|kwin|gnome [--scale2] [--tray] [--] command [args...]" >&2
    exit 2
fi

# Root drops to nobody for the whole session: X clients must run as the compositor's user, and
# KWin and GNOME refuse to run as root anyway.
if [[ $(id -u) == 0 && -z ${RESTOVA_WAYLAND_INNER:-} ]]; then
    # XWayland creates its socket there; as root we make sure any user may.
    mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix
    work=$(mktemp -d "${TMPDIR:-/tmp}/restova-wayland.XXXXXX")
    chown 65534:65534 "$work"
    # The command's outputs (screenshots, logs) go where the caller can read them.
    [[ -n ${RESTOVA_WAYLAND_OUTPUT:-} ]] && mkdir -p "$RESTOVA_WAYLAND_OUTPUT" &&
        chown 65534:65534 "$RESTOVA_WAYLAND_OUTPUT"
    keep=(PATH LANG LC_ALL LANGUAGE RESTOVA_WAYLAND_OUTPUT RESTOVA_MEDIA_DIR QT_DEBUG_PLUGINS TERM
          GTEST_FILTER GTEST_COLOR)
    environment=(RESTOVA_WAYLAND_INNER=1 "RESTOVA_WAYLAND_WORK=$work" "HOME=$work/home")
    for name in "${keep[@]}"; do
        [[ -n ${!name+x} ]] && environment+=("$name=${!name}")
    done
    args=(--compositor "$compositor")
    [[ $scale2 == 1 ]] && args+=(--scale2)
    [[ $tray == 1 ]] && args+=(--tray)
    setpriv --reuid=65534 --regid=65534 --clear-groups --reset-env \
        env -i "${environment[@]}" "$0" "${args[@]}" -- "$@"
    status=$?
    # GNOME's document portal may leave its file system mounted in the home for a moment (root
    # cannot even look into another user's FUSE mount, so just try to let it go).
    for _ in $(seq 20); do
        umount -l "$work/home/.cache/doc" 2>/dev/null
        rm -rf "$work" 2>/dev/null && break
        sleep 0.2
    done
    exit "$status"
fi

work=${RESTOVA_WAYLAND_WORK:-}
if [[ -z $work ]]; then
    work=$(mktemp -d "${TMPDIR:-/tmp}/restova-wayland.XXXXXX")
    export RESTOVA_WAYLAND_WORK=$work
    trap 'rm -rf "$work"' EXIT
fi
export HOME=$work/home
mkdir -p "$HOME"
# Its own session bus, so parallel sessions and the host's bus never meet.
# The bus's own chatter (every service it starts) goes to a log; the command keeps our stderr (fd 3).
if [[ -z ${RESTOVA_WAYLAND_BUS:-} ]]; then
    exec 3>&2
    RESTOVA_WAYLAND_BUS=1 exec dbus-run-session -- "$0" --compositor "$compositor" \
        $([[ $scale2 == 1 ]] && echo --scale2) $([[ $tray == 1 ]] && echo --tray) -- "$@" 2>"$work/session-bus.log"
fi
exec 2>&3 3>&-

mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
unset DISPLAY WAYLAND_DISPLAY
export RESTOVA_COMPOSITOR=$compositor RESTOVA_WAYLAND_SCALE2=$scale2 RESTOVA_WAYLAND_TRAY=$tray
socket=wayland-restova

# Each session process leads a process group of its own, so its children (XWayland, swaybar) go with it.
pids=()
main_pid=
cleanup() {
    local i
    # Each one shuts down its own children first (sway its XWayland); then what is left of the group.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill -TERM "${pids[i]}" 2>/dev/null
        for _ in $(seq 30); do
            kill -0 "${pids[i]}" 2>/dev/null || break
            sleep 0.1
        done
        kill -TERM -- "-${pids[i]}" 2>/dev/null
    done
    sleep 0.2
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill -KILL -- "-${pids[i]}" 2>/dev/null
        wait "${pids[i]}" 2>/dev/null
    done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
    echo "with-wayland: $*" >&2
    tail -n 15 "$work/compositor.log" >&2 2>/dev/null
    exit 2
}

# Waits up to $1 tenths of a second for a command to succeed.
wait_for() {
    local tenths=$1
    shift
    for ((t = 0; t < tenths; t++)); do
        "$@" >/dev/null 2>&1 && return 0
        kill -0 "$main_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

now_ms() { date +%s%3N; }
started=$(now_ms)

case "$compositor" in
    sway)
        command -v sway >/dev/null || fail "needs sway (apt-get install sway grim xwayland)"
        {
            echo "xwayland force"
            echo "default_border none"
            echo "focus_follows_mouse no"
            echo "output HEADLESS-1 resolution 1280x720 position 0 0"
            if [[ $scale2 == 1 ]]; then
                echo "output HEADLESS-2 resolution 2560x1440 position 1280 0 scale 2"
            else
                echo "output HEADLESS-2 resolution 1280x720 position 1280 0"
            fi
            echo "output * background #2e5d8a solid_color"
            # The command learns the XWayland display from sway's own environment.
            echo "exec echo \$DISPLAY > $work/display"
            if [[ $tray == 1 ]]; then
                printf 'bar {\n    position top\n    tray_output *\n}\n'
            fi
        } >"$work/sway.conf"
        WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS=2 WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
            setsid sway -c "$work/sway.conf" >"$work/compositor.log" 2>&1 &
        main_pid=$!
        pids+=($!)
        export SWAYSOCK=
        wait_for 100 test -s "$work/display" || fail "sway did not start"
        export WAYLAND_DISPLAY=$(sed -n 's/.*Running compositor on wayland display .\([^ ]*\)./\1/p' \
            "$work/compositor.log" | head -n1)
        [[ -n $WAYLAND_DISPLAY ]] || WAYLAND_DISPLAY=wayland-1
        export SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock 2>/dev/null | head -n1)
        wait_for 50 swaymsg -t get_outputs || fail "sway does not answer"
        [[ $(swaymsg -t get_outputs | grep -c '"name": "HEADLESS') == 2 ]] || swaymsg create_output >/dev/null
        ;;
    kwin)
        command -v kwin_wayland >/dev/null || fail "needs kwin_wayland (apt-get install kwin-wayland)"
        # The packaged binary has a file capability that an unprivileged user cannot take on; a
        # copy has none. It must keep its name: its platform plugin checks it.
        mkdir -p "$work/kwin"
        cp "$(command -v kwin_wayland)" "$work/kwin/kwin_wayland"
        scale=()
        [[ $scale2 == 1 ]] && scale=(--scale 2)
        export KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 KWIN_WAYLAND_NO_PERMISSION_CHECKS=1
        # The program it starts once XWayland is up tells us the display.
        printf '#!/bin/sh\necho "$DISPLAY" > %s/display\n' "$work" >"$work/kwin/report-display"
        chmod +x "$work/kwin/report-display"
        setsid "$work/kwin/kwin_wayland" --virtual --xwayland --socket "$socket" --width 1280 --height 720 \
            --output-count 2 "${scale[@]}" --no-lockscreen --no-global-shortcuts \
            "$work/kwin/report-display" >"$work/compositor.log" 2>&1 &
        main_pid=$!
        pids+=($!)
        export WAYLAND_DISPLAY=$socket
        wait_for 200 test -s "$work/display" || fail "kwin_wayland did not start"
        # KWin 6 draws its virtual outputs in software where there is no GPU, and then offers no
        # screenshots. Nested in an X server of our own, its outputs are that server's windows.
        if ! gdbus introspect --session --dest org.kde.KWin --object-path /org/kde/KWin/ScreenShot2 \
            2>/dev/null | grep -q CaptureArea; then
            kill -TERM "$main_pid"
            wait "$main_pid" 2>/dev/null
            rm -f "$work/display"
            pids=()
            for nested in $(seq 90 120); do [[ -e /tmp/.X11-unix/X$nested ]] || break; done
            setsid Xvfb ":$nested" -screen 0 2560x720x24 -nolisten tcp >"$work/nested-x.log" 2>&1 &
            pids+=($!)
            main_pid=$!
            wait_for 100 xdpyinfo -display ":$nested" || fail "no X server to nest KWin in"
            WAYLAND_DISPLAY= setsid "$work/kwin/kwin_wayland" --x11-display ":$nested" --xwayland \
                --socket "$socket" --width 1280 --height 720 --output-count 2 "${scale[@]}" --no-lockscreen \
                --no-global-shortcuts "$work/kwin/report-display" >"$work/compositor.log" 2>&1 &
            main_pid=$!
            pids+=($!)
            wait_for 200 test -s "$work/display" || fail "kwin_wayland did not start nested"
            # One window per output, in the order of the outputs; side by side, as the outputs are.
            outputs=$(xwininfo -display ":$nested" -root -children | awk '/KDE Wayland Compositor/ { print $1 }' | sort)
            [[ $(wc -w <<<"$outputs") == 2 ]] || fail "nested KWin shows $(wc -w <<<"$outputs") outputs"
            DISPLAY=":$nested" xdotool windowmove "$(sed -n 2p <<<"$outputs")" 1280 0
            export RESTOVA_KWIN_NESTED=":$nested" RESTOVA_KWIN_OUTPUT_WINDOWS="$(tr '\n' ' ' <<<"$outputs")"
            echo "with-wayland: KWin offers no screenshots on its virtual outputs; nested in Xvfb :$nested" >&2
        fi
        ;;
    gnome)
        command -v gnome-shell >/dev/null || fail "needs gnome-shell (apt-get install mutter gnome-shell)"
        # A stand-in system bus: the shell wants one, and a container has none.
        setsid dbus-daemon --session --address="unix:path=$XDG_RUNTIME_DIR/sysbus" --nofork --nopidfile \
            >"$work/sysbus.log" 2>&1 &
        main_pid=$!
        pids+=($!)
        export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/sysbus
        wait_for 50 test -S "$XDG_RUNTIME_DIR/sysbus" || fail "no stand-in system bus"
        # No banners: the shell's "… is ready" notices for windows it did not focus would cover the
        # windows the legs look at.
        GSETTINGS_BACKEND=keyfile gsettings set org.gnome.desktop.notifications show-banners false ||
            fail "could not turn the notification banners off"
        if [[ $tray == 1 ]]; then
            rm -f "$XDG_RUNTIME_DIR/gnome-shell-disable-extensions"
            GSETTINGS_BACKEND=keyfile gsettings set org.gnome.shell enabled-extensions \
                "['ubuntu-appindicators@ubuntu.com']" || fail "could not enable the AppIndicator extension"
        fi
        GSETTINGS_BACKEND=keyfile setsid gnome-shell --headless --wayland --virtual-monitor 1280x720 \
            --virtual-monitor "$([[ $scale2 == 1 ]] && echo 2560x1440 || echo 1280x720)" \
            --wayland-display="$socket" --sm-disable --unsafe-mode >"$work/compositor.log" 2>&1 &
        main_pid=$!
        pids+=($!)
        export WAYLAND_DISPLAY=$socket
        wait_for 200 grep -q 'Using public X11 display' "$work/compositor.log" || fail "gnome-shell did not start"
        sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$work/compositor.log" | head -n1 >"$work/display"
        # Mutter guards its XWayland with a cookie of its own.
        export XAUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -n1)
        shell_eval() {
            gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
                --method org.gnome.Shell.Eval "$1"
        }
        wait_for 100 shell_eval 1 || fail "gnome-shell does not answer on the bus"
        ;;
    *) fail "unknown compositor $compositor" ;;
esac

export DISPLAY=$(head -n1 "$work/display")
[[ $DISPLAY == :* ]] || fail "no XWayland display reported"
wait_for 100 xdpyinfo || fail "XWayland $DISPLAY does not answer"

if [[ $compositor == gnome ]]; then
    # The shell starts in the Overview and opens it once more a moment later, later still on a loaded
    # machine; it covers everything. Closed means closed for two seconds in a row.
    wait_for 100 test -S "$XDG_RUNTIME_DIR/$socket"
    hidden_since=
    for _ in $(seq 100); do
        if shell_eval 'Main.overview.hide(); Main.overview.visible' | grep -q "'false'"; then
            hidden_since=${hidden_since:-$(now_ms)}
            [[ $(($(now_ms) - started)) -gt 3500 && $(($(now_ms) - hidden_since)) -gt 2000 ]] && break
        else
            hidden_since=
        fi
        sleep 0.25
    done
    shell_eval 'Main.overview.visible' | grep -q "'false'" || fail "the Overview does not close"
fi
export RESTOVA_BRINGUP_MS=$(($(now_ms) - started))
echo "with-wayland: $compositor up in $RESTOVA_BRINGUP_MS ms (WAYLAND_DISPLAY=$WAYLAND_DISPLAY DISPLAY=$DISPLAY)" >&2

for pid in "${pids[@]}"; do
    kill -0 "$pid" 2>/dev/null || fail "a session process ended early"
done

"$@"
status=$?
exit "$status"
