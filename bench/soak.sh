#!/usr/bin/env bash
# The soak of the whole instrument (tests/system/tst_Soak) run by hand for longer than CI's
# minute: Vek3r on a private X server with the simulated board, four transports and the panel's
# keys at once. Exit status 0 when nothing hung or failed; on a hang the thread stacks are in
# the output, the clients' exchanges in build/tests/system/artefacts/soak-trace.txt.
# Afterwards it sets the run's figures against their goals (figure / goal: above 1 misses it):
# the panel's event-loop hold-ups (p99 and the longest; goal: none over 100 ms) and the p99
# round trip per transport of the queries outside documented waits (goal: under 5 ms), meant
# for a quiet 4-CPU machine.
#   bench/soak.sh [minutes]   (default 30)
#   BENCH_BUILD     the build directory (default build)
#   VEK_SOAK_SEED   the clients' random mix (default: from the clock, printed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD:-build}
minutes=${1:-30}
cmake --build "$build" --target tst_Soak Vek3r vek-powerboard >/dev/null
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
# A sanitizer build's leak check at the exit reads the suite's list of the libraries' own
# holdings (ctest sets it for the suite).
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/support/lsan.supp}
# QtTest ends a test function after five minutes unless told otherwise.
QTEST_FUNCTION_TIMEOUT=$(((minutes * 60 + 600) * 1000)) VEK_SOAK_SECONDS=$((minutes * 60)) \
    tests/support/netns-run "$build/tests/system/tst_Soak" -maxwarnings 0 2>&1 | tee "$log" ||
    status=$?

echo "== figures against their goals"
grep -o 'seed [0-9]*' "$log" | head -1 || true
holdups=$(sed -n 's/.*HOLD-UPS \(.*\)$/\1/p' "$log" | tail -1)
if [[ $holdups =~ p99\ ([0-9]+)\ ms,\ longest\ ([0-9]+)\ ms ]]; then
    echo "panel hold-ups: $holdups"
    awk -v p="${BASH_REMATCH[1]}" -v m="${BASH_REMATCH[2]}" 'BEGIN {
        printf "  p99 %d ms / 100 ms = %.2f, longest %d ms / 100 ms = %.2f\n", p, p / 100, m, m / 100 }'
else
    echo "panel hold-ups: no figures"
fi
sed -n 's/.*LATENCY \([a-z0-9]*\) n=\([0-9]*\) p50=\([0-9.]*\) p99=\([0-9.]*\) max=\([0-9.]*\).*/\1 \2 \3 \4 \5/p' \
    "$log" | while read -r who n p50 p99 max; do
    awk -v w="$who" -v n="$n" -v a="$p50" -v b="$p99" -v c="$max" 'BEGIN {
        printf "query round trip, %-6s %6d queries: p50 %.2f ms, p99 %.2f ms / 5 ms = %.2f, longest %.1f ms\n",
            w, n, a, b, b / 5, c }'
done
exit "$status"
