#!/usr/bin/env bash
# The front-panel program's stop (SIGTERM) under load against the same stop on a quiet machine,
# both measured in this run: tst_PanelStream's stop rows (during two raw streams and a HiSLIP
# stream; after thousands of calibration writes), first alone, then with the test and everything
# it starts on two CPUs kept busy by two spinning threads and four other instruments on their
# boards. Prints the median and the longest stop of each, and loaded / quiet for both (goal:
# the loaded stop does the stop's own work on a share of the CPUs, about an eighth here, and
# waits for nothing else: a ratio under 16; figure / goal above 1 misses it).
#   bench/panel_stop.sh [rounds]   (default 12 a row)
#   BENCH_BUILD     the build directory (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD:-build}
rounds=${1:-12}
cmake --build "$build" --target tst_PanelStream Vek3r vek-remote vek-powerboard >/dev/null
# As under ctest: the test process itself has no display (the panel gets its own).
export QT_QPA_PLATFORM=offscreen
goal=16

# "kind ms" lines of one pass (VEK_STOP_LOAD 0 or 1).
pass() {
    VEK_STOP_ROUNDS=$rounds VEK_STOP_LOAD=$1 QTEST_FUNCTION_TIMEOUT=3600000 \
        tests/support/netns-run "$build/tests/system/tst_PanelStream" aStopUnderTrafficSavesWhole \
        -maxwarnings 0 >"$2" 2>&1 || { cat "$2" >&2; echo "the stop rows failed" >&2; return 1; }
    sed -n 's/.*STOP \([a-z]*\) round [0-9]*: \([0-9]*\) ms.*/\1 \2/p' "$2"
}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
quiet=$(pass 0 "$log")
loaded=$(pass 1 "$log")

# median and longest of one kind's times
figures() {
    awk -v k="$1" '$1 == k { print $2 }' | sort -n | awk '
        { v[NR] = $1 } END { if (NR == 0) { print "0 0"; exit }
          m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[NR] }'
}
for kind in streams writes; do
    read -r qm qx <<<"$(figures "$kind" <<<"$quiet")"
    read -r lm lx <<<"$(figures "$kind" <<<"$loaded")"
    awk -v k="$kind" -v qm="$qm" -v qx="$qx" -v lm="$lm" -v lx="$lx" -v g="$goal" 'BEGIN {
        printf "stop %-7s quiet: median %d ms, longest %d ms; loaded: median %d ms, longest %d ms\n",
            k, qm, qx, lm, lx
        if (qm > 0)
            printf "  loaded / quiet: median %.1f / %d = %.2f, longest %.1f / %d = %.2f\n",
                lm / qm, g, lm / qm / g, lx / qm, g, lx / qm / g }'
done
