#!/bin/sh
# Runs each fuzzer for a while by hand: run-fuzzers.sh BUILD_DIR [SECONDS_EACH].
# BUILD_DIR is configured with CXX=clang++ -DRESTOVA_FUZZ=ON and has the fuzz targets built.
# Findings land in BUILD_DIR/fuzz/artifacts; the grown corpora in BUILD_DIR/fuzz/corpus.
set -eu
build=${1:?usage: run-fuzzers.sh BUILD_DIR [SECONDS_EACH]}
seconds=${2:-600}
here=$(cd "$(dirname "$0")" && pwd)
out="$build/fuzz"
mkdir -p "$out/artifacts" "$out/corpus/manifest" "$out/corpus/media" "$out/corpus/authoring"
"$here/make-media-seeds.sh" "$out/media-seeds"
run() {
    target=$1
    shift
    echo "== $target for ${seconds}s"
    "$out/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
        -artifact_prefix="$out/artifacts/$target-" -print_final_stats=1 "$@" || echo "== $target stopped with a finding"
}
run restova-fuzz-manifest -max_len=8192 "$out/corpus/manifest" "$here/corpus/manifest"
run restova-fuzz-media -max_len=65536 "$out/corpus/media" "$out/media-seeds"
run restova-fuzz-authoring -max_len=65536 "$out/corpus/authoring" "$out/media-seeds"
ls -l "$out/artifacts"
