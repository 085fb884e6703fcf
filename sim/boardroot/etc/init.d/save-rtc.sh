#!/bin/bash
# Stand-in for the board's script that stores the system time in the real-time clock: only
# journals the run in var/log/standin.log.
set -u
root=${BOARD_ROOT:?BOARD_ROOT is not set}
mkdir -p "$root/var/log" && echo "/etc/init.d/save-rtc.sh $*" >>"$root/var/log/standin.log"
exit 0
