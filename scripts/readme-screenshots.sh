#!/usr/bin/env bash
# Makes the README's screenshots from the real program: on the X11 desktop of tests/support/session.sh (Xorg's
# dummy driver cut down to one 1920x1080 display, openbox, picom, trayer, a private session bus), in a fresh
# HOME with two plans switched on and a week of history, it photographs the water companion over two xterms, the
# tray menu, the plan editor and its History tab, and writes them as PNGs under docs/ (cropped, quantized by
# pngquant so each stays under 200 KB). Same windows, places and crops on every run.
#   scripts/readme-screenshots.sh [BUILD_DIR] [--only companion|menu|plan-editor|history]...
# BUILD_DIR: build/ (its restova is run, never built here). --only makes just those pictures, say after the
# companion's art changed. Needs the packages of scripts/packages-test.txt (xterm, pngquant, sqlite3 among them).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
all_shots=(companion menu plan-editor history)

fail() { echo "readme-screenshots: $*" >&2; exit 1; }

if [[ ${1:-} != --inside ]]; then
    build="$ROOT/build"
    shots=()
    while [[ $# -gt 0 ]]; do
        case "$1" in
            --only) [[ " ${all_shots[*]} " == *" ${2:-} "* ]] || fail "--only takes one of: ${all_shots[*]}"
                    shots+=("$2"); shift 2 ;;
            -*) fail "usage: $0 [BUILD_DIR] [--only companion|menu|plan-editor|history]..." ;;
            *) build="$1"; shift ;;
        esac
    done
    [[ ${#shots[@]} -gt 0 ]] || shots=("${all_shots[@]}")
    [[ -d $build ]] || fail "no build folder $build"
    build="$(cd "$build" && pwd)"
    [[ -x $build/restova ]] || fail "no program at $build/restova (build first)"
    for tool in Xorg openbox picom trayer xterm xdotool xwininfo xprop xrandr hsetroot import convert pngquant sqlite3 \
        dbus-run-session; do
        command -v "$tool" >/dev/null || [[ -x /usr/lib/xorg/$tool ]] || fail "$tool is not installed (scripts/packages-test.txt)"
    done
    started=$(date +%s.%N)
    # No tray from the session: trayer is started once the second display is gone, so it sits on the first.
    "$ROOT/tests/support/session.sh" --bus --x11 --compositor picom --no-tray -- \
        "$0" --inside "$build" "${shots[@]}"
    awk -v s="$started" -v e="$(date +%s.%N)" 'BEGIN { printf "readme-screenshots: done in %.1f s\n", e - s }'
    exit 0
fi

# Inside the session from here on.
build="$2"
shift 2
shots=("$@")
wants() { [[ " ${shots[*]} " == *" $1 "* ]]; }
docs="$ROOT/docs"

work="$(mktemp -d "${TMPDIR:-/tmp}/restova-readme-shots.XXXXXX")"
pids=()
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do wait "${pids[i]}" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits up to $1 tenths of a second for a command to succeed.
wait_for() {
    local tenths=$1
    shift
    for ((t = 0; t < tenths; t++)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# One display, as a README shows: the session's second monitor off and the screen cut to the first.
xrandr --output DUMMY1 --off --output DUMMY0 --mode 1920x1080 --pos 0x0 --primary
xrandr --fb 1920x1080
hsetroot -solid "$RESTOVA_DESKTOP_BACKGROUND" >/dev/null 2>&1

# A fresh HOME and XDG folders of the run's own, in English.
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_STATE_HOME="$HOME/.local/state" \
    XDG_CACHE_HOME="$HOME/.cache"
export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
unset LANGUAGE QT_QPA_PLATFORM
mkdir -p "$XDG_CONFIG_HOME/Velmora" "$XDG_DATA_HOME" "$XDG_STATE_HOME/Velmora/Restova" "$XDG_CACHE_HOME"

# Two plans on, as the editor stores them (src/schedule/ScheduleStorage.cpp); water due in 25½ minutes, so the tray
# icon reads 25 through the run. Instants are seconds since 2001-01-01 UTC.
now=$(date +%s)
water_due=$((now - 978307200 + 25 * 60 + 30))
stretch_due=$((now - 978307200 + 95 * 60 + 30))
cat >"$XDG_CONFIG_HOME/Velmora/Restova.conf" <<CONF
[General]
schedule.paused.v2=false
schedule.plans.v2="@ByteArray([{\"mode\":\"water\",\"plan\":{\"enabled\":true,\"intervalMinutes\":30,\"dueAt\":$water_due},\"hidden\":false},{\"mode\":\"stretch\",\"plan\":{\"enabled\":true,\"intervalMinutes\":120,\"dueAt\":$stretch_due},\"hidden\":false}])"
CONF

# A week of history, written as the store's first schema (migrations are never edited once shipped, so every
# later Restova migrates it at open), the way tests/history/desktop does. Unix seconds, local days.
{
    echo "CREATE TABLE reminders(key TEXT PRIMARY KEY, action TEXT NOT NULL, title TEXT NOT NULL,"
    echo " source TEXT NOT NULL, due REAL NOT NULL, shown REAL, ended REAL, ending TEXT, missedReason TEXT);"
    echo "CREATE INDEX reminders_due ON reminders(due);"
    echo "PRAGMA user_version = 1;"
    echo "BEGIN;"
    actions=(water stretch water fruit water eyeMask water stretch)
    endings=(closed confirmed closed later closed replaced missed closed confirmed)
    n=0
    for day in 6 5 4 3 2 1 0; do
        midnight=$(date -d "$(date +%F) -$day days 00:00" +%s)
        count=$((day == 0 ? 3 : 4 + (day * 3) % 5))
        for ((i = 0; i < count; i++, n++)); do
            due=$((midnight + (9 * 60 + i * 50) * 60))
            # Today's between midnight and now, whenever the script runs.
            ((day == 0)) && due=$((midnight + (now - midnight) * (i + 1) / (count + 1)))
            action=${actions[n % ${#actions[@]}]}
            ending=${endings[n % ${#endings[@]}]}
            if [[ $ending == missed ]]; then
                shown=NULL missed="'away'" ended=$((due + 300))
            else
                shown=$((due + 1)) missed=NULL ended=$((due + 75))
            fi
            printf "INSERT INTO reminders VALUES('%08x-0000-4000-8000-%012x', '%s', '%s', 'plan', %s, %s, %s, '%s', %s);\n" \
                "$n" "$n" "$action" "$action" "$due" "$shown" "$ended" "$ending" "$missed"
        done
    done
    echo "COMMIT;"
} | sqlite3 "$XDG_STATE_HOME/Velmora/Restova/history.sqlite"

# The tray, top right as the session would have it.
trayer --edge top --align right --widthtype request --height 24 --SetDockType true >"$work/trayer.log" 2>&1 &
pids+=($!)
panel=""
for _ in $(seq 50); do
    panel=$(xwininfo -root -tree | awk '/"panel"/ && !found { print $1; found = 1 }')
    [[ -n $panel ]] && break
    sleep 0.1
done
[[ -n $panel ]] || fail "trayer did not start"

# The built-in media as they are now: the companion's art is re-rendered into the build while people work on it,
# and a file rewritten under a playing scene is no picture at all. A copy no file changed during.
media="$build/share/restova/media"
[[ -f $media/water.mov ]] || fail "no built-in media in $media"
stamp() { stat -c '%n %s %Y' "$media"/* | sort; }
for attempt in $(seq 20); do
    before=$(stamp)
    rm -rf "${work:?}/media"
    cp -r "$media" "$work/media"
    [[ $(stamp) == "$before" ]] && break
    ((attempt < 20)) || fail "the media in $media keep changing"
    sleep 1
done
export RESTOVA_MEDIA_DIR="$work/media"

"$build/restova" >"$work/restova.log" 2>&1 &
restova=$!
pids+=("$restova")

# The icon: Restova's window inside trayer's panel.
icon=""
for _ in $(seq 150); do
    inside=$(xwininfo -tree -id "$panel" 2>/dev/null || true)
    for window in $(xdotool search --pid "$restova" 2>/dev/null || true); do
        if grep -q "$(printf '0x%x ' "$window")" <<<"$inside"; then
            icon=$window
            break 2
        fi
    done
    kill -0 "$restova" 2>/dev/null || fail "restova ended: $(tail -5 "$work/restova.log")"
    sleep 0.1
done
[[ -n $icon ]] || fail "the tray icon did not appear: $(tail -5 "$work/restova.log")"

# "X Y W H" of a window on the root, without the frame around it.
geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }'
}

# The pointer out of every picture, so nothing under it is highlighted.
park_pointer() { xdotool mousemove 1919 1079; }

grab() { import -window root "$work/$1.png"; }

# Crops (WxH+X+Y of the root), scales down to a width, and writes the PNG quantized.
finish() {
    local name=$1 crop=$2 width=$3 out="$docs/screenshot-$1.png"
    convert "$work/$name.png" -crop "$crop" +repage -resize "${width}x>" -strip "$work/$name-cut.png"
    pngquant --force --strip --speed 1 --quality 70-95 --output "$out" "$work/$name-cut.png" ||
        fail "pngquant could not make $out"
    echo "readme-screenshots: $out $(stat -c %s "$out") bytes"
}

# Hands a switch to the running program, as a user starting it again would.
again() { timeout 20 "$build/restova" "$@" >>"$work/again.log" 2>&1 || fail "restova $* did not hand over"; }

if wants plan-editor || wants history; then
    again
    wait_for 150 xdotool search --onlyvisible --name '^Reminder Plans$' || fail "the plan editor did not open"
    editor=$(xdotool search --onlyvisible --name '^Reminder Plans$' | sed -n 1p)
    xdotool windowmove --sync "$editor" 200 120
    xdotool windowactivate --sync "$editor"
    park_pointer
    sleep 0.8
    read -r ex ey ew eh < <(geometry "$editor")
    # With the frame openbox draws around it (a title bar, a border) and a strip of the desktop.
    crop="$((ew + 48))x$((eh + 72))+$((ex - 24))+$((ey - 48))"
    if wants plan-editor; then
        grab plan-editor
        finish plan-editor "$crop" 2000
    fi
    if wants history; then
        xdotool key ctrl+Tab
        sleep 0.8
        grab history
        finish history "$crop" 2000
    fi
    xdotool windowactivate --sync "$editor" key alt+F4
    wait_for 50 sh -c "! xdotool search --onlyvisible --name '^Reminder Plans\$'" || fail "the plan editor stays open"
fi

if wants menu; then
    read -r ix iy iw ih < <(geometry "$icon")
    # A left click opens the same menu as a right one.
    xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1
    menu=""
    for _ in $(seq 50); do
        for window in $(xdotool search --onlyvisible --pid "$restova" 2>/dev/null || true); do
            [[ $window == "$icon" ]] && continue
            read -r mx my mw mh < <(geometry "$window")
            ((mw > 60 && mh > 60)) && menu=$window && break 2
        done
        sleep 0.1
    done
    [[ -n $menu ]] || fail "the tray menu did not open"
    park_pointer
    sleep 0.6
    grab menu
    read -r mx my mw mh < <(geometry "$menu")
    read -r px _ < <(geometry "$panel")
    # The menu and the tray with some desktop left of and below them, to the screen's top and right edges.
    left=$(((mx < px ? mx : px) - 48))
    bottom=$((my + mh + 48))
    ((left < 0)) && left=0
    ((bottom > 1080)) && bottom=1080
    finish menu "$((1920 - left))x$bottom+$left+0" 2000
    xdotool key Escape
    wait_for 50 sh -c "! xwininfo -id $menu | grep -q IsViewable" || fail "the tray menu stays open"
fi

if wants companion; then
    cat >"$work/notes.txt" <<'TEXT'
  Thursday

  [x] reply to the review of the import dialog
  [x] water the plants in the office
  [ ] book the train for the 14th
  [ ] read chapter 4 before the meeting
  [ ] call the bike shop about the brakes

  Meeting notes
  - the new schedule starts next Monday
  - Lena takes the release notes
  - questions go to the team channel
TEXT
    cat >"$work/build.txt" <<'TEXT'
$ make -j8
[ 12%] Building CXX object src/CMakeFiles/core.dir/Schedule.cpp.o
[ 25%] Building CXX object src/CMakeFiles/core.dir/Plans.cpp.o
[ 37%] Building CXX object src/CMakeFiles/core.dir/Clock.cpp.o
[ 50%] Linking CXX static library libcore.a
[ 62%] Building CXX object app/CMakeFiles/app.dir/main.cpp.o
[ 75%] Building CXX object app/CMakeFiles/app.dir/Window.cpp.o
[ 87%] Linking CXX executable app
[100%] Built target app
$ ./app --self-test
all 214 checks passed in 1.8 s
$ _
TEXT
    # Two ordinary windows, a light and a dark one, at fixed places.
    xterm_window() {
        local title=$1 geometry=$2 background=$3 foreground=$4 file=$5
        xterm -T "$title" -geometry "$geometry" -fa 'DejaVu Sans Mono' -fs 11 -bg "$background" -fg "$foreground" \
            -xrm 'XTerm*cursorBlink: false' +sb -hold -e cat "$file" >/dev/null 2>&1 &
        pids+=($!)
        wait_for 100 xdotool search --onlyvisible --name "^$title\$" || fail "the $title window did not appear"
    }
    # The figure stands in the screen's lower right: the light window behind its head, the dark one beside it.
    xterm_window Build 66x18+700+560 '#1d2129' '#c9d1d9' "$work/build.txt"
    xterm_window Notes 56x18+1360+400 '#fbfaf4' '#2b2b2b' "$work/notes.txt"
    park_pointer
    sleep 0.3
    grab desk
    again --preview-water
    wait_for 200 grep -q 'Restova switched to looping idle video' "$work/restova.log" ||
        fail "the water companion did not reach its idle loop: $(tail -5 "$work/restova.log")"
    sleep 1.5
    grab companion
    # The lower right two thirds of the screen, 1:1; the figure (what changed below the tray) must lie inside.
    crop=1280x720+640+360
    figure=$(convert "$work/desk.png" "$work/companion.png" -compose difference -composite \
        -crop 1920x1000+0+80 +repage -colorspace gray -threshold 4% -format '%@' info:)
    read -r fw fh fx fy < <(tr 'x+' '  ' <<<"$figure")
    fy=$((fy + 80))
    ((fw > 50 && fh > 50)) || fail "no figure on the screen (changed: $figure)"
    ((fx >= 640 && fy >= 360 && fx + fw <= 1920 && fy + fh <= 1080)) ||
        fail "the figure (${fw}x$fh+$fx+$fy) is not inside the crop $crop: set a new one in $0"
    echo "readme-screenshots: the figure stands at ${fw}x$fh+$fx+$fy"
    finish companion "$crop" 1280
fi
