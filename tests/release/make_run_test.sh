#!/usr/bin/env bash
# The README's first command as a new user meets it on a machine without a display: `make run`
# must exit 0, and the screenshot it saves must show the window's three banners (red, yellow and
# teal), so that the front door cannot break unseen.
#
# usage: make_run_test.sh SOURCE_DIR
set -euo pipefail
root=$1
log=$(mktemp)
# A make of its own, not a part of the one that may be running the tests, and no display.
unset MAKEFLAGS MFLAGS MAKELEVEL DISPLAY

# ImageMagick's convert as a slow machine runs it: whatever it writes to a pipe ends a moment
# later, so a reader that stops early (grep -q) makes it fail as it would there.
shims=$(mktemp -d)
trap 'rm -f "$log"; rm -rf "$shims"' EXIT
cat >"$shims/convert" <<'SHIM'
#!/usr/bin/env bash
/usr/bin/convert "$@" || exit
case "${!#}" in
*:-) sleep 0.3 && echo '# end' ;;
esac
SHIM
chmod +x "$shims/convert"
export PATH="$shims:$PATH"

shot="$root/build/kovalde.png"
rm -f "$shot"
if ! make -C "$root" --no-print-directory run >"$log" 2>&1; then
    cat "$log" >&2
    echo "make run failed" >&2
    exit 1
fi
if [ ! -s "$shot" ]; then
    cat "$log" >&2
    echo "make run saved no screenshot at $shot" >&2
    exit 1
fi

# Each banner's colour must cover a good part of the screen, not a stray pixel.
histogram=$(/usr/bin/convert "$shot" -format %c histogram:info:-)
status=0
for colour in FF0000 FFFF00 008080; do
    pixels=$(awk -v colour="#$colour" 'index($0, colour) { sub(":", "", $1); print $1 }' \
             <<<"$histogram")
    if [ "${pixels:-0}" -lt 2000 ]; then
        echo "the screenshot shows ${pixels:-no} pixels of #$colour; a banner covers thousands" >&2
        status=1
    fi
done
exit $status
