#!/usr/bin/env bash
# The load switches and the request service's answers of the front panel while a remote stream
# changes what its screens show, against the same acts on the idle panel, both measured in this
# run: tst_PanelStream's stream rows (levels back to back, a loop of mode changes) print each
# act's time ("SWITCH"), first with no stream, then during it. Prints the median and the longest
# of each act, stream / idle, and the longest during a stream against the switch's own bound
# (goal: 500 ms; figure / goal above 1 misses it).
#   bench/panel_switch.sh [rounds]   (default 5)
#   BENCH_BUILD     the build directory (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD:-build}
rounds=${1:-5}
cmake --build "$build" --target tst_PanelStream Vek3r vek-powerboard >/dev/null
# As under ctest: the test process itself has no display (the panel gets its own).
export QT_QPA_PLATFORM=offscreen
goal=500
log=$(mktemp)
times=$(mktemp)
trap 'rm -f "$log" "$times"' EXIT
for ((round = 1; round <= rounds; ++round)); do
    tests/support/netns-run "$build/tests/system/tst_PanelStream" \
        aLevelStreamHoldsUpNoSwitchNorTheService aModeLoopHoldsUpNoSwitchNorTheService \
        -maxwarnings 0 >"$log" 2>&1 || { cat "$log" >&2; echo "the stream rows failed" >&2; exit 1; }
    # "phase act ms", the act's words joined by '-'
    sed -n 's/.*SWITCH \([a-z]*\) \([a-z ]*\): \([0-9.]*\) ms.*/\1 \2 \3/p' "$log" |
        awk '{ act = $2; for (i = 3; i < NF; ++i) act = act "-" $i; print $1, act, $NF }' >>"$times"
done

# median and longest of one phase's times of one act
figures() {
    awk -v p="$1" -v a="$2" '$1 == p && $2 == a { print $3 }' "$times" | sort -n | awk '
        { v[NR] = $1 } END { if (NR == 0) { print "0 0"; exit }
          m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[NR] }'
}
for act in session-on session-off key-off service; do
    read -r im ix <<<"$(figures idle "$act")"
    read -r sm sx <<<"$(figures stream "$act")"
    awk -v a="$act" -v im="$im" -v ix="$ix" -v sm="$sm" -v sx="$sx" -v g="$goal" 'BEGIN {
        printf "%-11s idle: median %.1f ms, longest %.1f ms; stream: median %.1f ms, longest %.1f ms\n",
            a, im, ix, sm, sx
        if (im > 0)
            printf "  stream / idle: median %.2f, longest %.2f; longest / %d ms = %.2f\n",
                sm / im, sx / im, g, sx / g }'
done
