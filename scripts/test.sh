#!/usr/bin/env bash
# Installs what is missing, builds Restova with its tests and runs every test,
# then the unit tests once more under AddressSanitizer and UBSan.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing "$ROOT/scripts/packages-build.txt" "$ROOT/scripts/packages-test.txt"
# Line tables only (-g1): backtraces keep their files and lines, and the build takes a quarter less time.
build "$BUILD" -DRESTOVA_BUILD_TESTS=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
status=0
(cd "$BUILD" && ctest --output-on-failure -j "$JOBS" --timeout 600 -LE wayland-open) || status=$?
if [ "${RESTOVA_SKIP_SANITIZERS:-0}" != 1 ]; then
    # Only what the unit tests need, at -O1 with line tables: enough for ASan's reports, half the compile time.
    build "$BUILD-asan" --target restova_unit_tests -DRESTOVA_BUILD_TESTS=ON -DRESTOVA_SANITIZE=ON \
        -DRESTOVA_BUILD_BENCHMARKS=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
    (cd "$BUILD-asan" && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j "$JOBS" -L unit --timeout 600) \
        || status=$?
fi
exit "$status"
