# Sourced by the board's tool stand-ins: logs the run as "<start> <tool> <args>", where <start>
# is when the tool's process was started, in clock ticks since boot: when the instrument
# launched it, however late the script itself then ran.
standin_log() {
    local args="$*" stat
    read -r stat <"/proc/$$/stat"
    # shellcheck disable=SC2086 # the fields of the stat line
    set -- $stat
    echo "${22} ${0##*/} $args" >>"$BOARD_ROOT/var/log/tools.log"
}
standin_log "$@"
