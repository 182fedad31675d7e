#!/usr/bin/env bash
# Builds the Debian package of this tree for Debian 12 and Debian 13 and checks it with lintian:
#   scripts/package-deb.sh [--release bookworm|trixie] [--try-install [--no-build]]
# Each release's package is built on that release (here when this machine runs it, else in its root made by
# scripts/release-root.sh), so that its dependencies are that release's (dpkg-shlibdeps); it lands in
# build-deb/<release>/. With --try-install each is installed with apt into a fresh root of its release,
# where `restova --version` and `restova --smoke` (under Xvfb) must pass; --no-build tries the packages
# already in build-deb/ again.
#   scripts/package-deb.sh --here [--dest DIR]   builds on this machine only (what runs inside a root)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# Builds, packages and checks on this machine; the .deb goes to DEST.
here() {
    local dest="$1"
    install_missing "$ROOT/scripts/packages-build.txt" "$ROOT/scripts/packages-deb.txt"
    local build_dir="${RESTOVA_DEB_BUILD_DIR:-$ROOT/build-deb/build-$(release_codename)}"
    local launcher=()
    if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
    # The distribution's compiler and linker flags, hardening included.
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    local cxxflags ldflags
    cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
    ldflags="$(dpkg-buildflags --get LDFLAGS)"
    cmake -S "$ROOT" -B "$build_dir" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
        -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
        -DRESTOVA_BUILD_TESTS=OFF -DRESTOVA_BUILD_BENCHMARKS=OFF "${launcher[@]}"
    cmake --build "$build_dir" -j "$JOBS"
    rm -f "$build_dir"/restova_*.deb
    (cd "$build_dir" && cpack -G DEB)
    local deb
    deb=$(ls "$build_dir"/restova_*.deb)
    echo "== $(release_codename): $deb"
    dpkg-deb --field "$deb" Package Version Depends Installed-Size
    echo "== lintian ($(lintian --version))"
    lintian --fail-on error,warning --display-info "$deb"
    mkdir -p "$dest"
    rm -f "$dest"/restova_*.deb
    cp "$deb" "$dest/"
}

if [ "${1:-}" = --here ]; then
    dest="$ROOT/build-deb/$(release_codename)"
    [ "${2:-}" != --dest ] || dest="$3"
    here "$dest"
    exit
fi

releases=(bookworm trixie)
try_install=0
rebuild=1
while [ $# -gt 0 ]; do
    case "$1" in
        --release) releases=("$2"); shift 2 ;;
        --try-install) try_install=1; shift ;;
        --no-build) rebuild=0; shift ;;
        *) echo "usage: $0 [--release bookworm|trixie] [--try-install [--no-build]]" >&2; exit 64 ;;
    esac
done

for release in "${releases[@]}"; do
    out="$ROOT/build-deb/$release"
    if [ "$rebuild" = 0 ]; then
        ls "$out"/restova_*.deb >/dev/null || { echo "no package in $out to try" >&2; exit 1; }
    elif [ "$release" = "$(release_codename)" ]; then
        here "$out"
    else
        "$ROOT/scripts/release-root.sh" --release "$release" --list "$ROOT/scripts/packages-build.txt" \
            --list "$ROOT/scripts/packages-deb.txt" --out "$out" -- ./scripts/package-deb.sh --here --dest /out
    fi
    if [ "$try_install" = 1 ]; then
        echo "== $release: installing into a fresh root"
        # apt resolves the package's dependencies from that release's mirror, as a user's apt does.
        "$ROOT/scripts/release-root.sh" --release "$release" --fresh --out "$out" -- sh -c '
            set -e
            # A user'"'"'s system unpacks documentation; the cached roots leave it out to save room.
            rm -f /etc/dpkg/dpkg.cfg.d/restova-nodoc
            apt-get update -qq
            apt-get install -y -qq --no-install-recommends /out/restova_*.deb xvfb xauth >/dev/null
            restova --version
            export HOME=$(mktemp -d)
            xvfb-run -a restova --smoke
            XDG_DATA_HOME=$HOME/data restova-pack list
            test -f /usr/share/man/man1/restova.1.gz
            test -f /usr/share/applications/io.velmora.Restova.desktop
            files=$(dpkg -L restova)
            apt-get purge -y -qq restova >/dev/null
            for file in $files; do
                # Shared folders such as /usr/share stay; anything the package brought must be gone.
                if [ -e "$file" ] && [ ! -d "$file" ]; then echo "left behind: $file" >&2; exit 1; fi
            done
            for dir in /usr/share/restova /usr/share/doc/restova /usr/lib/x86_64-linux-gnu/restova; do
                if [ -e "$dir" ]; then echo "left behind: $dir" >&2; exit 1; fi
            done
            echo "removed cleanly"'
    fi
done
