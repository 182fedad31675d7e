#!/usr/bin/env bash
# The companion's contact sheet, made from the build's media: a grid of 4 rows of 10 cells, each with the
# figure over the grey desktop, and the icon strip on its two panels. Fixtures in copies of the media show
# that an intro's first cell comes once the figure has faded in and its last is the final frame, and that
# missing or empty media fail in one line without touching the sheets already made.
#   companion-contact-sheet-test.sh MEDIA_DIR
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
script="$here/../../scripts/companion-contact-sheet.sh"
built="$(cd "${1:?the media folder of a build}" && pwd)"
for tool in ffmpeg convert compare; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (ffmpeg, imagemagick)"; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/restova-contact-sheet-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0
check() { # NAME CONDITION...
    local name="$1"; shift
    if "$@"; then echo "ok   $name"; else echo "FAIL $name"; failures=$((failures + 1)); fi
}

# A copy of the built media, file by file, with the icons beside it as the build lays them out.
media_copy() { # NAME -> its media folder
    local media="$work/$1/share/restova/media"
    mkdir -p "$media"
    ln -s "$built"/* "$media/"
    ln -s "$(cd "$built/../../icons" && pwd)" "$work/$1/share/icons"
    echo "$media"
}

# A clip of FRAMES frames of SIZE at 30 fps, transparent but for a box that FIGURE (an ffmpeg filter) animates,
# or with nothing on it for FIGURE none; written over the copy's FILE.
fixture() { # MEDIA FILE FRAMES SIZE FIGURE
    local target="$1/$2" frames="$3" size="$4" figure="$5" graph
    rm -f "$target"
    if [ "$figure" = none ]; then
        graph="color=c=black@0:s=$size:r=30,format=argb"
    else
        graph="color=c=black@0:s=$size:r=30,format=argb[desktop];"
        graph+="color=c=0x4060c0:s=200x300:r=30,format=argb,$figure[box];"
        graph+="[desktop][box]overlay=x=1400:y=650:format=rgb,format=argb"
    fi
    ffmpeg -v error -nostdin -f lavfi -i "$graph" -frames:v "$frames" -c:v qtrle "$target"
}

# run NAME EXPECTED_STATUS MEDIA: the script into $work/NAME/out, over sheets of an earlier run left there.
run_case() {
    local name="$1" expected="$2" media="$3" status=0
    mkdir -p "$work/$name/out"
    echo earlier >"$work/$name/out/sheet.png"
    echo earlier >"$work/$name/out/companion-icons.png"
    "$script" "$media" "$work/$name/out/sheet.png" >"$work/$name.out" 2>"$work/$name.err" || status=$?
    check "$name: exits $expected (got $status)" test "$status" -eq "$expected"
}
failed_in_one_line() { # NAME PATTERN
    [ "$(wc -l <"$work/$1.err")" -eq 1 ] && grep -q "^companion-contact-sheet: .*$2" "$work/$1.err"
}
sheets_untouched() { # NAME
    [ "$(cat "$work/$1/out/sheet.png")" = earlier ] && [ "$(cat "$work/$1/out/companion-icons.png")" = earlier ] &&
        [ -z "$(ls "$work/$1/out" | grep partial)" ]
}

# The built media: the grid the layout line gives, each cell the figure over the desktop.
started=$SECONDS
run_case built 0 "$built"
echo "built: $((SECONDS - started)) s"
sheet="$work/built/out/sheet.png"
layout="$(grep -E '^.*: 4 rows x 10 cells of ' "$work/built.out")"
check "built: says its layout" test -n "$layout"
if [[ "$layout" =~ cells\ of\ ([0-9]+)x([0-9]+)\ px\ at\ \+([0-9]+)\+([0-9]+)\ in\ tiles\ of\ ([0-9]+)x([0-9]+) ]]; then
    cell_w=${BASH_REMATCH[1]} cell_h=${BASH_REMATCH[2]} gap=${BASH_REMATCH[3]}
    tile_w=${BASH_REMATCH[5]} tile_h=${BASH_REMATCH[6]}
    check "built: the sheet is 10 x 4 tiles of ${tile_w}x$tile_h" \
        test "$(identify -format '%wx%h' "$sheet")" = "$((10 * tile_w))x$((4 * tile_h))"
    check "built: a tile is its cell, its gaps and a label" \
        test "$tile_w" -eq $((cell_w + 2 * gap)) -a "$tile_h" -gt $((cell_h + 2 * gap))
    check "built: at most 2400 px wide and 1.5 MB" \
        test $((10 * tile_w)) -le 2400 -a "$(stat -c %s "$sheet")" -le 1572864

    # Per cell, in rows: the share of it that is the desktop's grey, and its picture's signature.
    cell_crop=(-crop "${tile_w}x$tile_h" +repage -crop "${cell_w}x$cell_h+$gap+$gap" +repage)
    mapfile -t desktop < <(convert "$sheet" "${cell_crop[@]}" -fuzz 2% -fill '#ff00ff' -opaque '#808080' \
        -fill black +opaque '#ff00ff' -fill white -opaque '#ff00ff' -format '%[fx:mean]\n' info:)
    mapfile -t signatures < <(convert "$sheet" "${cell_crop[@]}" -format '%#\n' info:)
    check "built: 40 cells (got ${#desktop[@]})" test "${#desktop[@]}" -eq 40
    bare=()
    for i in "${!desktop[@]}"; do
        awk -v share="${desktop[$i]}" 'BEGIN { exit !(share > 0.05 && share < 0.95) }' ||
            bare+=("row $((i / 10 + 1)) cell $((i % 10 + 1)) (${desktop[$i]} grey)")
    done
    check "built: every cell has the figure over the desktop${bare[*]:+, not: ${bare[*]}}" test "${#bare[@]}" -eq 0
    for row in 0 1 2 3; do
        check "built: row $((row + 1))'s intro is not one frame six times" \
            test "$(printf '%s\n' "${signatures[@]:row * 10:6}" | sort -u | wc -l)" -gt 1
    done
fi
icons="$work/built/out/companion-icons.png"
check "built: the icon strip is a PNG" test "$(identify -format %m "$icons" 2>/dev/null)" = PNG
# Its light panel above its dark one, each with icons on it.
panel_share() { # COLOUR GEOMETRY -> the share of the panel's colour in that part
    convert "$icons" -crop "$2" +repage -fuzz 1% -fill '#ff00ff' -opaque "$1" -fill black +opaque '#ff00ff' \
        -fill white -opaque '#ff00ff' -format '%[fx:mean]' info:
}
read -r width height < <(identify -format '%w %h' "$icons")
top="${width}x$((height / 2))+0+0" bottom="${width}x$((height / 2))+0+$((height - height / 2))"
check "built: the light panel above, with icons" \
    awk -v light="$(panel_share '#f0f0f0' "$top")" -v dark="$(panel_share '#2b2b2b' "$top")" \
        'BEGIN { exit !(light > 0.5 && light < 0.99 && dark < 0.01) }'
check "built: the dark panel below, with icons" \
    awk -v dark="$(panel_share '#2b2b2b' "$bottom")" 'BEGIN { exit !(dark > 0.5 && dark < 0.99) }'

# An intro that fades in over its first ten frames: the first cell is the first opaque frame, the last
# the intro's final frame; a loop's four instants split its 40 frames evenly.
media="$(media_copy fade)"
fixture "$media" water.mov 30 1920x1080 "fade=t=in:st=0:d=0.333:alpha=1"
fixture "$media" water-idle.mov 40 1920x1080 null
run_case fade 0 "$media"
check "fade: frames 10 to 29 of the intro, 0 10 20 30 of the loop" \
    grep -qx "water: intro frames 10 14 18 21 25 29 of 30, idle frames 0 10 20 30 of 40" "$work/fade.out"

# Media that cannot make a sheet: one line saying why, and the sheets of the last run kept.
media="$(media_copy missing)"
rm "$media/mask-idle.mov"
run_case missing 1 "$media"
check "missing: names the file" failed_in_one_line missing "mask-idle.mov is missing"
check "missing: the earlier sheets are kept" sheets_untouched missing

media="$(media_copy transparent)"
fixture "$media" fruit.mov 30 1920x1080 none
run_case transparent 1 "$media"
check "transparent: says the figure never appears" failed_in_one_line transparent "fruit.mov: the figure never appears"
check "transparent: the earlier sheets are kept" sheets_untouched transparent

media="$(media_copy sizes)"
fixture "$media" stretch-idle.mov 30 960x540 null
run_case sizes 1 "$media"
check "sizes: says the frame sizes differ" failed_in_one_line sizes "differ in frame size (1920 1080,960 540)"
check "sizes: the earlier sheets are kept" sheets_untouched sizes

for name in built fade missing transparent sizes; do
    [ -s "$work/$name.err" ] && sed "s/^/$name: /" "$work/$name.err"
done
echo "$failures failed"
[ "$failures" -eq 0 ]
