# bash completion for morvaten-cli
#
# The commands and options come from the program's own --help texts (asked once
# per shell and command), so that new commands and options complete without a
# change here. Port numbers come from the port table of the data directory.

_morvaten_cli_help() {
    # $1: the program, $2: the command (empty for the command list)
    local key="_morvaten_cli_help_${2//-/_}"
    if [[ -z ${!key-} ]]; then
        printf -v "$key" '%s' "$("$1" $2 --help 2>/dev/null)"
    fi
    printf '%s' "${!key}"
}

_morvaten_cli_ports() {
    # Numbers of the port table (ports1.txt of the data directory the window
    # program stored, or of the default one), then serial devices.
    local conf="${XDG_CONFIG_HOME:-$HOME/.config}/Valdor/DemoMorvaten.conf" dir table
    dir=$(sed -n 's/^DataDirectory=//p' "$conf" 2>/dev/null | head -n1)
    [[ -n $dir ]] || dir="${XDG_DATA_HOME:-$HOME/.local/share}/Valdor/DemoMorvaten"
    table="${dir%/}/ports1.txt"
    [[ -r $table ]] && sed -n 's/^\([0-9][0-9]*\)[[:space:]].*/\1/p' "$table"
    printf '%s\n' 63 64
    compgen -G '/dev/serial/by-id/*'
    compgen -G '/dev/tty[SUA][SCM]*[0-9]'
    compgen -G '/dev/ttyUSB*'
    compgen -G '/dev/ttyACM*'
}

_morvaten_cli() {
    local cur prev words cword
    _init_completion -n =: || return
    local prog=${words[0]} cmd="" i
    for ((i = 1; i < cword; i++)); do
        [[ ${words[i]} != -* ]] && { cmd=${words[i]}; break; }
    done
    if [[ -z $cmd ]]; then
        COMPREPLY=($(compgen -W "$(_morvaten_cli_help "$prog" "" | sed -n 's/^  \([a-z][a-z0-9-]*\) .*/\1/p') --help --version" -- "$cur"))
        return
    fi
    local help
    help=$(_morvaten_cli_help "$prog" "$cmd")
    # What the option before the cursor takes, as its help writes it after the
    # option's name ("--format 3..7", "--parity none|odd|even", "--data DIR").
    if [[ $prev == --* ]]; then
        local forms f takes=""
        forms=$(grep -oE -- "$prev [^] ,;)]+" <<<"$help" | sed "s/^$prev //")
        for f in $forms; do
            if [[ $f =~ ^[0-9]+\.\.[0-9]+$ || $f =~ ^[a-z0-9]+(\|[a-z0-9]+)+$ ]]; then
                takes=$f
                break
            fi
            [[ -n $takes ]] || takes=$f
        done
        if [[ $prev == --port* || $prev == --device* || $takes == PORT* ]]; then
            COMPREPLY=($(compgen -W "$(_morvaten_cli_ports)" -- "$cur"))
        elif [[ $takes =~ ^([0-9]+)\.\.([0-9]+)$ ]]; then
            COMPREPLY=($(compgen -W "$(seq "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}")" -- "$cur"))
        elif [[ $takes =~ ^[a-z0-9]+(\|[a-z0-9]+)+$ ]]; then
            COMPREPLY=($(compgen -W "${takes//|/ }" -- "$cur"))
        elif [[ $takes == DIR* ]]; then
            _filedir -d
        elif [[ $takes == SETTINGS* ]]; then
            local keys head=${cur%,*} last=${cur##*,}
            keys=$(sed -n '/SETTINGS: comma-separated key=value of/,/^  [^ ]/p' <<<"$help" | grep -oE '[a-z0-9]+=' | sort -u)
            [[ $head == "$cur" ]] && head="" || head="$head,"
            if [[ $last == port=* ]]; then
                COMPREPLY=($(compgen -P "${head}port=" -W "$(_morvaten_cli_ports)" -- "${last#port=}"))
            else
                COMPREPLY=($(compgen -P "$head" -W "$keys" -- "$last"))
            fi
            compopt -o nospace 2>/dev/null
        elif [[ $takes =~ FILE|LOG|OUT|PATH ]]; then
            _filedir
        fi
        [[ -n $takes ]] && return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(grep -oE -- '--[a-z0-9][a-z0-9-]*' <<<"$help" | sort -u) --help" -- "$cur"))
        return
    fi
    _filedir
}
complete -F _morvaten_cli morvaten-cli
