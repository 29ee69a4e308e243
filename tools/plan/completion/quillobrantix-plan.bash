# bash completion for quillobrantix-plan                   -*- shell-script -*-
#
# Completes the options, file names for FILE and --svg, and for -p/--pid the process IDs
# of the quillobrantix runs now running. The options are those the tool's
# --help lists, read once a shell from the tool being completed, so that
# they are never a list of their own. It needs bash alone: none of the
# bash-completion package's helpers are used, so sourcing this file from
# ~/.bashrc works where that package is not installed.

# The process IDs of running quillobrantix programs, one a line: those whose
# command name (what the kernel keeps of the executable's file name) is
# quillobrantix. A copy under another name is not found; its ID can still be
# typed.
_quillobrantix_plan_pids() {
    local dir comm
    for dir in /proc/[0-9]*; do
        # A process may end between the glob and the read.
        read -r comm 2>/dev/null <"$dir/comm" || continue
        [[ $comm == quillobrantix ]] && printf '%s\n' "${dir#/proc/}"
    done
}

# The options, from the entries of the tool's --help: "  -r, --rate=RATE",
# "  -w, --watch[=SECONDS]" (its value only after '=', and -w takes none),
# "      --json". The long ones and the short ones, the letters that take no
# value and those that do, and for each form the name of the value it takes
# ("[SECONDS]" when it is only attached).
_quillobrantix_plan_read_help() {
    local tool=$1 line short long value
    declare -gA _quillobrantix_plan_value=()
    _quillobrantix_plan_long_options='' _quillobrantix_plan_short_options=''
    _quillobrantix_plan_flags='' _quillobrantix_plan_takers=''
    _quillobrantix_plan_help_of=$tool
    while IFS= read -r line; do
        [[ $line =~ ^\ \ (-([[:alnum:]]),\ |\ \ \ \ )--([[:alnum:]-]+)(=([A-Z]+)|\[=([A-Z]+)\])?(\ |$) ]] ||
            continue
        short=${BASH_REMATCH[2]} long=--${BASH_REMATCH[3]}
        value=${BASH_REMATCH[5]:-${BASH_REMATCH[6]:+[${BASH_REMATCH[6]}]}}
        _quillobrantix_plan_long_options+=" $long"
        _quillobrantix_plan_value[$long]=$value
        [[ -z $short ]] && continue
        _quillobrantix_plan_short_options+=" -$short"
        if [[ -n ${BASH_REMATCH[5]} ]]; then
            _quillobrantix_plan_takers+=$short
            _quillobrantix_plan_value[-$short]=$value
        else
            _quillobrantix_plan_flags+=$short
        fi
    done < <(LC_ALL=C "$tool" --help 2>/dev/null)
}

# The option a word names as getopt_long reads it: a long option by its name
# or any prefix of one name alone (--pi is --pid, --c is none), and a bundle
# of short options by its last letter when every letter before it takes no
# value (-wp is -p, -cwp12 is -p with 12). Prints the word itself otherwise.
_quillobrantix_plan_option() {
    local word=$1 long match='' count=0
    if [[ $word == --?* ]]; then
        for long in $_quillobrantix_plan_long_options; do
            [[ $long == "$word" ]] && { printf '%s' "$long"; return; }
            [[ $long == "$word"* ]] && { match=$long; ((count++)); }
        done
        ((count == 1)) && { printf '%s' "$match"; return; }
    elif [[ -n $_quillobrantix_plan_takers &&
        $word =~ ^-[$_quillobrantix_plan_flags]+([$_quillobrantix_plan_takers])$ ]]; then
        printf '%s' "-${BASH_REMATCH[1]}"
        return
    fi
    printf '%s' "$word"
}

_quillobrantix_plan() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev='' before=''
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    ((COMP_CWORD > 1)) && before=${COMP_WORDS[COMP_CWORD - 2]}
    COMPREPLY=()
    # The tool as typed (its name, found on PATH, or a path to it); read
    # again when another one is completed, or when none could be read.
    [[ ${_quillobrantix_plan_help_of-} == "$1" && -n ${_quillobrantix_plan_long_options-} ]] ||
        _quillobrantix_plan_read_help "$1"

    # After "--" every word is FILE.
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            _quillobrantix_plan_files "$cur"
            return 0
        fi
    done

    # The option whose value is being completed, the value so far, and what
    # goes before each answer. With '=' among the word breaks (bash's
    # default) --pid=12 comes as the words "--pid" "=" "12", else as one.
    local option=$prev value=$cur attached=
    if [[ $cur == = ]]; then
        option=$prev value=
    elif [[ $prev == = ]]; then
        option=$before
    elif [[ $cur == --*=* ]]; then
        option=${cur%%=*} value=${cur#*=} attached=${cur%%=*}=
    elif [[ -n $_quillobrantix_plan_takers &&
        $cur =~ ^(-[$_quillobrantix_plan_flags]*([$_quillobrantix_plan_takers]))(.+)$ ]]; then
        option=-${BASH_REMATCH[2]} value=${BASH_REMATCH[3]} attached=${BASH_REMATCH[1]}
    fi
    option=$(_quillobrantix_plan_option "$option")

    # What the option's value is, by the name the help gives it.
    local kind=
    [[ -n $option ]] && kind=${_quillobrantix_plan_value[$option]-}
    case $kind in
    PID)
        local pid
        while read -r pid; do
            [[ $pid == "$value"* ]] && COMPREPLY+=("$attached$pid")
        done < <(_quillobrantix_plan_pids)
        return 0
        ;;
    FILE)
        # The picture's file: a name, as FILE is completed.
        _quillobrantix_plan_files "$value"
        [[ -n $attached ]] && COMPREPLY=("${COMPREPLY[@]/#/$attached}")
        return 0
        ;;
    \[*)
        # --watch=SECONDS: a number; a word after a bare --watch is another.
        [[ -n $attached || $cur == = || $prev == = ]] && return 0
        ;;
    ?*)
        return 0 # a number: nothing to offer
        ;;
    esac

    if [[ $cur == -* ]]; then
        local options=$_quillobrantix_plan_long_options
        [[ $cur != --* ]] && options+=$_quillobrantix_plan_short_options
        local word
        for word in $options; do
            [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
        done
        return 0
    fi
    _quillobrantix_plan_files "$cur"
}

# FILE: names as readline completes them, directories marked as such
# (compopt works only while a completion runs, hence its quiet failure).
_quillobrantix_plan_files() {
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$1")
}

complete -F _quillobrantix_plan quillobrantix-plan
