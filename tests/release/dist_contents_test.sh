#!/usr/bin/env bash
# `make dist` of a Windows build into a folder of the test's own: the zip holds exactly the two
# programs, the LICENSE and README.txt, the last two as they are in the source tree (README.txt
# with Windows line ends).
#
# usage: dist_contents_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
root=$1
build=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

archive=$("$root/scripts/make-dist" "$build" "$out")
listed=$(unzip -Z1 "$archive" | sort | tr '\n' ' ')
expected="Kovalde.exe LICENSE README.txt kovalde-cli.exe "
if [ "$listed" != "$expected" ]; then
    echo "the zip holds: $listed; expected: $expected" >&2
    exit 1
fi
unzip -q "$archive" -d "$out/unpacked"
cmp "$out/unpacked/LICENSE" "$root/LICENSE"
if grep -qv $'\r$' "$out/unpacked/README.txt"; then
    echo "README.txt has a line without CR LF" >&2
    exit 1
fi
if ! grep -q '^# Kovalde' "$out/unpacked/README.txt"; then
    echo "README.txt is not the README" >&2
    exit 1
fi
"$root/scripts/check-pe" "$out/unpacked/Kovalde.exe" PE32 >/dev/null
echo "the zip holds $listed"
