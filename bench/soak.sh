#!/usr/bin/env bash
# The soak of the whole instrument (tests/system/tst_Soak) run by hand for longer than CI's
# minute: Vek3r on a private X server with the simulated board, four transports and the panel's
# keys at once. Exit status 0 when nothing stalled or failed; on a hang the thread stacks are
# in the output, the clients' exchanges in build/tests/system/artefacts/soak-trace.txt.
#   bench/soak.sh [minutes]   (default 30)
#   BENCH_BUILD     the build directory (default build)
#   VEK_SOAK_SEED   the clients' random mix (default: from the clock, printed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD:-build}
minutes=${1:-30}
cmake --build "$build" --target tst_Soak Vek3r vek-powerboard >/dev/null
# QtTest ends a test function after five minutes unless told otherwise.
QTEST_FUNCTION_TIMEOUT=$(((minutes * 60 + 600) * 1000)) VEK_SOAK_SECONDS=$((minutes * 60)) exec tests/support/netns-run \
    "$build/tests/system/tst_Soak" -maxwarnings 0
