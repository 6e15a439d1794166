#!/usr/bin/env bash
# tools/DSZ.com - DSZ for The Corvane Store on Linux, done by lrzsz sz:
# "[port P] [handshake H] [pB<n>] [z] sx|sb|sz [-k] file ...". The door
# hands the caller's line over as standard input and output, so "port" and
# "handshake" have nothing left to choose; pB<n> is sz's buffer size, sx
# Xmodem (CRC when the receiver asks for it), sb Ymodem, sz Zmodem, -k 1024-
# byte blocks. DOS names are mapped as the door maps them. Messages and the
# transfer's progress go to standard error (the sysop's screen), never to
# the caller's line. Without sx, sb or sz nothing is sent and the exit code
# is 1, as DSZ does.
set -u
export LC_ALL=C
. "$(dirname -- "$0")/dos-path.sh"

fail() {
    echo "DSZ: $*" >&2
    exit 1
}

options=()
protocol=''
while (($#)) && [[ -z $protocol ]]; do
    word=$1
    shift
    case ${word,,} in
        port)  # its number, when there is one (a local door has none)
            (($#)) && [[ $1 =~ ^[0-9]+$ ]] && shift
            ;;
        handshake)
            (($#)) || fail "$word needs a value"
            shift
            ;;
        pb*)
            [[ ${word:2} =~ ^[0-9]+$ ]] || fail "$word is not a buffer size"
            options+=(--bufsize "${word:2}")
            ;;
        z) ;;  # a Zmodem switch that sz does not need
        sx) protocol=--xmodem ;;
        sb) protocol=--ymodem ;;
        sz) protocol=--zmodem ;;
        *) fail "$word is not a DSZ word this DSZ knows" ;;
    esac
done
[[ -n $protocol ]] || fail "no command: give sx, sb or sz and the files to send"
while (($#)) && [[ $1 == -* ]]; do
    case $1 in
        -k | -K) options+=(--1k) ;;
        *) fail "option $1 is not supported" ;;
    esac
    shift
done
(($#)) || fail "no file to send"
files=()
for f in "$@"; do
    path=$(dos_path "$f")
    [[ -f $path ]] || fail "$f: file not found"
    files+=("$path")
done
command -v sz >/dev/null || fail "lrzsz sz is missing: install the Debian package lrzsz"
exec sz "$protocol" "${options[@]}" "${files[@]}"
