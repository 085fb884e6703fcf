#!/usr/bin/env bash
# Vek3r's memory under the soak's mix (tests/system/tst_Soak, as bench/soak.sh runs it), sampled
# once a minute: the resident set and its anonymous part, and the rise per minute over each
# quarter of the run. A rise that keeps its rate into the last quarter does not level.
#   bench/soak_memory.sh [minutes]   (default 40)
#   BENCH_BUILD      the build directory (default build)
#   BENCH_HEAPTRACK  1: Vek3r runs with heaptrack's preload (an attach stops it for seconds,
#                    which the soak takes for a hang); its record is summed up at the end: the
#                    heap in use over time and where what is still held at the end was allocated
#   VEK_SOAK_SEED    the clients' random mix (default: from the clock, printed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD:-build}
minutes=${1:-40}
cmake --build "$build" --target tst_Soak Vek3r vek-powerboard >/dev/null
out=$(mktemp -d)
echo "== records in $out"
exe=$(realpath "$build/gui/shell/Vek3r")

panel_env=
if [ "${BENCH_HEAPTRACK:-0}" = 1 ]; then
    lib=$(dirname "$(readlink -f "$(command -v heaptrack)")")/../lib/heaptrack
    mkfifo "$out/fifo"
    # Raw: interpreted after the run, as the interpreter's start (reading the debug
    # information) would hold the program's start up.
    zstd -q <"$out/fifo" >"$out/raw.zst" &
    panel_env="LD_PRELOAD=$(readlink -f "$lib/libheaptrack_preload.so") DUMP_HEAPTRACK_OUTPUT=$out/fifo"
fi
QTEST_FUNCTION_TIMEOUT=$(((minutes * 60 + 600) * 1000)) VEK_SOAK_SECONDS=$((minutes * 60)) \
    VEK_SOAK_PANEL_ENV=$panel_env \
    tests/support/netns-run "$build/tests/system/tst_Soak" -maxwarnings 0 >"$out/soak.log" 2>&1 &
soak=$!

# The soak's own Vek3r: the one running this build's program that started after the soak.
pid=
for _ in $(seq 120); do
    for p in $(pgrep -x Vek3r || true); do
        if [ "$(readlink "/proc/$p/exe" 2>/dev/null)" = "$exe" ] &&
            [ "$(stat -c %Y "/proc/$p")" -ge "$(stat -c %Y "/proc/$soak")" ]; then
            pid=$p
        fi
    done
    [ -n "$pid" ] && break
    sleep 1
done
if [ -z "$pid" ]; then
    echo "no Vek3r of the soak found" >&2
    wait "$soak" || true
    exit 1
fi
echo "Vek3r pid $pid"

# minute rss_kib anon_kib
start=$(date +%s)
while kill -0 "$pid" 2>/dev/null; do
    rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    anon=$(awk '/^RssAnon/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$rss" ] && echo "$((($(date +%s) - start) / 60)) $rss $anon" >>"$out/rss.txt"
    sleep 60
done
status=0
wait "$soak" || status=$?
grep -E "seed|PASS|FAIL" "$out/soak.log" | head -5 || true

echo "== resident memory (MiB) by minute"
awk '{ printf "%3d min  rss %6.1f  anon %6.1f\n", $1, $2 / 1024, $3 / 1024 }' "$out/rss.txt"
echo "== rise per minute over each quarter (anonymous memory)"
# From the first minute on: the first sample is taken during the start.
awk 'NR > 1 { n++; m[n] = $1; a[n] = $3 } END {
    q = int(n / 4); if (q < 1) exit
    for (i = 0; i < 4; i++) {
        f = 1 + i * q; l = (i == 3) ? n : f + q
        if (l > n) l = n
        if (m[l] > m[f]) printf "  minutes %3d-%3d: %+.3f MiB/min\n", m[f], m[l], (a[l] - a[f]) / 1024 / (m[l] - m[f])
    } }' "$out/rss.txt"

if [ "${BENCH_HEAPTRACK:-0}" = 1 ]; then
    wait
    lib=$(dirname "$(readlink -f "$(command -v heaptrack)")")/../lib/heaptrack
    zstd -dcq "$out/raw.zst" | "$lib/libexec/heaptrack_interpret" | zstd -q >"$out/heaptrack.zst"
    file=$out/heaptrack.zst
    if [ -s "$file" ]; then
        # Totals only: detailed snapshots of a run this long take hours to write.
        heaptrack_print -f "$file" -p 1 -n 10 -s 2 -a 0 -T 0 -l 1 -M "$out/massif.txt" \
            --massif-detailed-freq 0 >"$out/print.txt" 2>&1 || true
        echo "== heap in use (MiB), the most in each minute"
        awk '/^time=/ { t = substr($0, 6) } /^mem_heap_B=/ {
            m = int(t / 60); b = substr($0, 12) / 1048576; if (b > top[m]) top[m] = b
            if (m > last) last = m } END {
            for (i = 0; i <= last; i++) printf "  %3d min %7.2f\n", i, top[i] }' "$out/massif.txt"
        echo "== the peak's largest holders, and what the end still held"
        grep -E "^[0-9.]+[KMG]? (peak memory consumed|leaked) over|^PEAK|^MEMORY LEAKS" \
            "$out/print.txt" | head -30
        tail -7 "$out/print.txt"
    fi
fi
exit "$status"
