#!/usr/bin/env bash
# Installs what is missing, builds Restova with its tests and runs every test,
# then the unit tests once more under AddressSanitizer and UBSan.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing "$ROOT/scripts/packages-build.txt" "$ROOT/scripts/packages-test.txt"
build "$BUILD" -DRESTOVA_BUILD_TESTS=ON
status=0
(cd "$BUILD" && ctest --output-on-failure -j "$JOBS" --timeout 600 -LE wayland-open) || status=$?
if [ "${RESTOVA_SKIP_SANITIZERS:-0}" != 1 ]; then
    build "$BUILD-asan" -DRESTOVA_BUILD_TESTS=ON -DRESTOVA_SANITIZE=ON
    (cd "$BUILD-asan" && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j "$JOBS" -L unit --timeout 600) \
        || status=$?
fi
exit "$status"
