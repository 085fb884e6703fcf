#!/usr/bin/env bash
# Vek3r's memory under the soak's mix (tests/system/tst_Soak, as bench/soak.sh runs it), sampled
# once a minute: the resident set and its anonymous part, and the rise per minute over each
# quarter of the run. A rise that keeps its rate into the last quarter does not level.
#   bench/soak_memory.sh [minutes]   (default 40)
#   BENCH_BUILD      the build directory (default build)
#   BENCH_HEAPTRACK  1: Vek3r runs with heaptrack's preload (an attach stops it for seconds,
#                    which the soak takes for a hang); its record is summed up at the end: the
#                    heap in use over time and where what is still held at the end was allocated
#   BENCH_PANEL_ENV  more "NAME=value" entries for Vek3r alone, space-separated (an allocator
#                    setting to compare with, e.g. MALLOC_ARENA_MAX=1)
#   VEK_SOAK_SEED    the clients' random mix (default: from the clock, printed)
# Beside the resident set, each minute: where the anonymous memory lies (the main heap, the
# allocator's thread arenas, the program's static data, the rest: large blocks, stacks, the
# libraries' static data) and the number of threads.
# Where it levels (two runs at once, from minute 1): MALLOC_ARENA_MAX=2, 40 minutes, anonymous
# 12.9 -> 15.0 MiB, resident 47.9 -> 50.1 MB; the default allocator, whose soak ended at minute
# 27 on a 15 s answer under a machine load of 30, 13.1 -> 15.6 MiB, 48.1 -> 50.6 MB. The main
# heap levels at 8.5 MiB by minute 6-21, the thread arenas at 1.0-1.1 MiB (30 of them; 0.4 MiB
# with one). What rises to the end (0.04-0.06 MiB/min) is static data: the program steps' fixed
# pool (ioc::ProgramStep, 20000 slots, 2.0 MiB), whose pages are first touched as its next-fit
# cursor passes them (1.44 MiB for 14,500 slots; the mix takes 380-560 slots a minute, so 35-55
# minutes to go round). It stops at the pool's size: in a run whose cursor went round in its
# first minute, anonymous stayed at 15.6-16.0 MiB from minute 1 to 19.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD:-build}
minutes=${1:-40}
cmake --build "$build" --target tst_Soak Vek3r vek-powerboard >/dev/null
out=$(mktemp -d)
echo "== records in $out"
exe=$(realpath "$build/gui/shell/Vek3r")

panel_env=${BENCH_PANEL_ENV:-}
if [ "${BENCH_HEAPTRACK:-0}" = 1 ]; then
    lib=$(dirname "$(readlink -f "$(command -v heaptrack)")")/../lib/heaptrack
    mkfifo "$out/fifo"
    # Raw: interpreted after the run, as the interpreter's start (reading the debug
    # information) would hold the program's start up.
    zstd -q <"$out/fifo" >"$out/raw.zst" &
    panel_env="$panel_env LD_PRELOAD=$(readlink -f "$lib/libheaptrack_preload.so") DUMP_HEAPTRACK_OUTPUT=$out/fifo"
fi
QTEST_FUNCTION_TIMEOUT=$(((minutes * 60 + 600) * 1000)) VEK_SOAK_SECONDS=$((minutes * 60)) \
    VEK_SOAK_PANEL_ENV=$panel_env \
    tests/support/netns-run "$build/tests/system/tst_Soak" -maxwarnings 0 >"$out/soak.log" 2>&1 &
soak=$!

# The soak's own Vek3r: the one running this build's program below the soak's process (other
# soaks may run at the same time).
descends() {
    local p=$1
    while [ -n "$p" ] && [ "$p" -gt 1 ]; do
        [ "$p" = "$soak" ] && return 0
        p=$(awk '/^PPid/ { print $2 }' "/proc/$p/status" 2>/dev/null || true)
    done
    return 1
}
pid=
for _ in $(seq 120); do
    for p in $(pgrep -x Vek3r || true); do
        if [ "$(readlink "/proc/$p/exe" 2>/dev/null)" = "$exe" ] && descends "$p"; then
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

# minute rss_kib anon_kib heap_kib arenas_kib static_kib rest_kib arenas threads
start=$(date +%s)
while kill -0 "$pid" 2>/dev/null; do
    rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    anon=$(awk '/^RssAnon/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    threads=$(awk '/^Threads/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    # The program's zero-filled static data (.bss) directly follows its file's mappings (and may
    # start on any boundary); a thread arena's heap starts on a 64 MiB one (glibc's
    # HEAP_MAX_SIZE).
    where=$(python3 -c '
import re, sys
kib = {"heap": 0, "arenas": 0, "static": 0, "rest": 0}; n = 0; kind = None; end = None; own = False
for line in open(sys.argv[1]):
    m = re.match(r"([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ (\d+)\s*(.*)", line)
    if m:
        start, perms, inode, path = int(m[1], 16), m[3], m[4], m[5].strip()
        kind = "heap" if path == "[heap]" else None
        if not path and inode == "0" and perms.startswith("rw"):
            if start == end and own:
                kind = "static"
            elif start % (64 << 20) == 0:
                kind = "arenas"
                n += 1
            else:
                kind = "rest"
        end, own = int(m[2], 16), path == sys.argv[2]
    elif kind and line.startswith("Anonymous:"):
        kib[kind] += int(line.split()[1])
print(kib["heap"], kib["arenas"], kib["static"], kib["rest"], n)' "/proc/$pid/smaps" "$exe" 2>/dev/null ||
        true)
    [ -n "$rss" ] && [ -n "$where" ] &&
        echo "$((($(date +%s) - start) / 60)) $rss $anon $where $threads" >>"$out/rss.txt"
    sleep 60
done
status=0
wait "$soak" || status=$?
grep -E "seed|PASS|FAIL" "$out/soak.log" | head -5 || true

echo "== resident memory (MiB) by minute; anonymous: the main heap, the thread arenas (count),"
echo "   the program's static data, the rest"
awk '{ printf "%3d min  rss %6.1f  anon %6.1f  heap %5.1f  arenas %5.1f (%2d)  static %4.1f  rest %4.1f  threads %3d\n",
    $1, $2 / 1024, $3 / 1024, $4 / 1024, $5 / 1024, $8, $6 / 1024, $7 / 1024, $9 }' "$out/rss.txt"
echo "== rise per minute over each quarter (MiB/min): anonymous, and by where it lies"
# From the first minute on: the first sample is taken during the start.
awk 'NR > 1 { n++; m[n] = $1; for (c = 3; c <= 7; c++) v[n, c] = $c } END {
    q = int(n / 4); if (q < 1) exit
    for (i = 0; i < 4; i++) {
        f = 1 + i * q; l = (i == 3) ? n : f + q
        if (l > n) l = n
        if (m[l] <= m[f]) continue
        d = (m[l] - m[f]) * 1024
        printf "  minutes %3d-%3d: anon %+.3f  heap %+.3f  arenas %+.3f  static %+.3f  rest %+.3f\n",
            m[f], m[l], (v[l, 3] - v[f, 3]) / d, (v[l, 4] - v[f, 4]) / d, (v[l, 5] - v[f, 5]) / d,
            (v[l, 6] - v[f, 6]) / d, (v[l, 7] - v[f, 7]) / d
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
