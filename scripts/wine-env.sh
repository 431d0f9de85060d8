# Shared by wine-session and run-window (sourced, not run): a private Wine prefix under build/ and
# a private Xvfb display.

KOVALDE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
WINE=/usr/lib/wine/wine64
export WINEPREFIX=${KOVALDE_WINEPREFIX:-$KOVALDE_ROOT/build/wine-prefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
# A fixed locale, so the ANSI code page (1252) and the names of files are the same on every machine.
export LANG=C.UTF-8 LC_ALL=C.UTF-8

xvfb_pid=
wineserver_started=

# Starts Xvfb on the first free display from :90 up and exports DISPLAY.
start_xvfb() {
    local display
    for display in $(seq 90 140); do
        [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ] && continue
        Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        local tries
        for tries in $(seq 50); do
            [ -e "/tmp/.X11-unix/X$display" ] && break
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$xvfb_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$display" ]; then
            export DISPLAY=":$display"
            return 0
        fi
        xvfb_pid=  # another program took that display meanwhile: try the next one
    done
    echo "no free X display between :90 and :140" >&2
    return 1
}

# Creates the prefix once. Managed=N: with no window manager under Xvfb, Wine must manage its
# windows itself, or closing a window stalls and maximizing is ignored. The prefix has none of
# Windows' fonts: the window's Japanese font is replaced by one with Japanese and Latin letters
# (IPAPGothic); otherwise Wine picks a Japanese font without Latin letters and the button shows
# empty boxes. Consolas becomes Liberation Sans Narrow: the free fixed-pitch fonts are too wide
# for the banners at that height, and so is Wine's own fallback. Without these fonts the window
# still works, with Wine's fallbacks.
prepare_prefix() {
    local marker="$WINEPREFIX/.kovalde-prefix-5"
    [ -f "$marker" ] && return 0
    mkdir -p "$WINEPREFIX"
    # The server that wineboot started stays up for the settings below (each then takes a moment,
    # not a server's start); the `wineserver -w` at the end waits until it has saved them.
    "$WINE" wineboot -i >/dev/null 2>&1
    # Wine's own fonts, Marlett among them: without it the caption buttons show letters.
    if compgen -G '/usr/share/wine/fonts/*.ttf' >/dev/null; then
        mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
        cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
    fi
    local replacements='HKCU\Software\Wine\Fonts\Replacements'
    {
        "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f
        "$WINE" reg add "$replacements" /v 'ＭＳ Ｐゴシック' /t REG_SZ /d IPAPGothic /f
        "$WINE" reg add "$replacements" /v Consolas /t REG_SZ /d 'Liberation Sans Narrow' /f
    } >/dev/null 2>&1
    wineserver -w
    touch "$marker"
}

start_wineserver() {
    wineserver -p
    wineserver_started=1
}

stop_all() {
    if [ -n "$wineserver_started" ]; then
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
}
