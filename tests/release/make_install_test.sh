#!/usr/bin/env bash
# `make install PREFIX=...` into a folder of the test's own: exactly bin/kovalde-cli, its manual
# page and its bash completion arrive; the installed program converts a file; man reads the page,
# with its sections and every option that --help lists; and bash completes the options (the same
# as --help's), the format names and the LPC families.
#
# usage: make_install_test.sh SOURCE_DIR
set -euo pipefail
root=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
# A make of its own, not a part of the one that may be running the tests.
unset MAKEFLAGS MFLAGS MAKELEVEL

if ! make -C "$root" --no-print-directory install PREFIX="$prefix/usr" >"$prefix/make.log" 2>&1; then
    cat "$prefix/make.log" >&2
    echo "make install failed" >&2
    exit 1
fi

installed=$(cd "$prefix/usr" && find . -type f -o -type l | sort | tr '\n' ' ')
expected="./bin/kovalde-cli ./share/bash-completion/completions/kovalde-cli ./share/man/man1/kovalde-cli.1 "
if [ "$installed" != "$expected" ]; then
    echo "installed: $installed; expected: $expected" >&2
    exit 1
fi

program="$prefix/usr/bin/kovalde-cli"
printf '\001\002\003' >"$prefix/app.bin"
"$program" "$prefix/app.bin"
if [ "$(cat "$prefix/app.hex")" != "$(printf ':03000000010203F7\r\n:00000001FF\r')" ]; then
    echo "the installed program wrote: $(od -c "$prefix/app.hex")" >&2
    exit 1
fi

page=$(LC_ALL=C MANWIDTH=200 man -l "$prefix/usr/share/man/man1/kovalde-cli.1")
for expected in "kovalde-cli - " "SYNOPSIS" "DESCRIPTION" "OPTIONS" "EXAMPLES" "EXIT STATUS" \
    "ENVIRONMENT" "TMPDIR" "FILES" "SEE ALSO" "objcopy(1)" "srec_cat(1)" \
    $("$program" --help | grep -o -- '--[a-z][a-z0-9-]*'); do
    if ! grep -qF -- "$expected" <<<"$page"; then
        echo "the manual page lacks '$expected':" >&2
        echo "$page" >&2
        exit 1
    fi
done
# What bash offers after the words given, the last being completed.
complete_words() {
    bash -c 'shopt -s extglob
        source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
        _kovalde_cli
        printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' \
        complete "$prefix/usr/share/bash-completion/completions/kovalde-cli" kovalde-cli "$@"
}
check_completion() {
    local got
    got=$(cd "$prefix" && complete_words "${@:2}")
    if [ "$got" != "$1" ]; then
        echo "'kovalde-cli ${*:2}' completes to '$got'; expected '$1'" >&2
        exit 1
    fi
}
check_completion "--crc16 --crc32 --crc32-stm32 " --crc
check_completion "--crc16 --crc32 --crc32-stm32 --crop " --cr
check_completion "s19 srec " -O s
check_completion "arm7 cortex-m " --lpc-checksum ""
check_completion "app.bin " --at 0x100 a
# Every value offered after an option is one the program takes: a usage error (status 2) would
# say it is not. The program may still refuse the file for that value (status 1).
printf '\001\002\003\004\005\006\007\010' >"$prefix/words.bin"
for option in -I -O --lpc-checksum --verilog-width --swap-bytes; do
    more=()
    [ "$option" = --verilog-width ] && more=(-O verilog)
    for value in $(cd "$prefix" && complete_words "$option" ""); do
        status=0
        (cd "$prefix" && "$program" "${more[@]}" "$option" "$value" -o words.out words.bin) \
            >/dev/null 2>&1 || status=$?
        if [ "$status" -eq 2 ]; then
            echo "bash offers '$option $value', which kovalde-cli refuses as a usage error" >&2
            exit 1
        fi
    done
done
# Every option of --help, and no other.
options=$("$program" --help | grep -E '^ {2,6}-' | tr -d , |
    awk '{ print $1; if ($2 ~ /^--/) print $2 }' | sort -u | tr '\n' ' ')
check_completion "$options" -
echo "installed $installed; man reads the page; bash completes"
