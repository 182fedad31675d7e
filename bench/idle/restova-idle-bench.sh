#!/bin/bash
# Idle cost of a running Restova with its tray icon on a real tray host, on a desktop of its own:
# Xvfb + openbox + picom + trayer (XEmbed) in a private D-Bus session, a fresh HOME per run.
# Prints, per run and as the median of the runs: start until the icon is embedded in trayer,
# idle RSS (and PSS), idle CPU % of one core and wakeups a second over the idle window, the
# session-bus messages Restova sent a minute, how many FFmpeg libraries are mapped, and the
# machine's load average (a loaded machine stretches the start; icon_cpu_s is Restova's own CPU).
# With --floor, each run also measures restova-tray-floor (a Qt program that only shows a tray
# icon with a menu and ticks every second) just before Restova, on a desktop of its own: what Qt
# itself costs on this machine today, the floor under Restova's figures.
# With --held, a water reminder falls due at start under a focused full-screen window
# (restova-held-desk): Restova holds it the whole time, its presence sources polled every second.
#
#   restova-idle-bench.sh [--program build/restova] [--runs 3] [--seconds 60] [--floor [PATH]] [--held]
#
# Needs: Xvfb openbox picom trayer x11-utils dbus-daemon (dbus-monitor, dbus-run-session).
set -u

program=build/restova
runs=3
seconds=60
while [[ $# -gt 0 ]]; do
    case "$1" in
        --program) program="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        --floor)
            floor=default
            [[ $# -gt 1 && $2 != --* ]] && { floor="$2"; shift; }
            shift ;;
        --held) held=1; shift ;;
        --inside) inside=1; shift ;;
        *) echo "usage: $0 [--program PATH] [--runs N] [--seconds S] [--floor [PATH]] [--held]" >&2; exit 2 ;;
    esac
done
program=$(readlink -f "$program")
[[ -x $program ]] || { echo "no program at $program (build first)" >&2; exit 2; }
if [[ ${floor:-} == default ]]; then floor="$(dirname "$program")/bench/idle/restova-tray-floor"; fi
if [[ -n ${floor:-} ]]; then
    floor=$(readlink -f "$floor")
    [[ -x $floor ]] || { echo "no floor program at $floor (build the benchmarks first)" >&2; exit 2; }
fi

# Each run gets its own private session bus, so no watcher and no other client is on it.
if [[ -z ${inside:-} ]]; then
    programs=(${floor:+"$floor"} "$program")
    declare -A results
    for measured in "${programs[@]}"; do results[$measured]=$(mktemp); done
    log=$(mktemp)
    for ((run = 1; run <= runs; run++)); do
        for measured in "${programs[@]}"; do
            dbus-run-session -- "$0" --inside --program "$measured" --seconds "$seconds" ${held:+--held} \
                >>"${results[$measured]}" 2>"$log" || { cat "$log" >&2; exit 1; }
        done
    done
    format='%-6s %8s %12s %8s %8s %8s %10s %8s %6s %6s\n'
    median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
    for measured in "${programs[@]}"; do
        echo "$(basename "$measured"):"
        printf "$format" run icon_s icon_cpu_s rss_MiB pss_MiB cpu_% wakeups/s bus/min libav load
        awk -v f="$format" '{ printf f, NR, $1, $2, $3, $4, $5, $6, $7, $8, $9 }' "${results[$measured]}"
        line="median"
        for column in 1 2 3 4 5 6 7 8 9; do
            line+=" $(awk -v c=$column '{ print $c }' "${results[$measured]}" | median)"
        done
        awk -v f="$format" '{ printf f, $1, $2, $3, $4, $5, $6, $7, $8, $9, $10 }' <<<"$line"
        rm -f "${results[$measured]}"
    done
    echo "goals for restova: icon <= 0.12 s, RSS <= 33 MiB, CPU <= 0.035 %, <= 2 bus messages a minute"
    rm -f "$log"
    exit 0
fi

. "$(dirname "$0")/fresh-desktop.sh"
picom --backend xrender --no-fading-openclose >/dev/null 2>&1 &
pids+=($!)
trayer --edge top --align right --widthtype pixel --width 120 --height 28 --SetDockType true \
    --transparent false >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 &&
        xwininfo -root -tree 2>/dev/null | grep -q '"panel"' && break
    sleep 0.05
done
panel=$(xwininfo -root -tree | awk '/"panel"/ { print $1; exit }')
[[ -n $panel ]] || fail "trayer did not start"
if [[ -n ${held:-} ]]; then
    "$(dirname "$program")/bench/idle/restova-held-desk" 2 >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        active=$(xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | awk '{ print $NF }')
        [[ -n $active && $active != 0x0 ]] && xprop -id "$active" _NET_WM_STATE 2>/dev/null | grep -q FULLSCREEN && break
        sleep 0.05
    done
fi
sleep 1 # let the desktop settle before the clock starts

cpu_ns() { cat /proc/"$restova"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { print s + 0 }'; }
start=$(date +%s.%N)
"$program" >"$work/restova.log" 2>&1 &
restova=$!
pids+=($restova)
# The icon is embedded once trayer's panel has a child window of Restova's.
icon=""
deadline=$((SECONDS + 15))
while ((SECONDS < deadline)); do
    if xwininfo -tree -id "$panel" 2>/dev/null | grep -qi 'restova'; then
        icon=$(awk -v now="$(date +%s.%N)" -v start="$start" 'BEGIN { printf "%.3f", now - start }')
        # Restova's own CPU time until then, which the machine's load does not stretch.
        icon_cpu=$(awk -v ns="$(cpu_ns)" 'BEGIN { printf "%.3f", ns / 1e9 }')
        break
    fi
    kill -0 "$restova" 2>/dev/null || break
done
[[ -n $icon ]] || { icon="none"; icon_cpu="none"; }

sleep 5 # start-up work (settings, first ticks) is over

switches() {
    cat /proc/"$restova"/task/*/status 2>/dev/null |
        awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { s += $2 } END { print s + 0 }'
}
names=$(busctl --address="$DBUS_SESSION_BUS_ADDRESS" list --no-legend 2>/dev/null |
    awk -v pid="$restova" '$2 == pid && $1 ~ /^:/ { print $1 }')
dbus-monitor --session --profile >"$work/bus.log" 2>/dev/null &
monitor=$!
pids+=($monitor)
sleep 0.5
cpu_before=$(cpu_ns)
switches_before=$(switches)
sleep "$seconds"
cpu_after=$(cpu_ns)
switches_after=$(switches)
kill "$monitor" 2>/dev/null
kill -0 "$restova" 2>/dev/null || fail "restova ended: $(tail -3 "$work/restova.log")"
if [[ -n ${held:-} ]]; then
    grep -q '^Restova held reminders: full-screen window' "$work/restova.log" || fail "nothing was held"
    grep -q '^Restova showed ' "$work/restova.log" && fail "the held reminder was shown"
fi

rss=$(awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' /proc/"$restova"/status)
pss=$(awk '/^Pss:/ { printf "%.1f", $2 / 1024 }' /proc/"$restova"/smaps_rollup)
cpu=$(awk -v a="$cpu_before" -v b="$cpu_after" -v s="$seconds" 'BEGIN { printf "%.4f", (b - a) / (s * 1e7) }')
wakeups=$(awk -v a="$switches_before" -v b="$switches_after" -v s="$seconds" 'BEGIN { printf "%.2f", (b - a) / s }')
messages=0
for name in $names; do
    messages=$((messages + $(awk -v n="$name" '$4 == n' "$work/bus.log" | wc -l)))
done
messages=$(awk -v m="$messages" -v s="$seconds" 'BEGIN { printf "%.1f", m * 60 / s }')
libav=$(grep -c 'libav' /proc/"$restova"/maps)
echo "$icon $icon_cpu $rss $pss $cpu $wakeups $messages $libav $(cut -d' ' -f1 /proc/loadavg)"
