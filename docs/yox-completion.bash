# bash completion for yox, the command-line tool of the yox library
# (installed as share/bash-completion/completions/yox).

_yox() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local commands="info copy compile validate export import help"
    if [ "$cword" -eq 1 ]; then
        COMPREPLY=($(compgen -W "$commands --help -h --version" -- "$cur"))
        return
    fi

    local command=${words[1]} options=""
    case $command in
        info) options="--help -h --" ;;
        copy) options="--model --modeldir --help -h --" ;;
        compile) options="--modeldir --builtin --help -h --" ;;
        validate) options="--model --modeldir --format --help -h --" ;;
        export) options="--model --modeldir --format --srs --overwrite --help -h --" ;;
        import) options="--model --modeldir --help -h --" ;;
        *) return ;;
    esac

    case $prev in
        --model)
            COMPREPLY=($(compgen -f -X '!*.[iI][lL][iI]' -- "$cur") $(compgen -d -- "$cur"))
            return ;;
        --modeldir)
            COMPREPLY=($(compgen -d -- "$cur"))
            return ;;
        --format)
            if [ "$command" = validate ]; then
                COMPREPLY=($(compgen -W "text json" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "GPKG PostgreSQL GeoJSON" -- "$cur"))
            fi
            return ;;
        --srs)
            COMPREPLY=($(compgen -W "EPSG:2056 EPSG:21781" -- "$cur"))
            return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -o filenames -F _yox yox
