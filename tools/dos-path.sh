# tools/dos-path.sh - the door's rules for DOS names, for PKZIP.exe and
# DSZ.com: "X:" through VEXDRIVE_X (else dropped, the rest taken from /),
# "\" as "/", and each component that does not exist as written found in its
# directory without regard to case. Sourced, not run.

# Prints the host path of the DOS name $1.
dos_path() {
    local name=$1 path='' rest part entry found dir resolving=1
    if [[ $name =~ ^([A-Za-z]):(.*)$ ]]; then
        local drive="VEXDRIVE_${BASH_REMATCH[1]^^}"
        path=${!drive:-/}
        rest=${BASH_REMATCH[2]}
    else
        rest=$name
        [[ $rest == [\\/]* ]] && path=/
    fi
    rest=${rest//\\//}
    local -a parts
    IFS=/ read -r -a parts <<<"$rest"
    for part in "${parts[@]}"; do
        [[ -z $part ]] && continue
        dir=${path:-.}
        if ((resolving)) && [[ $part != . && $part != .. && ! -e $dir/$part && ! -L $dir/$part ]]; then
            found=''
            for entry in "$dir"/* "$dir"/.*; do
                entry=${entry##*/}
                if [[ ${entry,,} == "${part,,}" ]]; then
                    found=$entry
                    break
                fi
            done
            [[ -n $found ]] && part=$found
        fi
        if [[ -z $path ]]; then
            path=$part
        elif [[ $path == */ ]]; then
            path+=$part
        else
            path+=/$part
        fi
        ((resolving)) && [[ ! -e $path && ! -L $path ]] && resolving=0
    done
    [[ $rest == */ && -n $path && $path != */ ]] && path+=/
    printf '%s' "${path:-.}"
}
