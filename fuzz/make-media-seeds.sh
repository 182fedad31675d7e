#!/bin/sh
# Writes small videos of every codec a package may use, and the animations restova-pack new reads,
# into DIR, as seeds for the media and authoring fuzzers.
set -eu
dir=${1:?usage: make-media-seeds.sh DIR}
mkdir -p "$dir"
encode() {
    name=$1
    shift
    [ -s "$dir/$name" ] || ffmpeg -hide_banner -loglevel error -y "$@" "$dir/$name"
}
src="color=c=0x3080C0@0.5:s=32x24:r=5:d=0.6"
encode qtrle.mov -f lavfi -i "$src,format=argb" -c:v qtrle -f mov
encode png.mov -f lavfi -i "$src,format=rgba" -c:v png -f mov
encode prores.mov -f lavfi -i "$src,format=yuva444p10le" -c:v prores_ks -profile:v 4444 -f mov
encode vp9.webm -f lavfi -i "$src,format=yuva420p" -c:v libvpx-vp9 -deadline realtime -f webm
encode h264.mp4 -f lavfi -i "$src,format=yuv420p" -c:v libx264 -preset ultrafast -f mp4
encode audio.mov -f lavfi -i "sine=d=0.3" -c:a aac -f mov
# The animations restova-pack new reads besides these.
encode anim.gif -f lavfi -i "$src,format=rgba,split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse" -f gif
encode anim.apng -f lavfi -i "$src,format=rgba" -plays 0 -f apng
encode anim.webp -f lavfi -i "$src,format=rgba" -c:v libwebp_anim -loop 0 -f webp
