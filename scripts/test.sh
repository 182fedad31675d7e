#!/usr/bin/env bash
# Installs what is missing, builds Restova with its tests and runs every test, then the unit tests once more
# under AddressSanitizer and UBSan; then all of it again, but the sanitizer pass, on Debian 13 in a root of
# its own (scripts/test-debian13.sh).
#   scripts/test.sh          both releases
#   scripts/test.sh --here   this machine's release only (what runs inside the Debian 13 root)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

summaries=()
# ctest's closing line, kept for the total: "100% tests passed, 0 tests failed out of 821".
run_ctest() { # DIR ARGS...
    local dir="$1" log status=0; shift
    log="$(mktemp)"
    (cd "$dir" && ctest "$@") 2>&1 | tee "$log" || status=$?
    summaries+=("$(grep -E 'tests passed, [0-9]+ tests? failed out of' "$log" | tail -n 1)")
    rm -f "$log"
    return "$status"
}

here() {
    install_missing "$ROOT/scripts/packages-build.txt" "$ROOT/scripts/packages-test.txt"
    # Line tables only (-g1): backtraces keep their files and lines, and the build takes a quarter less time.
    build "$BUILD" -DRESTOVA_BUILD_TESTS=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
    local status=0
    run_ctest "$BUILD" --output-on-failure -j "$JOBS" --timeout 600 -LE wayland-open || status=$?
    if [ "${RESTOVA_SKIP_SANITIZERS:-0}" != 1 ]; then
        # Only what the unit tests need, at -O1 with line tables: enough for ASan's reports, half the compile time.
        build "$BUILD-asan" --target restova_unit_tests -DRESTOVA_BUILD_TESTS=ON -DRESTOVA_SANITIZE=ON \
            -DRESTOVA_BUILD_BENCHMARKS=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
        ASAN_OPTIONS=detect_leaks=0 run_ctest "$BUILD-asan" --output-on-failure -j "$JOBS" -L unit --timeout 600 \
            || status=$?
    fi
    return "$status"
}

# "N passed, N failed" over every ctest run above, and over LINES already counted so ("trixie: 9 passed, 0 failed").
passed=0
failed=0
total() {
    local line count fails
    for line in "${summaries[@]}"; do
        [[ "$line" =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]] || continue
        fails="${BASH_REMATCH[1]}"; count="${BASH_REMATCH[2]}"
        failed=$((failed + fails)); passed=$((passed + count - fails))
    done
    summaries=()
    echo "$1: $passed passed, $failed failed"
}

if [ "${1:-}" = --here ]; then
    status=0
    here || status=$?
    total "$(release_codename)"
    exit "$status"
fi

status=0
started=$SECONDS
here || status=$?
echo "leg $(release_codename): $((SECONDS - started)) s"
total "$(release_codename)"
started=$SECONDS
log="$(mktemp)"
"$ROOT/scripts/test-debian13.sh" 2>&1 | tee "$log" || status=$?
echo "leg trixie: $((SECONDS - started)) s"
if [[ "$(grep -E '^trixie: [0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1)" =~ ([0-9]+)\ passed,\ ([0-9]+)\ failed ]]; then
    passed=$((passed + BASH_REMATCH[1])); failed=$((failed + BASH_REMATCH[2]))
else
    failed=$((failed + 1)) # the leg stopped before its tests: count it as one failure
fi
rm -f "$log"
total both
exit "$status"
