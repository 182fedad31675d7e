#!/usr/bin/env bash
# The release-root script's faults: a mirror that refuses, a full disk, a half-made root, a failing command
# and an interrupted run. Each must end with one line naming the step, in bounded time, and leave no mount
# and no half-made root behind. The run cases use a root of busybox alone, so no mirror is needed for them.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
script="$here/../../scripts/release-root.sh"
if [ "$(id -u)" -ne 0 ]; then echo "needs root (mounts, chroot)"; exit 77; fi
if [ -f /etc/restova-root ]; then echo "already inside a release root"; exit 77; fi
busybox=$(command -v busybox) || { echo "busybox-static is not installed"; exit 1; }

work=$(mktemp -d /var/tmp/restova-root-test.XXXXXX)
cleanup() {
    local point
    for point in $(findmnt -rn -o TARGET | grep -F "$work" | sort -r); do umount -l "$point"; done
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
check() { # NAME CONDITION...
    local name="$1"; shift
    if "$@"; then echo "ok   $name"; else echo "FAIL $name"; failures=$((failures + 1)); fi
}
no_mounts_under() { ! findmnt -rn -o TARGET | grep -qF "$1"; }
# The failure is one line (a line saying what it is doing may come before it).
one_line() { [ "$(grep -c ' failed: ' "$1")" -eq 1 ] && grep -q "$2" "$1"; }

# run NAME EXPECTED_STATUS SECONDS -- ARGS: the script with roots and runs under $work/NAME.
run_case() {
    local name="$1" expected="$2" bound="$3"; shift 4
    local started=$SECONDS status=0
    RESTOVA_ROOTS_DIR="${roots:-$work/$name/roots}" RESTOVA_ROOT_RUNS_DIR="$work/$name/runs" \
        timeout 600 "$script" "$@" >"$work/$name.out" 2>"$work/$name.err" || status=$?
    check "$name: exits $expected (got $status)" test "$status" -eq "$expected"
    check "$name: within $bound s (took $((SECONDS - started)) s)" test $((SECONDS - started)) -le "$bound"
    check "$name: no mount left" no_mounts_under "$work/$name"
}

# A mirror that refuses every connection: debootstrap's own error, and no root kept.
mkdir -p "$work/refused"
RESTOVA_ROOT_MIRROR=http://127.0.0.1:9/debian RESTOVA_ROOT_SECURITY_MIRROR= \
    run_case refused 2 120 -- -- true
check "refused: one line naming the step" one_line "$work/refused.err" "^restova root trixie: debootstrap failed: "
check "refused: no root kept" test -z "$(ls -A "$work/refused/roots/trixie" 2>/dev/null | grep -v '\.log$\|\.lock$')"

# A half-made root (no mark of completion) is made again, never used: with the mirror refusing, that fails.
mkdir -p "$work/half/roots/trixie/base/etc" "$work/half/roots/trixie/base.staging.1"
RESTOVA_ROOT_MIRROR=http://127.0.0.1:9/debian run_case half 2 120 -- -- true
check "half: the half-made root was not used" grep -q "debootstrap failed" "$work/half.err"
check "half: the stopped run's staging folder is gone" test ! -e "$work/half/roots/trixie/base.staging.1"

# Too little room for a root: said before anything is fetched.
mkdir -p "$work/small" "$work/disk-small"
mount -t tmpfs -o size=64m small "$work/disk-small"
roots="$work/disk-small" run_case small 2 30 -- -- true
check "small: one line naming the step and the room" one_line "$work/small.err" \
    "^restova root trixie: making room failed: [0-9]* MiB free under .*, about [0-9]* MiB needed"
umount "$work/disk-small"

# A disk that fills while debootstrap fetches (told a root needs next to nothing, so that it starts).
if [ "${RESTOVA_ROOT_TEST_OFFLINE:-0}" != 1 ]; then
    mkdir -p "$work/full" "$work/disk-full"
    mount -t tmpfs -o size=4m full "$work/disk-full"
    RESTOVA_ROOT_MIB=1 roots="$work/disk-full" run_case full 2 300 -- -- true
    check "full: one line naming the step and the cause" one_line "$work/full.err" \
        "^restova root trixie: debootstrap failed: No space left on device"
    check "full: no root kept" test ! -e "$work/disk-full/trixie/base"
    umount "$work/disk-full"
fi

# A made root of busybox alone, marked complete; --fresh runs on it as it is.
make_root() {
    local base="$1/trixie/base" tool
    mkdir -p "$base"/{bin,usr/bin,etc,proc,dev,run,tmp,sys}
    cp "$busybox" "$base/bin/busybox"
    for tool in sh sleep cat ls touch; do ln -s busybox "$base/bin/$tool"; done
    ln -s ../../bin/busybox "$base/usr/bin/env"
    echo "trixie test" >"$base/etc/restova-root"
}
roots="$work/roots"
make_root "$roots"

# A first root with packages: made from the bare one, recorded, kept, and taken as it is by the next run.
# The host's bash, env and timeout (and what they link) stand in for the release's, with an empty package
# list: busybox's env and sh would run busybox's own timeout.
make_root "$work/first/roots"
first_base="$work/first/roots/trixie/base"
rm "$first_base/usr/bin/env"
for tool in bash env timeout nproc; do
    for file in "$(command -v "$tool")" $(ldd "$(command -v "$tool")" | grep -o '/[^ ]*'); do
        cp --parents -L "$file" "$first_base"
    done
    [ -e "$first_base/bin/$tool" ] || ln -s "$(command -v "$tool")" "$first_base/bin/$tool"
done
for tool in dirname rm grep; do ln -s busybox "$first_base/bin/$tool"; done
ln -sf "$(command -v bash)" "$first_base/bin/sh"
roots="$work/first/roots" run_case first 0 60 -- --list "$here/no-packages.txt" -- sh -c "exit 0"
check "first: the root with its packages is kept" test -f "$work/first/roots/trixie/full/etc/restova-root-packages"
check "first: no staging folder left" test -z "$(ls -d "$work/first/roots/trixie/"*.staging.* 2>/dev/null)"
check "first: nothing said of a failure" test "$(grep -c ' failed: ' "$work/first.err")" -eq 0
roots="$work/first/roots" run_case first-again 0 30 -- --list "$here/no-packages.txt" -- sh -c "exit 0"
check "first-again: the kept root was taken as it is" test "$(grep -c 'installing the packages' "$work/first-again.err")" -eq 0

run_case passes 0 30 -- --fresh -- sh -c 'test -f scripts/release-root.sh && cat /proc/self/mounts'
check "passes: the command ran in the copied tree with its mounts" \
    grep -q "/dev/shm" "$work/passes.out"
check "passes: its layer is gone" test -z "$(ls -A "$work/passes/runs" 2>/dev/null)"
check "passes: the cached root is as it was" test ! -e "$roots/trixie/base/restova"

run_case fails 3 30 -- --fresh -- sh -c 'touch /made-by-run; exit 3'
check "fails: what it wrote stayed in its layer" test ! -e "$roots/trixie/base/made-by-run"

# Interrupted while its command runs, as Ctrl-C does (to its process group) or a stopping CI does: the run
# ends, and takes its mounts and processes with it. Job control, so that the background run keeps SIGINT.
set -m
for signal in INT TERM; do
    name="interrupted-$signal"
    mkdir -p "$work/$name"
    RESTOVA_ROOTS_DIR="$roots" RESTOVA_ROOT_RUNS_DIR="$work/$name/runs" \
        "$script" --fresh -- sh -c 'touch /restova/started; sleep 300' >"$work/$name.out" 2>"$work/$name.err" &
    pid=$!
    for _ in $(seq 100); do
        ls "$work/$name/runs"/*/upper/restova/started >/dev/null 2>&1 && break
        sleep 0.1
    done
    check "$name: the command started" ls "$work/$name/runs"/*/upper/restova/started
    kill "-$signal" -- "-$pid"
    status=0
    wait "$pid" || status=$?
    check "$name: exits 130 (got $status)" test "$status" -eq 130
    check "$name: no mount left" no_mounts_under "$work/$name"
    check "$name: no sleep left" test -z "$(pgrep -f 'sleep 300')"
    check "$name: its layer is gone" test -z "$(ls -A "$work/$name/runs" 2>/dev/null)"
done

echo "$failures failed"
[ "$failures" -eq 0 ]
