#!/bin/bash
# Runs a command inside the session a test asks for, on free displays and sockets of its own, and stops it
# again; the exit status is the command's. A session is a stack of layers, outermost first; each layer runs
# the ones after it and the last runs the command:
#
#   session.sh LAYER [LAYER OPTIONS] [LAYER ...] [--] command [args...]
#
#   --bus            a private session bus with the tests' configuration (session-bus.conf: no desktop portal
#                    unless the test offers one)
#   --bare-bus       a session bus with nothing on it and nothing to start (bare-session.conf), no display
#   --x11 [--no-compositor | --compositor xcompmgr|picom] [--no-tray]
#                    Xorg's dummy driver with two monitors (1920x1080 at 0,0, 1280x1024 at 1920,0), a solid root
#                    colour, openbox, a compositing manager (xcompmgr unless told) and trayer (--no-tray leaves the
#                    tray to the command). Exports DISPLAY, XDG_RUNTIME_DIR, RESTOVA_DESKTOP_BACKGROUND (#rrggbb),
#                    RESTOVA_DESKTOP_XSERVER_PID and RESTOVA_DESKTOP_COMPOSITOR_PID (empty without one).
#   --wayland sway|kwin|gnome [--scale2] [--tray]
#                    a headless compositor with two 1280x720 outputs side by side and XWayland, as nobody when
#                    run as root, with a private 0700 XDG_RUNTIME_DIR, in its own dbus-run-session. --scale2: the
#                    second output at scale 2 (both on KWin); --tray: swaybar with tray_output *, or GNOME's
#                    AppIndicator extension. The command sees WAYLAND_DISPLAY, DISPLAY (XWayland), HOME,
#                    RESTOVA_COMPOSITOR, RESTOVA_WAYLAND_SCALE2, RESTOVA_WAYLAND_TRAY, RESTOVA_BRINGUP_MS and, where
#                    KWin 6 without a GPU runs nested in an Xvfb of ours for its screenshots, RESTOVA_KWIN_NESTED
#                    and RESTOVA_KWIN_OUTPUT_WINDOWS.
#   --gnome-session  on the current bus (put --bus first): a stand-in system bus, gnome-session with no
#                    components and gnome-shell --headless with one virtual monitor (MUTTER_DEBUG_RESET_IDLETIME=1);
#                    exports WAYLAND_DISPLAY, DISPLAY and XAUTHORITY (XWayland), HOME and XDG_RUNTIME_DIR.
#   --idle-compositor sway|kwin
#                    on the current bus: sway 1.7 (org_kde_kwin_idle) or KWin --virtual (ext_idle_notifier_v1)
#                    beside the command; exports RESTOVA_TEST_WAYLAND_SOCKET and leaves WAYLAND_DISPLAY unset.
#   --layer-sway     a headless sway with two outputs, the first at scale 2, no XWayland, as nobody when run as
#                    root; exports WAYLAND_DISPLAY and SWAYSOCK.
#   --accessibility  on the current bus: the AT-SPI bus, as a screen reader finds it, and Qt's bridge on.
#
# Needs: dbus; --x11: xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils x11-utils hsetroot openbox
# xcompmgr|picom trayer; --wayland: sway grim xwayland, kwin-wayland, mutter gnome-shell
# gnome-shell-extension-appindicator, util-linux (setpriv); --gnome-session: gnome-session dconf-service;
# --accessibility: at-spi2-core.
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
self="$here/$(basename "${BASH_SOURCE[0]}")"
layers='--bus|--bare-bus|--x11|--wayland|--gnome-session|--idle-compositor|--layer-sway|--accessibility'

usage() {
    echo "usage: $0 LAYER [LAYER OPTIONS] [LAYER ...] [--] command [args...]; layers: ${layers//|/ }" >&2
    exit 2
}

# Runs what follows a layer: the next layers, or the command.
run_rest() {
    if [[ $# -gt 0 && $1 =~ ^($layers)$ ]]; then
        "$self" "$@"
    else
        [[ ${1:-} == -- ]] && shift
        [[ $# -gt 0 ]] || usage
        "$@"
    fi
}

# The processes a layer started, stopped in reverse order when it ends.
pids=()
stop_all() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null
    done
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        wait "${pids[i]}" 2>/dev/null
    done
}

# A 0700 work folder of the layer's own, removed with what it started.
make_work() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/restova-$1.XXXXXX")
    trap 'stop_all; rm -rf "$work"' EXIT
    trap 'exit 130' INT TERM
}

layer_bus() {
    exec dbus-run-session --config-file="$here/session-bus.conf" -- "$self" --run-rest "$@"
}

layer_bare_bus() {
    exec dbus-run-session --config-file="$here/bare-session.conf" -- env -u DISPLAY -u WAYLAND_DISPLAY \
        "$self" --run-rest "$@"
}

layer_accessibility() {
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    pids+=($!)
    trap stop_all EXIT
    for _ in $(seq 100); do
        dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
            >/dev/null 2>&1 && break
        sleep 0.1
    done
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 || {
        echo "session: the AT-SPI bus did not start" >&2
        exit 2
    }
    export QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
    run_rest "$@"
    exit
}

layer_x11() {
    local compositor=xcompmgr tray=trayer pid
    while [[ $# -gt 0 ]]; do
        case "$1" in
            --no-compositor) compositor=none; shift ;;
            --compositor) compositor="$2"; shift 2 ;;
            --no-tray) tray=none; shift ;;
            *) break ;;
        esac
    done
    local xorg=/usr/lib/xorg/Xorg
    if [[ ! -x $xorg || ! -e /usr/lib/xorg/modules/drivers/dummy_drv.so ]]; then
        echo "session: --x11 needs Xorg and its dummy driver (xserver-xorg-core, xserver-xorg-video-dummy)" >&2
        exit 2
    fi
    make_work desktop
    fail() {
        echo "session: $*" >&2
        [[ -f $work/xorg.log ]] && grep -E '\(EE\)' "$work/xorg.log" | grep -v -e dbus -e mouse >&2
        exit 2
    }
    mkdir -p "$work/conf.d"
    # -displayfd: the server picks a free display itself, so parallel runs never collide.
    "$xorg" -displayfd 3 -config "$here/xorg-dummy.conf" -configdir "$work/conf.d" -logfile "$work/xorg.log" \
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
    run_rest "$@"
    exit
}

layer_wayland() {
    local compositor=${1:-} scale2=0 tray=0
    [[ -n $compositor ]] && shift
    while [[ $# -gt 0 ]]; do
        case "$1" in
            --scale2) scale2=1; shift ;;
            --tray) tray=1; shift ;;
            *) break ;;
        esac
    done
    [[ -n $compositor && $# -gt 0 ]] || usage
    local again=(--wayland "$compositor")
    [[ $scale2 == 1 ]] && again+=(--scale2)
    [[ $tray == 1 ]] && again+=(--tray)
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
        local keep=(PATH LANG LC_ALL LANGUAGE RESTOVA_WAYLAND_OUTPUT RESTOVA_MEDIA_DIR QT_DEBUG_PLUGINS TERM
                    GTEST_FILTER GTEST_COLOR)
        local environment=(RESTOVA_WAYLAND_INNER=1 "RESTOVA_WAYLAND_WORK=$work" "HOME=$work/home") name status
        for name in "${keep[@]}"; do
            [[ -n ${!name+x} ]] && environment+=("$name=${!name}")
        done
        setpriv --reuid=65534 --regid=65534 --clear-groups --reset-env \
            env -i "${environment[@]}" "$self" "${again[@]}" "$@"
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
        RESTOVA_WAYLAND_BUS=1 exec dbus-run-session -- "$self" "${again[@]}" "$@" 2>"$work/session-bus.log"
    fi
    exec 2>&3 3>&-
    mkdir -m 700 "$work/runtime"
    export XDG_RUNTIME_DIR=$work/runtime
    export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
    unset DISPLAY WAYLAND_DISPLAY
    export RESTOVA_COMPOSITOR=$compositor RESTOVA_WAYLAND_SCALE2=$scale2 RESTOVA_WAYLAND_TRAY=$tray
    local socket=wayland-restova
    # Each session process leads a process group of its own, so its children (XWayland, swaybar) go with it.
    main_pid=
    wayland_cleanup() {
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
    trap wayland_cleanup EXIT
    trap 'exit 130' INT TERM
    fail() {
        echo "session: $*" >&2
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
    local started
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
            local scale=()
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
                local nested outputs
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
                echo "session: KWin offers no screenshots on its virtual outputs; nested in Xvfb :$nested" >&2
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
        local hidden_since=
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
    echo "session: $compositor up in $RESTOVA_BRINGUP_MS ms (WAYLAND_DISPLAY=$WAYLAND_DISPLAY DISPLAY=$DISPLAY)" >&2
    for pid in "${pids[@]}"; do
        kill -0 "$pid" 2>/dev/null || fail "a session process ended early"
    done
    run_rest "$@"
    exit
}

layer_gnome_session() {
    if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
        echo "session: --gnome-session runs on a session bus of its own (put --bus first)" >&2
        exit 2
    fi
    make_work gnome
    chmod 700 "$work"
    export XDG_RUNTIME_DIR=$work/run HOME=$work/home
    export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
    mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/gnome-session/sessions" "$XDG_DATA_HOME"
    chmod 700 "$XDG_RUNTIME_DIR"
    unset DISPLAY WAYLAND_DISPLAY
    # gnome-shell wants a system bus; an empty one of our own is enough.
    sysbus_pid=$(dbus-daemon --session --address="unix:path=$work/sysbus" --fork --print-pid) || exit 2
    trap 'stop_all; kill "$sysbus_pid" 2>/dev/null; rm -rf "$work"' EXIT
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/sysbus
    printf '[GNOME Session]\nName=bare\nRequiredComponents=\n' >"$XDG_CONFIG_HOME/gnome-session/sessions/bare.session"
    # gnome-session 48 dropped its built-in start-up; as a "systemd service" it still serves its SessionManager
    # (and says that no systemd answers).
    local mode=--builtin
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
        echo "session: the GNOME session did not come up" >&2
        tail -n 20 "$work/shell.log" "$work/session.log" >&2
        exit 2
    fi
    export WAYLAND_DISPLAY=restova-gnome
    local display auth
    display=$(grep -o 'Using public X11 display :[0-9]*' "$work/shell.log" | head -1 | grep -o ':[0-9]*')
    [[ -n $display ]] && export DISPLAY=$display
    # XWayland takes only clients that bring Mutter's cookie.
    for auth in "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.*; do
        [[ -f $auth ]] && export XAUTHORITY=$auth
    done
    run_rest "$@"
    exit
}

layer_idle_compositor() {
    local compositor=${1:-}
    [[ -n $compositor ]] && shift
    [[ -n $compositor && $# -gt 0 ]] || usage
    make_work compositor
    export XDG_RUNTIME_DIR=$work/run HOME=$work/home
    mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
    chmod 700 "$XDG_RUNTIME_DIR"
    unset DISPLAY WAYLAND_DISPLAY
    local socket=restova-$compositor found
    # sway refuses to run as root; run the compositor as nobody then (a root client still reaches its socket).
    local as_user=()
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
            pids+=($!)
            ;;
        kwin)
            # The packaged binary carries a file capability that an unprivileged start cannot take up;
            # a copy keeps the name its platform plugin checks.
            mkdir -p "$work/bin"
            cp /usr/bin/kwin_wayland "$work/bin/kwin_wayland"
            chmod 755 "$work" "$work/bin"
            KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 "${as_user[@]}" "$work/bin/kwin_wayland" --virtual --socket "$socket" \
                --width 1280 --height 720 --no-lockscreen --no-global-shortcuts >"$work/compositor.log" 2>&1 &
            pids+=($!)
            ;;
        *)
            echo "session: unknown compositor $compositor" >&2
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
        echo "session: $compositor did not come up" >&2
        tail -n 20 "$work/compositor.log" >&2
        exit 2
    fi
    export RESTOVA_TEST_WAYLAND_SOCKET=$socket
    run_rest "$@"
    exit
}

layer_layer_sway() {
    [[ ${1:-} == -- ]] && shift
    [[ $# -gt 0 ]] || usage
    if [ "$(id -u)" = 0 ]; then
        # sway refuses to run as root: it and the test run as nobody, from copies nobody can reach wherever the
        # build tree lies.
        local copies program status
        copies=$(mktemp -d /tmp/restova-sway-run.XXXXXX)
        cp "$self" "$1" "$copies/"
        chmod 755 "$copies" "$copies"/*
        program="$copies/$(basename "$1")"
        shift
        setpriv --reuid=65534 --regid=65534 --clear-groups "$copies/$(basename "$self")" --layer-sway "$program" "$@"
        status=$?
        rm -rf "$copies"
        exit $status
    fi
    local base socket ipc
    base=$(mktemp -d /tmp/restova-sway.XXXXXX)
    chmod 700 "$base"
    export XDG_RUNTIME_DIR="$base" HOME="$base" XDG_CONFIG_HOME="$base/config"
    unset WAYLAND_DISPLAY DISPLAY SWAYSOCK
    cat > "$base/sway.conf" <<CONF
output HEADLESS-1 resolution 1280x720 position 0 0 scale 2
xwayland disable
CONF
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$base/sway.conf" > "$base/sway.log" 2>&1 &
    pids+=($!)
    work=$base
    trap 'stop_all; rm -rf "$work"' EXIT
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
}

[[ $# -gt 0 ]] || usage
layer=$1
shift
case "$layer" in
    --run-rest) run_rest "$@"; exit ;;
    --bus) layer_bus "$@" ;;
    --bare-bus) layer_bare_bus "$@" ;;
    --x11) layer_x11 "$@" ;;
    --wayland) layer_wayland "$@" ;;
    --gnome-session) layer_gnome_session "$@" ;;
    --idle-compositor) layer_idle_compositor "$@" ;;
    --layer-sway) layer_layer_sway "$@" ;;
    --accessibility) layer_accessibility "$@" ;;
    *) usage ;;
esac
