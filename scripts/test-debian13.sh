#!/usr/bin/env bash
# The test command on Debian 13 (Qt 6.8, FFmpeg 7.1, GCC 14, GNOME 48, Plasma 6, sway 1.10), in a root made
# with debootstrap and cached under /var/cache/restova/roots (see scripts/release-root.sh). The unit tests'
# sanitizer pass runs on Debian 12 only, which keeps the two legs inside CI's time.
#   scripts/test-debian13.sh [--keep]    --keep leaves the build and screenshots in place to look at
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
keep=()
[ "${1:-}" != --keep ] || keep=(--keep)
exec "$ROOT/scripts/release-root.sh" --release trixie "${keep[@]}" -- \
    env RESTOVA_SKIP_SANITIZERS=1 ./scripts/test.sh --here
