#!/usr/bin/env bash
# Builds the Debian package from this tree and checks it with lintian:
#   scripts/package-deb.sh [--try-install]
# The package lands in build-deb/. With --try-install it is also installed on this machine,
# run from /usr/bin, and removed again, checking that it leaves nothing behind.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "$ROOT/scripts/packages-build.txt" <(printf 'dpkg-dev\nlintian\nfakeroot\n')
DEB_BUILD="${RESTOVA_DEB_BUILD_DIR:-$ROOT/build-deb}"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
# The distribution's compiler and linker flags, hardening included.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
export LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake -S "$ROOT" -B "$DEB_BUILD" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
    -DRESTOVA_BUILD_TESTS=OFF -DRESTOVA_BUILD_BENCHMARKS=OFF "${launcher[@]}"
cmake --build "$DEB_BUILD" -j "$JOBS"
rm -f "$DEB_BUILD"/restova_*.deb
(cd "$DEB_BUILD" && cpack -G DEB)
deb=$(ls "$DEB_BUILD"/restova_*.deb)
echo "== $deb"
dpkg-deb --field "$deb" Package Version Depends Installed-Size
echo "== lintian"
lintian --fail-on error --display-info "$deb"

if [ "${1:-}" != "--try-install" ]; then
    exit 0
fi
if dpkg-query -W -f='${Status}' restova 2>/dev/null | grep -q "install ok installed"; then
    echo "restova is already installed here; not touching it" >&2
    exit 1
fi
echo "== install"
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
/usr/bin/restova --version
HOME="$home" XDG_DATA_HOME="$home/data" /usr/bin/restova-pack list
test -f /usr/share/man/man1/restova.1.gz
test -f /usr/share/applications/io.velmora.Restova.desktop
files=$(dpkg -L restova)
echo "== remove"
as_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq restova
left=0
for file in $files; do
    # Shared folders such as /usr/share stay; anything the package brought must be gone.
    if [ -e "$file" ] && [ ! -d "$file" ]; then
        echo "left behind: $file" >&2
        left=1
    fi
done
for dir in /usr/share/restova /usr/share/doc/restova; do
    if [ -e "$dir" ]; then echo "left behind: $dir" >&2; left=1; fi
done
[ "$left" -eq 0 ] && echo "removed cleanly; user files under \$HOME are untouched"
exit "$left"
