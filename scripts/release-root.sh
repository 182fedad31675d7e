#!/usr/bin/env bash
# Runs a command as root inside a Debian root of another release:
#   scripts/release-root.sh [--release trixie] [--fresh] [--list FILE ...] [--keep] [--out DIR] -- COMMAND [ARG ...]
# The root is made once with debootstrap from the mirror this machine's apt already uses and cached under
# $RESTOVA_ROOTS_DIR (default /var/cache/restova/roots); it is made again when the package lists change.
# Each run sees it through a throw-away layer, with a clean copy of this tree (its tracked and unignored
# files) in /restova, where COMMAND starts. --fresh gives the bare root, before any package of ours;
# --list names the package lists to install (default: the build and test lists); --keep leaves the run's
# layer in place (its path is printed) to look at afterwards, and --reuse RUN runs again on such a kept layer
# (the tree copied over it, so that a build there is only brought up to date); --out DIR is DIR inside as /out, for what
# the run makes and should outlive it.
# Every mount lives in a mount and PID namespace of its own, so none outlives the run, also when it is
# killed. A step that fails prints one line, "restova root <release>: <step> failed: <why>", and the run
# exits 2 without touching the cached root.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/common.sh"

ROOTS_DIR="${RESTOVA_ROOTS_DIR:-/var/cache/restova/roots}"
RUNS_DIR="${RESTOVA_ROOT_RUNS_DIR:-/var/tmp/restova-root-runs}"
# Bounds for the steps that wait on the network, in seconds.
DEBOOTSTRAP_TIMEOUT="${RESTOVA_DEBOOTSTRAP_TIMEOUT:-1200}"
INSTALL_TIMEOUT="${RESTOVA_ROOT_INSTALL_TIMEOUT:-2400}"
# Raise it when a change to this script or to the root's set-up must make every cached root again.
ROOT_FORMAT=1
# What a root with the build and test packages takes (Debian 13: 3.9 GiB), in MiB; checked before making one.
ROOT_MIB="${RESTOVA_ROOT_MIB:-4200}"

release=trixie
mode=main
fresh=0
keep=0
reuse=""
out=""
lists=()
while [ $# -gt 0 ]; do
    case "$1" in
        --release) release="$2"; shift 2 ;;
        --fresh) fresh=1; shift ;;
        --keep) keep=1; shift ;;
        --reuse) reuse="$(cd "$2" && pwd)"; keep=1; shift 2 ;;
        --list) lists+=("$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"); shift 2 ;;
        --out) out="$(mkdir -p "$2" && cd "$2" && pwd)"; shift 2 ;;
        --inside) mode=inside; shift; break ;;
        --) shift; break ;;
        *) echo "usage: $0 [--release NAME] [--fresh] [--list FILE ...] [--keep] [--out DIR] -- COMMAND [ARG ...]" >&2; exit 64 ;;
    esac
done
if [ ${#lists[@]} -eq 0 ]; then
    lists=("$ROOT/scripts/packages-build.txt" "$ROOT/scripts/packages-test.txt")
fi

fail() { # STEP WHY
    echo "restova root $release: $1 failed: $2" >&2
    exit 2
}

# Free space under the roots, in MiB.
free_mib() {
    df -Pm "$ROOTS_DIR" 2>/dev/null | awk 'NR == 2 { print $4 }'
}

# The reason a logged step failed, in one line: a full disk first, then apt's or debootstrap's own error.
# Call it before the half-made root is removed, while a disk it filled is still full.
reason_from_log() {
    local log="$1" line free
    free="$(free_mib)"
    # wget and dpkg do not always say it: a disk with less room than any download left is full.
    if [ -n "$free" ] && [ "$free" -lt 64 ]; then
        echo "No space left on device: $free MiB free under $ROOTS_DIR (log: $log)"
        return
    fi
    line=$(grep -m1 -o 'No space left on device' "$log" || true)
    [ -n "$line" ] || line=$(grep -E '^(E|W): ' "$log" | grep -v 'Retrying' | tail -n 1 || true)
    [ -n "$line" ] || line=$(grep -v '^[[:space:]]*$' "$log" | tail -n 1 || true)
    echo "${line:-no output} (log: $log)"
}

# "MAIN SECURITY": the URIs this machine's apt takes its own release and its security updates from.
host_mirrors() {
    local codename
    codename="$(release_codename)"
    {
        # deb822 .sources files: a stanza per blank-line-separated block.
        cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk -v c="$codename" '
            function flush() {
                if (types ~ /(^| )deb( |$)/ && uri != "") {
                    n = split(suites, s, " ")
                    for (i = 1; i <= n; i++) {
                        if (s[i] == c && main == "") main = uri
                        if (s[i] == c "-security" && sec == "") sec = uri
                    }
                }
                types = ""; uri = ""; suites = ""
            }
            /^[[:space:]]*$/ { flush(); next }
            /^Types:/ { types = $0; sub(/^Types:[[:space:]]*/, "", types) }
            /^URIs:/ { uri = $2 }
            /^Suites:/ { suites = $0; sub(/^Suites:[[:space:]]*/, "", suites) }
            END { flush(); if (main != "") print "main " main; if (sec != "") print "security " sec }'
        # One-line sources: deb [options] URI SUITE COMPONENTS...
        cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | sed -E 's/\[[^]]*\]//' | awk -v c="$codename" '
            $1 == "deb" && $3 == c { print "main " $2 }
            $1 == "deb" && $3 == c "-security" { print "security " $2 }'
    } | awk '$1 == "main" && !m { m = $2 } $1 == "security" && !s { s = $2 } END { print m, s }'
}

# The packages these lists name on this release, one a line, sorted; the first line is the root's format.
wanted_packages() {
    echo "~format $ROOT_FORMAT"
    { grep -hv '^[[:space:]]*\(#\|$\)' "$@" || true; } | awk -v release="$release" '
        FNR == NR { if ($2 == release) renamed[$1] = $3; next }
        { print ($1 in renamed) ? renamed[$1] : $1 }' <(grep -v '^#' "$ROOT/scripts/packages-releases.txt") -
} 

# The wanted packages that the made root does not have yet (none: it is up to date).
packages_missing() {
    comm -23 <(wanted_packages "${lists[@]}" | sort -u) \
        <(sort -u "$ROOTS_DIR/$release/full/etc/restova-root-packages" 2>/dev/null)
}

# Whether the cached root for these lists is made and up to date.
root_ready() {
    [ -f "$ROOTS_DIR/$release/base/etc/restova-root" ] || return 1
    [ "$fresh" -eq 1 ] && return 0
    [ -z "$(packages_missing)" ]
}

# Sets root_dir to the cached root for these lists, making or refreshing it first.
ensure_root() {
    local base="$ROOTS_DIR/$release/base" full="$ROOTS_DIR/$release/full"
    local staging log mirror security
    mkdir -p "$ROOTS_DIR/$release" 2>/dev/null || fail "making $ROOTS_DIR/$release" "cannot create it"
    if root_ready; then
        root_dir="$ROOTS_DIR/$release/$([ "$fresh" -eq 1 ] && echo base || echo full)"
        return
    fi
    # Half-made roots of runs that were stopped are never used.
    rm -rf "$ROOTS_DIR/$release"/*.staging.* "$ROOTS_DIR/$release/full.old" 2>/dev/null || true

    if [ ! -f "$base/etc/restova-root" ]; then
        read -r mirror security <<<"$(host_mirrors)"
        mirror="${RESTOVA_ROOT_MIRROR:-$mirror}"
        security="${RESTOVA_ROOT_SECURITY_MIRROR-$security}"
        [ -n "$mirror" ] || fail "reading the mirror" "no deb source for $(release_codename) in /etc/apt"
        if ! command -v debootstrap >/dev/null; then
            install_missing <(echo debootstrap) >/dev/null 2>&1 || fail "installing debootstrap" "apt-get could not"
        fi
        staging="$ROOTS_DIR/$release/base.staging.$$"
        log="$ROOTS_DIR/$release/debootstrap.log"
        echo "restova root $release: making it with debootstrap from $mirror" >&2
        local started=$SECONDS
        local need=$((ROOT_MIB * 3 / 2))
        if [ "$(free_mib)" -lt "$need" ]; then
            fail "making room" "$(free_mib) MiB free under $ROOTS_DIR, about $need MiB needed"
        fi
        if ! timeout --kill-after=30 "$DEBOOTSTRAP_TIMEOUT" \
            debootstrap --variant=minbase "$release" "$staging" "$mirror" >"$log" 2>&1; then
            local why
            why="$(reason_from_log "$log")"
            rm -rf "$staging"
            if [ $((SECONDS - started)) -ge "$DEBOOTSTRAP_TIMEOUT" ]; then
                why="no answer within $DEBOOTSTRAP_TIMEOUT s (log: $log)"
            fi
            fail debootstrap "$why"
        fi
        if ! {
            {
                echo "deb $mirror $release main"
                echo "deb $mirror $release-updates main"
                [ -z "$security" ] || echo "deb $security $release-security main"
            } >"$staging/etc/apt/sources.list" &&
            # No services start inside, and no documentation is unpacked: the tests need neither.
            printf '#!/bin/sh\nexit 101\n' >"$staging/usr/sbin/policy-rc.d" &&
            chmod 755 "$staging/usr/sbin/policy-rc.d" &&
            printf '%s\n' 'path-exclude /usr/share/doc/*' 'path-include /usr/share/doc/*/copyright' \
                'path-exclude /usr/share/man/*' 'path-exclude /usr/share/info/*' \
                >"$staging/etc/dpkg/dpkg.cfg.d/restova-nodoc" &&
            # apt inside must not drop to the _apt user, which cannot read what lies under our cache.
            echo 'APT::Sandbox::User "root";' >"$staging/etc/apt/apt.conf.d/90restova" &&
            echo "$release bare $(date -u +%FT%TZ)" >"$staging/etc/restova-root"
        } 2>"$log"; then
            rm -rf "$staging"
            fail "setting up the root" "$(reason_from_log "$log")"
        fi
        mv -T "$staging" "$base" || fail "keeping the root" "cannot rename $staging"
    fi
    if [ "$fresh" -eq 1 ]; then
        root_dir="$base"
        return
    fi

    if [ -n "$(packages_missing)" ]; then
        staging="$ROOTS_DIR/$release/full.staging.$$"
        log="$ROOTS_DIR/$release/install.log"
        # A root whose lists changed is refreshed from a copy of itself; a first one starts from the bare root.
        local from="$base"
        [ ! -d "$full" ] || from="$full"
        if ! cp -a "$from" "$staging" 2>"$log"; then
            local why
            why="$(reason_from_log "$log")"
            rm -rf "$staging"
            fail "copying the root" "$why"
        fi
        echo "restova root $release: installing the packages of ${lists[*]##*/}" >&2
        local inside_lists=() list
        for list in "${lists[@]}"; do inside_lists+=("/restova/${list#"$ROOT"/}"); done
        if ! run_in "$staging" "" timeout --kill-after=30 "$INSTALL_TIMEOUT" \
            bash -c 'source /restova/scripts/common.sh && install_missing "$@" && rm -rf /var/cache/apt/archives/*.deb' \
            install "${inside_lists[@]}" >"$log" 2>&1; then
            local why
            why="$(reason_from_log "$log")"
            rm -rf "$staging"
            fail "installing packages" "$why"
        fi
        rm -rf "$staging/restova"
        # A first root has no record of its packages yet.
        if ! { cat "$staging/etc/restova-root-packages" 2>/dev/null || true; wanted_packages "${lists[@]}"; } |
            sort -u >"$staging/etc/restova-root-packages.new" ||
            ! mv "$staging/etc/restova-root-packages.new" "$staging/etc/restova-root-packages"; then
            rm -rf "$staging"
            fail "recording the root's packages" "cannot write $staging/etc/restova-root-packages"
        fi
        if [ -d "$full" ]; then mv -T "$full" "$full.old"; fi
        mv -T "$staging" "$full" || fail "keeping the root" "cannot rename $staging"
        rm -rf "$full.old"
    fi
    root_dir="$full"
}

# run_in DIR RUN COMMAND...: COMMAND inside the root DIR, in namespaces of its own so that every mount and
# process goes with it. With a RUN folder it sees DIR through a layer kept there; without, it writes to DIR.
run_in() {
    local dir="$1" run="$2" status=0 child interrupted=0; shift 2
    unshare --mount --pid --fork --kill-child --propagation private \
        "$ROOT/scripts/release-root.sh" --release "$release" ${out:+--out "$out"} ${reuse:+--reuse "$reuse"} \
        --inside "$dir" "$run" "$@" &
    child=$!
    # unshare ignores both while it waits: end its child, the namespace's first process, and the kernel ends
    # every other process in there with it, and with the last of them every mount.
    trap 'interrupted=1; pkill -KILL -P "$child" 2>/dev/null' INT TERM HUP
    while :; do
        wait "$child" && status=0 || status=$?
        kill -0 "$child" 2>/dev/null || break
    done
    trap - INT TERM HUP
    if [ "$interrupted" = 1 ]; then
        # A kept layer stays for a look (or another run) even when interrupted.
        [ -z "$run" ] || [ "$keep" = 1 ] || rm -rf "$run"
        echo "restova root $release: interrupted" >&2
        exit 130
    fi
    return "$status"
}

# Inside the namespaces: mount, copy the tree, run.
inside() {
    local dir="$1" run="$2"; shift 2
    local target="$dir"
    if [ -n "$run" ]; then
        mkdir -p "$run/upper" "$run/work" "$run/root"
        mount -t overlay overlay -o "lowerdir=$dir,upperdir=$run/upper,workdir=$run/work" "$run/root"
        target="$run/root"
    fi
    unmount_all() {
        local point
        # Deepest first, and lazily, so that a process still holding a file cannot keep a mount alive.
        for point in $(findmnt -rn -o TARGET | grep -F "$target" | sort -r); do
            umount -l "$point" 2>/dev/null || true
        done
    }
    trap unmount_all EXIT
    trap 'exit 130' INT TERM
    mount -t proc proc "$target/proc"
    # Read-only, as a container has it: systemd's library looks for the cgroup file system there, and GNOME
    # Shell, told "no such file" instead of "not a systemd unit", starts no X11 at all.
    mkdir -p "$target/sys"
    mount --rbind /sys "$target/sys"
    mount --make-rslave "$target/sys"
    mount -o remount,bind,ro "$target/sys"
    mount --bind /dev "$target/dev"
    mount --bind /dev/pts "$target/dev/pts"
    mount -t tmpfs -o mode=1777,nosuid,nodev shm "$target/dev/shm"
    mount -t tmpfs -o mode=755,nosuid,nodev run "$target/run"
    if [ -n "$out" ]; then
        mkdir -p "$target/out"
        mount --bind "$out" "$target/out"
    fi
    cp -L /etc/resolv.conf "$target/etc/resolv.conf" 2>/dev/null || true
    local tree="$target/restova"
    if [ -n "$reuse" ]; then
        # Over a kept build only what changed is replaced, stamped now, so that make sees it as newer.
        tree="$target/restova.incoming"
        rm -rf "$tree"
    else
        rm -rf "$target/restova"
    fi
    mkdir -p "$tree"
    (cd "$ROOT" && git ls-files -z --cached --others --exclude-standard |
        xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
        tar --null -T - -cf -) | tar -xf - -C "$tree"
    if [ -n "$reuse" ]; then
        (cd "$tree" && find . -type f -print0) | while IFS= read -r -d '' file; do
            if ! cmp -s "$tree/$file" "$target/restova/$file"; then
                mkdir -p "$(dirname "$target/restova/$file")"
                cp "$tree/$file" "$target/restova/$file"
            fi
        done
        rm -rf "$tree"
    fi
    local env=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8
        DEBIAN_FRONTEND=noninteractive "CI=${CI:-}" "TERM=${TERM:-dumb}")
    local variable status=0
    for variable in $(compgen -e | grep '^RESTOVA_' || true); do env+=("$variable=${!variable}"); done
    chroot "$target" /usr/bin/env -i "${env[@]}" sh -c 'cd /restova && exec "$@"' sh "$@" || status=$?
    exit "$status"
}

main() {
    [ "$(id -u)" -eq 0 ] || { echo "restova root: run as root (it mounts and uses chroot)" >&2; exit 64; }
    [ $# -gt 0 ] || { echo "restova root: no command given" >&2; exit 64; }
    mkdir -p "$ROOTS_DIR" 2>/dev/null || fail "making $ROOTS_DIR" "cannot create it"
    # One run makes or refreshes a root while no other uses it; runs on a made root share it.
    exec 9>"$ROOTS_DIR/$release.lock"
    flock -s 9
    if ! root_ready; then
        flock 9
        ensure_root
        flock -s 9
    fi
    ensure_root
    local run status=0
    mkdir -p "$RUNS_DIR"
    run="${reuse:-$(mktemp -d "$RUNS_DIR/$release.XXXXXX")}"
    run_in "$root_dir" "$run" "$@" || status=$?
    if [ "$keep" = 1 ]; then
        echo "restova root $release: this run's files are in $run/upper" >&2
    else
        rm -rf "$run"
    fi
    return "$status"
}

if [ "$mode" = inside ]; then
    inside "$@"
else
    main "$@"
fi
