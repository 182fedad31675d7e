#!/bin/bash
# The performance goals of a companion on screen, each one line of figures, measured on a desktop of its own:
# Xorg dummy with two monitors, openbox and picom (tests/support/session.sh --x11), the X server's and the
# compositor's CPU beside Restova's.
#   1  staying companion: restova + X server + compositor over the idle loop of each built-in action, two displays,
#      after the floor: the same panels repainting a square of 8x8 and of 230x230 pixels at the same frame rate
#   2  ProRes 4444 at 1080p30 on one display: Restova's CPU and late frames, played from its QuickTime Animation
#      copy (the time to make it and its size), and this build playing the original
#   3  preview from the menu: first frame on each display, panels cold and readied as the Preview submenu opens
#   4  start until the tray icon is up, beside restova-tray-floor (bench/idle/restova-idle-bench.sh, own desktop)
#   5  nobody looking: the real program with a companion on screen while a screen saver on the session bus says
#      the screen is locked, beside the same program with no scene (the floor), CPU and wakeups a second
#   6  a preview handed to the running program (restova --preview-water): first frame on each display
#   7  idle RSS once a package has arrived, beside no package (bench/idle/restova-package-rss-bench.sh, own desktop),
#      and before and after an import through the tray menu and the portal (restova-import-rss-bench)
#   9  away: the real program with a companion on screen after five minutes without input, beside the same program
#      with no scene (the floor); over six minutes a run, so not among the default goals
#   8  goal 1 once on sway headless (tests/support/session.sh --wayland sway, two 1280x720 outputs) on layer surfaces:
#      restova + XWayland + sway over the S seconds from the first frame (the intro included)
# Goal 1 also plays an idle loop that never moves (the water figure's first frame held for six seconds).
# With --before OTHER_BUILD the same cases run for that build too (say, of the previous commit), each right after
# this build's, so that the machine's load falls on both alike. Prints the load average with every case.
#
#   restova-playback-goals.sh [--build build] [--before OTHER_BUILD] [--seconds 60] [--runs 3] [--goals 123456789]
set -u

build=build
before=
seconds=60
runs=3
goals=12345678
while [[ $# -gt 0 ]]; do
    case "$1" in
        --build) build="$2"; shift 2 ;;
        --before) before="$2"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --goals) goals="$2"; shift 2 ;;
        --inside) inside=1; shift ;;
        --inside-sway) inside_sway=1; shift ;;
        *) echo "usage: $0 [--build DIR] [--before DIR] [--seconds S] [--runs N] [--goals 1234]" >&2; exit 2 ;;
    esac
done
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(readlink -f "$build")
builds=("$build")
[[ -n $before ]] && builds+=("$(readlink -f "$before")")
for b in "${builds[@]}"; do
    [[ -x $b/bench/playback/restova_playback_bench ]] || { echo "no benchmark in $b (build it first)" >&2; exit 2; }
done
name() { [[ $1 == "$build" ]] && echo after || echo before; }

# An idle loop that never moves: every frame after the first repeats it.
still="${TMPDIR:-/tmp}/restova-still-idle.mov"
make_still() {
    local media="$build/share/restova/media"
    ffmpeg -v error -y -i "$media/water-idle.mov" -frames:v 1 -f image2pipe -c:v png - |
        ffmpeg -v error -y -f image2pipe -c:v png -i - -filter_complex 'loop=loop=179:size=1,setpts=N/30/TB' \
            -r 30 -c:v qtrle -g 180 -pix_fmt argb "$still"
}

if [[ -n ${inside_sway:-} ]]; then
    sway_pid=$(basename "$SWAYSOCK" | cut -d. -f3)
    xprop -root >/dev/null 2>&1 # sway starts XWayland for its first X client
    sleep 0.5
    export RESTOVA_DESKTOP_COMPOSITOR_PID=$sway_pid
    RESTOVA_DESKTOP_XSERVER_PID=$(pgrep -u "$(id -u)" -x Xwayland | head -n1)
    export RESTOVA_DESKTOP_XSERVER_PID
    for action in water mask fruit stretch still; do
        for b in "${builds[@]}"; do
            if [[ $action == still ]]; then
                args=(--video "$build/share/restova/media/water.mov" --idle "$still")
            else
                args=(--builtin "$action")
            fi
            echo "goal 8 sway $action $(name "$b"), load $(cut -d' ' -f1 /proc/loadavg):"
            "$b/bench/playback/restova_playback_bench" "${args[@]}" --screens 2 --seconds "$seconds" --surface layer \
                2>/dev/null | grep -E 'desktop CPU|frames' | sed 's/^/    /'
        done
    done
    exit 0
fi

if [[ -z ${inside:-} ]]; then
    if [[ $goals == *[123569]* ]]; then
        "$root/tests/support/session.sh" --x11 --compositor picom "$0" --inside --build "$build" \
            ${before:+--before "$before"} --seconds "$seconds" --runs "$runs" --goals "$goals" || exit 1
    fi
    if [[ $goals == *4* ]]; then
        for b in "${builds[@]}"; do
            [[ -x $b/restova ]] || continue
            echo "goal 4 $(name "$b"): start until the tray icon is up (median of $runs runs, icon_s), floor first"
            "$root/bench/idle/restova-idle-bench.sh" --program "$b/restova" --floor "$build/bench/idle/restova-tray-floor" \
                --runs "$runs" --seconds 10 | grep -E '^(restova|median|run|[0-9])'
        done
    fi
    if [[ $goals == *8* ]]; then
        make_still
        "$root/tests/support/session.sh" --wayland sway -- "$here/$(basename "$0")" --inside-sway --build "$build" \
            ${before:+--before "$before"} --seconds "$seconds" 2>/dev/null | grep -E '^(goal|    )'
    fi
    if [[ $goals == *7* && -x $build/restova ]]; then
        echo "goal 7: idle RSS once a package has arrived (MiB, median of $runs runs)"
        "$root/bench/idle/restova-package-rss-bench.sh" --program "$build/restova" --runs "$runs" \
            ${before:+--before "$before/restova"} | sed 's/^/    /'
        if [[ -x $build/bench/idle/restova-import-rss-bench ]]; then
            for ((i = 1; i <= runs; i++)); do
                echo "goal 7 import through the tray menu and the portal, run $i:"
                "$root/tests/support/session.sh" --bus --x11 --no-tray "$build/bench/idle/restova-import-rss-bench" \
                    --program "$build/restova" 2>/dev/null | sed 's/^/    /'
            done
        fi
    fi
    exit 0
fi

# Runs one case for every build, this build first; prints the named lines of each.
run() {
    local label="$1" pattern="$2"
    shift 2
    for b in "${builds[@]}"; do
        echo "$label $(name "$b"), load $(cut -d' ' -f1 /proc/loadavg):"
        "$b/bench/playback/restova_playback_bench" "$@" 2>/dev/null | grep -E "$pattern" | sed 's/^/    /'
    done
}

if [[ $goals == *1* ]]; then
    # The floor under goal 1: the same panels repainting an 8x8 square, and a square as large as what the idle
    # loops repaint, at their frame rate; nothing that repaints at that rate on both displays costs less.
    for side in 8 230; do
        echo "goal 1 floor ${side}x${side} $(name "$build"), load $(cut -d' ' -f1 /proc/loadavg):"
        "$build/bench/playback/restova-repaint-floor" --screens 2 --seconds "$seconds" --size "$side" 2>/dev/null |
            grep -E 'floor CPU|frames' | sed 's/^/    /'
    done
    # An idle loop that never moves too (goal <= 0.1 % of a core); every case once per run, for the medians.
    make_still
    for ((r = 1; r <= runs; r++)); do
        for action in water mask fruit stretch; do
            run "goal 1 $action, run $r," 'desktop CPU|frames|repainted|peak RSS' --builtin "$action" --screens 2 \
                --seconds "$seconds" --window idle
        done
        run "goal 1 still, run $r," 'desktop CPU|frames|repainted|peak RSS' \
            --video "$build/share/restova/media/water.mov" --idle "$still" --screens 2 --seconds "$seconds" --window idle
    done
fi
if [[ $goals == *2* ]]; then
    run "goal 2 prores" 'playback copy|playback CPU|frames|skipped|converted|peak RSS' --codec prores --screens 1 \
        --seconds 10
    echo "goal 2 prores, original $(name "$build"), load $(cut -d' ' -f1 /proc/loadavg):"
    "$build/bench/playback/restova_playback_bench" --codec prores --screens 1 --seconds 10 --copy none 2>/dev/null |
        grep -E 'playback CPU|frames|skipped|converted|peak RSS' | sed 's/^/    /'
fi
# The real program, each run with a fresh HOME and a session bus of its own.
scene() {
    local b="$1"
    shift
    local home
    home=$(mktemp -d "${TMPDIR:-/tmp}/restova-goals-home.XXXXXX")
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
        dbus-run-session -- "$build/bench/playback/restova-scene-bench" --program "$b/restova" "$@" 2>/dev/null |
        grep -E '^(locked|away|no scene|preview)' | sed 's/^/    /'
    rm -rf "$home"
}
# Nobody looking (locked for goal 5, away for goal 9), each run beside the same program with no scene.
nobody_looking() {
    local goal="$1" case="$2"
    for ((i = 1; i <= runs; i++)); do
        for b in "${builds[@]}"; do
            echo "goal $goal $(name "$b"), run $i, load $(cut -d' ' -f1 /proc/loadavg) (goal: $case <= 0.05 % and <= 2 wakeups/s):"
            scene "$b" --case idle --seconds "$seconds"
            scene "$b" --case "$case" --seconds "$seconds"
        done
    done
}
[[ $goals == *5* ]] && nobody_looking 5 locked
[[ $goals == *9* ]] && nobody_looking 9 away
if [[ $goals == *6* ]]; then
    for ((i = 1; i <= runs; i++)); do
        for b in "${builds[@]}"; do
            echo "goal 6 $(name "$b"), run $i, load $(cut -d' ' -f1 /proc/loadavg) (goal: <= 40 ms on each display):"
            scene "$b" --case preview
        done
    done
    # The floor: how soon these panels' repaint reaches the root window. The water intro's first frame is
    # wholly transparent, so the figure first shows with its second, 1/30 s in; read the figures against both.
    echo "goal 6 floor, load $(cut -d' ' -f1 /proc/loadavg):"
    "$build/bench/playback/restova-repaint-floor" --screens 2 --latency 15 --size 190 2>/dev/null |
        grep -E 'floor latency' | sed 's/^/    /'
fi
if [[ $goals == *3* ]]; then
    for ((i = 1; i <= runs; i++)); do
        run "goal 3 cold, run $i" 'first frame' --builtin water --screens 2 --seconds 2 --lead 0
        run "goal 3 readied 0.3 s ahead, run $i" 'first frame' --builtin water --screens 2 --seconds 2 --lead 0.3
    done
fi
