#!/usr/bin/env bash
# The headless instrument program's memory under a HiSLIP flood: three clients that send
# queries and never read, against the program's idle size in the same run (hislip_flood.py
# prints the figures; goal: at most 10 MB above idle).
#   bench/hislip_flood.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
pin=()

# shellcheck source=bench/instrument.sh
source bench/instrument.sh
if [ "${hislipPort:-0}" = 0 ]; then
    echo "hislip_flood: vek-remote serves no HiSLIP" >&2
    exit 1
fi
python3 bench/hislip_flood.py "127.0.0.1:$hislipPort" "$instrument" "$seconds"
