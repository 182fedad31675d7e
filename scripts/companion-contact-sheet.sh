#!/usr/bin/env bash
# Renders, from the built media (not from the figure's code), a contact sheet of the built-in companion: a row
# per action, six instants of its intro and four of its idle loop, cropped to the figure and laid over a
# mid-grey desktop; and a strip of the tray and application icons at panel sizes, 1:1 and 4x, on a light and a
# dark panel, to judge them at the size a panel shows them.
#   scripts/companion-contact-sheet.sh [MEDIA_DIR] [OUT.png] [ICONS.png]
# MEDIA_DIR: build/share/restova/media (the application icons are read from MEDIA_DIR/../../icons/hicolor);
# OUT.png: docs/companion-contact-sheet.png; ICONS.png: companion-icons.png beside OUT.png.
# Needs ffmpeg and imagemagick. Its last line says the layout of the sheet, which its test reads.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
media="${1:-$ROOT/build/share/restova/media}"
out="${2:-$ROOT/docs/companion-contact-sheet.png}"
icons_out="${3:-$(dirname "$out")/companion-icons.png}"
icon_dir="$media/../../icons/hicolor"

actions=(water mask fruit stretch)
intro_instants=6
idle_instants=4
desktop='#808080'
sheet_background='#f4f4f4'
max_sheet_width=2400
gap=4        # around each cell, inside its tile
margin=12    # around the union of the figure's bounds
pointsize=13

fail() { echo "companion-contact-sheet: $*" >&2; exit 1; }

for tool in ffmpeg ffprobe convert montage; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (ffmpeg, imagemagick)"
done
for action in "${actions[@]}"; do
    for file in "$action.mov" "$action-idle.mov"; do
        [ -f "$media/$file" ] || fail "$media/$file is missing"
    done
done
[ -f "$media/MenuBarIcon-64.png" ] || fail "$media/MenuBarIcon-64.png is missing"
for size in 16 22 24 48; do
    [ -f "$icon_dir/${size}x$size/apps/io.velmora.Restova.png" ] ||
        fail "$icon_dir/${size}x$size/apps/io.velmora.Restova.png is missing"
done

work="$(mktemp -d "${TMPDIR:-/tmp}/restova-contact-sheet.XXXXXX")"
# Both outputs are written beside their places and renamed at the end, so that a failed run leaves the
# last sheets as they were.
trap 'rm -rf "$work" "$out.partial" "$icons_out.partial"' EXIT

# A named sans font from ImageMagick's list, so that labels do not depend on Ghostscript's fonts.
fonts="$(convert -list font)"
font=()
for name in DejaVu-Sans Noto-Sans-Regular Liberation-Sans; do
    if grep -qx "  Font: $name" <<<"$fonts"; then font=(-font "$name"); break; fi
done

# FILE -> "FRAMES FPS DURATION": ffprobe's duration and rate, and the frames that makes.
probe() {
    local rate duration
    rate="$(ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of default=nw=1:nk=1 "$1")"
    duration="$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$1")"
    [[ "$rate" =~ ^[0-9]+/[0-9]+$ && "$duration" =~ ^[0-9.]+$ ]] || fail "$1: ffprobe read no rate or duration"
    awk -v rate="$rate" -v duration="$duration" 'BEGIN {
        split(rate, r, "/"); fps = r[1] / r[2]
        printf "%d %.6f %.6f\n", int(duration * fps + 0.5), fps, duration }'
}

# FILE -> the index of the first frame on which the figure has appeared: its most opaque pixel within 2 % of
# the clip's most opaque, and at least half the clip's median coverage, so neither a fade's ghost nor a
# slide's first sliver counts. Nothing on stdout if no frame shows anything.
first_shown_frame() {
    ffmpeg -v error -nostdin -i "$1" -vf "alphaextract,signalstats,metadata=print:file=-" -f null - |
        awk -F= '
            /^frame:/ { n++ }
            /lavfi.signalstats.YMAX=/ { peak[n - 1] = $2 }
            /lavfi.signalstats.YAVG=/ { mean[n - 1] = $2 }
            END {
                top = 0; shown = 0
                for (i = 0; i < n; i++) {
                    if (peak[i] > top) top = peak[i]
                    if (mean[i] > 0) sorted[shown++] = mean[i]
                }
                if (top == 0) exit
                for (i = 1; i < shown; i++)
                    for (j = i; j > 0 && sorted[j - 1] > sorted[j]; j--) {
                        t = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = t
                    }
                median = sorted[int(shown / 2)]
                for (i = 0; i < n; i++)
                    if (peak[i] >= 0.98 * top && mean[i] >= 0.5 * median) { print i; exit }
            }'
}

# FILE PREFIX INDEX... : writes PREFIX-INDEX.png (RGBA) for each frame index and prints "x1 y1 x2 y2" of the
# alpha on each of them (alpha above 8 of 255, so that faint antialiasing does not widen the crop).
extract_frames() {
    local file="$1" prefix="$2"; shift 2
    local unique=() expression="" index i=1
    mapfile -t unique < <(printf '%s\n' "$@" | sort -nu)
    for index in "${unique[@]}"; do expression+="${expression:+'+'}eq(n\\,$index)"; done
    ffmpeg -v info -nostats -nostdin -i "$file" \
        -filter_complex \
        "[0:v]select='$expression',split[frames][alpha];[alpha]alphaextract,bbox=min_val=8,nullsink" \
        -map '[frames]' -fps_mode passthrough -pix_fmt rgba -f image2 "$prefix-%03d.png" 2>"$prefix.log" ||
        fail "$file: ffmpeg could not extract frames $* ($(tail -n 1 "$prefix.log"))"
    for index in "${unique[@]}"; do
        [ -f "$(printf '%s-%03d.png' "$prefix" "$i")" ] || fail "$file: frame $index could not be read"
        mv "$(printf '%s-%03d.png' "$prefix" "$i")" "$prefix-$index.png"
        i=$((i + 1))
    done
    sed -n 's/.*x1:\([0-9]*\) x2:\([0-9]*\) y1:\([0-9]*\) y2:\([0-9]*\).*/\1 \3 \2 \4/p' "$prefix.log"
}

seconds() { awk -v n="$1" -v fps="$2" 'BEGIN { printf "%.2f", n / fps }'; }

# ACTION: writes ACTION.cells, a line "FRAME_FILE|LABEL" per cell in sheet order, and ACTION.bounds.
sample_action() {
    local action="$1" frames fps duration first last i index indices intro intro_frames
    read -r frames fps duration < <(probe "$media/$action.mov")
    first="$(first_shown_frame "$media/$action.mov")"
    [ -n "$first" ] || fail "$media/$action.mov: the figure never appears (every frame is transparent)"
    last=$((frames - 1))
    [ "$first" -le "$last" ] || fail "$media/$action.mov: the figure appears only after its last frame"
    indices=()
    for ((i = 0; i < intro_instants; i++)); do
        indices+=("$(awk -v a="$first" -v b="$last" -v i="$i" -v n="$intro_instants" \
            'BEGIN { printf "%d", a + (b - a) * i / (n - 1) + 0.5 }')")
    done
    extract_frames "$media/$action.mov" "$work/$action" "${indices[@]}" >"$work/$action.bounds"
    intro=("${indices[@]}")
    intro_frames=$frames
    for index in "${indices[@]}"; do
        echo "$work/$action-$index.png|$action intro $(seconds "$index" "$fps") s"
    done >"$work/$action.cells"

    # A loop's instants split its period evenly; its end is its start again.
    read -r frames fps duration < <(probe "$media/$action-idle.mov")
    [ "$frames" -ge "$idle_instants" ] || fail "$media/$action-idle.mov: only $frames frames"
    indices=()
    for ((i = 0; i < idle_instants; i++)); do
        indices+=("$(awk -v f="$frames" -v i="$i" -v n="$idle_instants" \
            'BEGIN { printf "%d", f * i / n + 0.5 }')")
    done
    extract_frames "$media/$action-idle.mov" "$work/$action-idle" "${indices[@]}" >>"$work/$action.bounds"
    for index in "${indices[@]}"; do
        echo "$work/$action-idle-$index.png|$action idle $(seconds "$index" "$fps") s"
    done >>"$work/$action.cells"
    echo "$action: intro frames ${intro[*]} of $intro_frames, idle frames ${indices[*]} of $frames" \
        >"$work/$action.summary"
}

# The actions side by side: each decodes its two videos on a core of its own.
pids=()
for action in "${actions[@]}"; do
    sample_action "$action" &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
[ "$status" -eq 0 ] || exit 1
cells=()
for action in "${actions[@]}"; do mapfile -t -O "${#cells[@]}" cells <"$work/$action.cells"; done
bounds="$work/bounds"
for action in "${actions[@]}"; do cat "$work/$action.bounds"; done >"$bounds"

sizes="$(for cell in "${cells[@]}"; do echo "${cell%%|*}"; done | xargs identify -ping -format '%w %h\n' | sort -u)"
[ "$(wc -l <<<"$sizes")" -eq 1 ] || fail "the videos differ in frame size ($(tr '\n' , <<<"$sizes" | sed 's/,$//'))"
read -r frame_width frame_height <<<"$sizes"
# One crop for every cell: the union of the figure's bounds on all sampled frames, with a margin.
read -r crop_x crop_y crop_w crop_h < <(awk -v m="$margin" -v W="$frame_width" -v H="$frame_height" '
    NR == 1 { x1 = $1; y1 = $2; x2 = $3; y2 = $4 }
    { if ($1 < x1) x1 = $1; if ($2 < y1) y1 = $2; if ($3 > x2) x2 = $3; if ($4 > y2) y2 = $4 }
    END {
        if (NR == 0) exit
        x1 = x1 - m < 0 ? 0 : x1 - m; y1 = y1 - m < 0 ? 0 : y1 - m
        x2 = x2 + m >= W ? W - 1 : x2 + m; y2 = y2 + m >= H ? H - 1 : y2 + m
        print x1, y1, x2 - x1 + 1, y2 - y1 + 1 }' "$bounds")
[ -n "${crop_w:-}" ] || fail "no figure found on the sampled frames"

columns=$((intro_instants + idle_instants))
cell_w=$((max_sheet_width / columns - 2 * gap))
[ "$cell_w" -lt "$crop_w" ] || cell_w=$crop_w
cell_h=$(((crop_h * cell_w + crop_w / 2) / crop_w))

labelled=()
i=0
for cell in "${cells[@]}"; do
    # The exact size, not a fit: a one-pixel rounding would put the cells off the grid the layout line gives.
    convert "${cell%%|*}" -crop "${crop_w}x${crop_h}+${crop_x}+${crop_y}" +repage \
        -background "$desktop" -flatten -filter Lanczos -resize "${cell_w}x${cell_h}!" "$work/cell-$i.png"
    labelled+=(-label "${cell#*|}" "$work/cell-$i.png")
    i=$((i + 1))
done

mkdir -p "$(dirname "$out")" "$(dirname "$icons_out")"
montage "${font[@]}" -pointsize "$pointsize" -fill '#202020' -background "$sheet_background" \
    "${labelled[@]}" -tile "${columns}x${#actions[@]}" -geometry "${cell_w}x${cell_h}+${gap}+${gap}" \
    "$work/sheet.png"
read -r sheet_w sheet_h < <(identify -format '%w %h\n' "$work/sheet.png")
# A rule between the intros and the loops, in the gap between two tiles' cells.
rule_x=$((sheet_w / columns * intro_instants))
convert "$work/sheet.png" -fill '#a8a8a8' -draw "rectangle $((rule_x - 1)),0 $rule_x,$((sheet_h - 1))" \
    -strip -define png:compression-level=9 "PNG24:$out.partial"

# The icons at the sizes panels ask for. The tray icon exists at 64 px only and is scaled down as Qt's
# smooth scaling does (an area average); the application icon is the hicolor file of that size.
icon_panel() { # BACKGROUND TEXT OUT
    local background="$1" text="$2" panel_out="$3" kind scale size icon item label rows=() items
    for kind in tray app; do
        items=("$work/name-$kind-${background#\#}.png")
        convert "${font[@]}" -pointsize 14 -fill "$text" -background none label:"$kind" \
            -gravity west -extent 40x -bordercolor none -border 0x6 "${items[0]}"
        for scale in 1 4; do
            for size in 16 22 24 48; do
                icon="$work/$kind-$size.png"
                if [ ! -f "$icon" ]; then
                    if [ "$kind" = tray ]; then
                        convert "$media/MenuBarIcon-64.png" -filter Box -resize "${size}x$size" "$icon"
                    else
                        cp "$icon_dir/${size}x$size/apps/io.velmora.Restova.png" "$icon"
                    fi
                fi
                label="$size"
                [ "$scale" = 1 ] || label="$size ×4"
                item="$work/item-$kind-$scale-$size-${background#\#}.png"
                # 1:1 icons stand in a 48 px high box so that their labels share a line.
                convert \( "$icon" -sample "$((scale * 100))%" -background none -gravity south \
                        -extent "x$((scale * size > 48 ? scale * size : 48))" \) \
                    \( "${font[@]}" -pointsize 12 -fill "$text" -background none label:"$label" \) \
                    -gravity center -background none -append +repage -bordercolor none -border 10x0 "$item"
                items+=("$item")
            done
        done
        convert "${items[@]}" -background none -gravity south +append +repage -bordercolor none -border 0x8 \
            "$work/row-$kind-${background#\#}.png"
        rows+=("$work/row-$kind-${background#\#}.png")
    done
    convert "${rows[@]}" -background none -gravity west -append +repage -bordercolor none -border 12 \
        -background "$background" -flatten "$panel_out"
}
icon_panel '#f0f0f0' '#202020' "$work/icons-light.png"
icon_panel '#2b2b2b' '#e8e8e8' "$work/icons-dark.png"
convert "$work/icons-light.png" "$work/icons-dark.png" -append -strip -define png:compression-level=9 \
    "PNG24:$icons_out.partial"
mv "$out.partial" "$out"
mv "$icons_out.partial" "$icons_out"

for action in "${actions[@]}"; do cat "$work/$action.summary"; done
echo "$icons_out: $(identify -format '%wx%h' "$icons_out"), $(stat -c %s "$icons_out") bytes"
echo "$out: ${#actions[@]} rows x $columns cells of ${cell_w}x${cell_h} px at +${gap}+${gap} in tiles of" \
    "$((sheet_w / columns))x$((sheet_h / ${#actions[@]})), ${sheet_w}x${sheet_h}, $(stat -c %s "$out") bytes," \
    "crop ${crop_w}x${crop_h}+${crop_x}+${crop_y} of ${frame_width}x${frame_height}"
