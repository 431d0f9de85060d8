#!/usr/bin/env bash
# `make install PREFIX=...` into a folder of the test's own: exactly bin/kovalde-cli and its
# manual page arrive, the installed program converts a file, and man reads the page, which names
# every option that --help lists.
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
expected="./bin/kovalde-cli ./share/man/man1/kovalde-cli.1 "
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
for expected in "kovalde-cli - " "SYNOPSIS" "$("$program" --version)" \
    $("$program" --help | grep -o -- '--[a-z][a-z-]*'); do
    if ! grep -qF -- "$expected" <<<"$page"; then
        echo "the manual page lacks '$expected':" >&2
        echo "$page" >&2
        exit 1
    fi
done
echo "installed $installed; man reads the page"
