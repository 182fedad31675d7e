# Shared by run.sh and test.sh: install what is missing, configure and build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${RESTOVA_BUILD_DIR:-$ROOT/build}"
JOBS="${RESTOVA_JOBS:-$(nproc)}"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# The codename of the Debian release this machine runs (bookworm, trixie, ...).
release_codename() {
    (. /etc/os-release && echo "${VERSION_CODENAME:-unknown}")
}

# The package's name on this release: the lists name Debian 12's, packages-releases.txt the others'.
package_name_here() {
    local name="$1" release
    release="$(release_codename)"
    awk -v name="$name" -v release="$release" \
        '$1 == name && $2 == release { print $3; found = 1; exit } END { if (!found) print name }' \
        "$ROOT/scripts/packages-releases.txt"
}

install_missing() {
    local wanted=() missing=() name
    for list in "$@"; do
        while read -r name; do
            [[ -z "$name" || "$name" == \#* ]] && continue
            wanted+=("$(package_name_here "$name")")
        done < "$list"
    done
    for name in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$name")
        fi
    done
    if [ "${#missing[@]}" -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
    fi
}

# build DIR [--target TARGET] [CMAKE_OPTION ...]
build() {
    local dir="$1" target=(); shift
    if [ "${1:-}" = --target ]; then target=(--target "$2"); shift 2; fi
    cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$dir" -j "$JOBS" "${target[@]}"
}
