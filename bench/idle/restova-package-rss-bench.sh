#!/bin/bash
# Idle memory of Restova once a package has arrived, beside the same program with no package, as a new user tries
# it: Xvfb + openbox, no tray, a returning user's settings, a fresh HOME and a private session bus per run.
# Per run and as the median of the runs, Restova's RSS (MiB) and how many FFmpeg libraries it maps:
#   none     idle, past the background pass for playback copies, no package installed
#   pickup   the same process a while after restova-pack install put a package into its library (picked up live)
#   restart  the next start, the package installed while Restova was not running (no playback copy decided yet),
#            past the background pass that decides its copies
# With --before OTHER_PROGRAM the same runs are made for that program too, right after this one's.
# The package is a QuickTime Animation one made here with restova-pack new from a transparent GIF.
#
#   restova-package-rss-bench.sh [--program build/restova] [--before OTHER] [--runs 3] [--settle 25]
#
# Needs: Xvfb openbox ffmpeg dbus-daemon.
set -u

program=build/restova
before=
runs=3
settle=25
while [[ $# -gt 0 ]]; do
    case "$1" in
        --program) program="$2"; shift 2 ;;
        --before) before="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --settle) settle="$2"; shift 2 ;;
        --inside) inside="$2"; shift 2 ;;
        *) echo "usage: $0 [--program PATH] [--before PATH] [--runs N] [--settle S]" >&2; exit 2 ;;
    esac
done
program=$(readlink -f "$program")
[[ -x $program ]] || { echo "no program at $program (build first)" >&2; exit 2; }
pack="$(dirname "$program")/restova-pack"
[[ -x $pack ]] || { echo "no restova-pack beside $program" >&2; exit 2; }

if [[ -z ${inside:-} ]]; then
    programs=("$program")
    [[ -n $before ]] && programs+=("$(readlink -f "$before")")
    work=$(mktemp -d "${TMPDIR:-/tmp}/restova-rss.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    ffmpeg -v error -y -f lavfi -i "color=c=black@0.0:s=320x320:r=15:d=2,format=rgba,geq=r='255':g='128':b='0':a='if(lt(hypot(X-(100+120*T/2),Y-160),50),255,0)',split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse=alpha_threshold=128" \
        -f gif "$work/wave.gif" || { echo "could not make the GIF" >&2; exit 1; }
    "$pack" new "$work/Wave.buddyaction" --intro "$work/wave.gif" --idle "$work/wave.gif" --end last \
        --name-en Wave --name-zh 挥手 >/dev/null || { echo "restova-pack new failed" >&2; exit 1; }
    median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
    format='%-7s %9s %6s %11s %6s %12s %6s\n'
    for measured in "${programs[@]}"; do
        results="$work/$(basename "$(dirname "$measured")").results"
        : >"$results"
        for ((run = 1; run <= runs; run++)); do
            dbus-run-session -- "$0" --inside "$work/Wave.buddyaction" --program "$measured" --settle "$settle" \
                >>"$results" 2>"$work/log" || { cat "$work/log" >&2; exit 1; }
        done
        echo "$measured:"
        printf "$format" run none_MiB libav pickup_MiB libav restart_MiB libav
        awk -v f="$format" '{ printf f, NR, $1, $2, $3, $4, $5, $6 }' "$results"
        line="median"
        for column in 1 2 3 4 5 6; do line+=" $(awk -v c=$column '{ print $c }' "$results" | median)"; done
        awk -v f="$format" '{ printf f, $1, $2, $3, $4, $5, $6, $7 }' <<<"$line"
    done
    echo "goal: pickup and restart within 1 MiB of none"
    exit 0
fi

package="$inside"
. "$(dirname "$0")/fresh-desktop.sh"

# RSS in MiB and the FFmpeg libraries mapped.
measure() {
    local rss libav
    rss=$(awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' /proc/"$1"/status)
    libav=$(grep -cE 'libav(codec|format|util)' /proc/"$1"/maps)
    echo "$rss $libav"
}
start() {
    "$program" >>"$work/restova.log" 2>&1 &
    restova=$!
    pids+=($restova)
}

start
sleep "$settle"
none=$(measure "$restova")
"$(dirname "$program")/restova-pack" install "$package" >/dev/null || fail "restova-pack install failed"
# Noticed within a second, then its copies are decided in the background.
sleep 10
pickup=$(measure "$restova")
kill "$restova"
wait "$restova" 2>/dev/null
rm -rf "$XDG_CACHE_HOME" # as if installed while Restova was not running
start
sleep "$settle"
restart=$(measure "$restova")
echo "$none $pickup $restart"
