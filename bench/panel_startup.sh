#!/usr/bin/env bash
# The front-panel program's start-up time to its first *IDN? answer and its resident memory
# after queries, as ratios to the headless program run alike (see bench_PanelStartup.cpp); runs
# in a private network namespace of its own, since the instrument's ports are fixed.
#   bench/panel_startup.sh [queries]   (default 10000)
#   BENCH_BIN  directory of the built benchmark programs (default build/bench)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${VEK_IN_NETNS:-}" != 1 ]; then
    exec tests/support/netns-run bash bench/panel_startup.sh "$@"
fi
exec "${BENCH_BIN:-build/bench}/bench_PanelStartup" "$@"
