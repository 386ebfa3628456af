#!/usr/bin/env bash
# The Debian package as a user gets it: built with cpack, unpacked into a scratch root with
# dpkg -x, then both programs started from their desktop entries under Xvfb, in a Chinese locale,
# with a scratch home. Checks that the package depends only on run-time packages, that every
# library resolves, that the entries are valid, that the programs come up in the user's language
# and find the user's device list, end cleanly on SIGTERM, and write only into the user's folders.
#   package_test.sh BUILD_FOLDER
# The screenshots stay in BUILD_FOLDER/package-test/ to be looked at.
set -euo pipefail
if [ -z "${VS_PACKAGE_TEST_DISPLAY:-}" ]; then
    exec env VS_PACKAGE_TEST_DISPLAY=1 xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi
BUILD=$(cd "$1" && pwd)
SHOTS="$BUILD/package-test"
# (The real path: the programs see theirs through /proc/self/exe.)
WORK=$(cd "$(mktemp -d)" && pwd -P)
# Device discovery only on loopback, also when the script is run by hand.
export HALDENLINK_CONFIG=${HALDENLINK_CONFIG:-discovery=127.0.0.1:9}
APP=""
QUORVEL=""
cleanup() {
    for pid in $APP $QUORVEL; do
        kill -KILL "$pid" 2>/dev/null || true
    done
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

echo "== package"
cpack -G DEB -B "$WORK/cpack" --config "$BUILD/CPackConfig.cmake" >"$WORK/cpack.log" 2>&1 || {
    cat "$WORK/cpack.log"
    fail "cpack"
}
DEB=$(ls "$WORK"/cpack/vistrel_*.deb)
DEPENDS=$(dpkg-deb -f "$DEB" Depends)
echo "Depends: $DEPENDS"
# Nothing that only builds or tests need, and nothing of the device simulator's.
for p in $(echo "$DEPENDS" | tr ',|' '\n\n' | awk '{print $1}'); do
    case "$p" in
    *-dev | *-dev-bin | googletest | xvfb | xauth | xdotool | ffmpeg | gstreamer1.0-tools | cmake | clang* | \
        libmicrohttpd* | libgstrtspserver* | libx264* | libbenchmark*)
        fail "the package depends on $p" ;;
    esac
done
# What the programs load by name at run time comes from a package the package depends on: the
# GStreamer elements of talk and of local playback (with the parsers and decoders decodebin picks
# for the recordings' H.264, H.265 and Motion JPEG), and Qt's X11 display plugin. (Found on this
# machine, which has every package installed: what matters is which package holds each.)
depended=" $(echo "$DEPENDS" | tr ',|' '\n\n' | awk '{print $1}' | tr '\n' ' ') "
elements=(appsrc appsink alawenc mulawenc rtppcmapay rtppcmupay rtspsrc filesrc avidemux queue capsfilter
    decodebin videoscale videoconvert autoaudiosink h264parse h265parse avdec_h264 avdec_h265 jpegdec)
loaded=$(for element in "${elements[@]}"; do
    gst-inspect-1.0 "$element" 2>/dev/null | sed -n 's/^ *Filename *//p' | head -n 1 || true
done)
loaded="$loaded $(ls /usr/lib/*/qt6/plugins/platforms/libqxcb.so 2>/dev/null || true)"
[ "$(echo "$loaded" | wc -w)" -eq $((${#elements[@]} + 1)) ] ||
    fail "not every element or plugin was found on this machine: $loaded"
for file in $loaded; do
    # (/lib is /usr/lib on a merged-/usr system, where the packages list the files)
    package=$({ dpkg -S "$file" || dpkg -S "$(readlink -f "$file")"; } 2>/dev/null | head -n 1 | cut -d: -f1 || true)
    case "$depended" in
    *" $package "*) ;;
    *) fail "$file comes from $package, which the package does not depend on" ;;
    esac
done

ROOT="$WORK/root"
dpkg -x "$DEB" "$ROOT"
dpkg-deb -c "$DEB" | awk '{print $6}' | grep -v '^\./usr/' && fail "files outside /usr"
# (grep without -q: an early exit would end dpkg-deb with SIGPIPE and pipefail hide the match)
dpkg-deb -c "$DEB" | grep -Ei 'devsim|make_demo|_test|\.h$|\.a$|lib[a-z]+\.so$' && fail "build or test files in the package"
for f in "$ROOT"/usr/bin/* "$ROOT"/usr/lib/vistrel/*.so.*; do
    file -bL "$f" | grep ', stripped' >/dev/null || fail "$(basename "$f") is not stripped"
    ldd "$f" | grep 'not found' && fail "$(basename "$f"): a library is not found"
done
for entry in vistrel quorvel; do
    desktop-file-validate "$ROOT/usr/share/applications/$entry.desktop" || fail "$entry.desktop"
    for size in 16 24 32 48 64 128 256; do
        [ -s "$ROOT/usr/share/icons/hicolor/${size}x${size}/apps/$entry.png" ] || fail "no ${size}px $entry icon"
    done
done

# The user: a home, XDG folders of their own, a Videos folder named in user-dirs.dirs and a
# device list holding one camera (at a loopback port nobody answers).
HOME_DIR="$WORK/home"
CONFIG="$WORK/config"
DATA="$WORK/data"
mkdir -p "$HOME_DIR" "$CONFIG/vistrel" "$WORK/seed"
echo 'XDG_VIDEOS_DIR="$HOME/Filme"' >"$CONFIG/user-dirs.dirs"
"$BUILD/bin/make_demo_files" "$WORK/seed" 9 1 >/dev/null
cp "$WORK/seed/list.dat" "$CONFIG/vistrel/list.dat"
find "$ROOT" -printf '%p %s %T@ %m\n' | sort >"$WORK/root.before"

mkdir -p "$SHOTS"
# start ENTRY [THEN]: runs the entry's command under the user's environment until its window
# shows, takes a screenshot, keeps the window's title in WORK/ENTRY.title, runs THEN WINDOW, and
# ends the program with SIGTERM.
start() {
    local entry=$1 then=${2:-} command window="" rc=0
    command=$(sed -n 's/^Exec=//p' "$ROOT/usr/share/applications/$entry.desktop")
    (cd "$HOME_DIR" && exec env -u QT_QPA_PLATFORM -u LANGUAGE -u LC_ALL -u LC_MESSAGES \
        PATH="$ROOT/usr/bin:$PATH" HOME="$HOME_DIR" XDG_CONFIG_HOME="$CONFIG" XDG_DATA_HOME="$DATA" \
        LANG=zh_CN.UTF-8 $command) >"$WORK/$entry.log" 2>&1 &
    APP=$!
    for _ in $(seq 1 60); do
        window=$(xdotool search --onlyvisible --pid "$APP" 2>/dev/null | head -n 1) && [ -n "$window" ] && break
        kill -0 "$APP" 2>/dev/null || break
        sleep 0.5
    done
    [ -n "$window" ] || {
        cat "$WORK/$entry.log" >&2
        fail "$entry: no window"
    }
    sleep 3
    ffmpeg -loglevel error -y -f x11grab -video_size 1280x800 -i "$DISPLAY" -frames:v 1 "$SHOTS/$entry.png"
    xdotool getwindowname "$window" >"$WORK/$entry.title"
    [ -z "$then" ] || "$then" "$window"
    kill -TERM "$APP"
    ended "$APP" || fail "$entry did not end within 20 s of SIGTERM"
    wait "$APP" || rc=$?
    APP=""
    [ "$rc" -eq 0 ] || {
        cat "$WORK/$entry.log" >&2
        fail "$entry: exit status $rc after SIGTERM"
    }
}

# ended PID: true once the process has ended, within 20 s.
ended() {
    for _ in $(seq 1 40); do
        [ -d "/proc/$1" ] && [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" != Z ] || return 0
        sleep 0.5
    done
    return 1
}

# Vistrel's playback command (its left panel's last line, at the same place in every language):
# the installed quorvel starts and shows its window.
playback() {
    local window=""
    xdotool mousemove --window "$1" 74 567 click 1
    for _ in $(seq 1 40); do
        QUORVEL=$(pgrep -f "^$ROOT/usr/bin/quorvel" | head -n 1 || true)
        [ -n "$QUORVEL" ] && window=$(xdotool search --onlyvisible --pid "$QUORVEL" 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && break
        sleep 0.5
    done
    [ -n "$window" ] || fail "Vistrel's playback command did not bring up the installed quorvel"
    kill -TERM "$QUORVEL" || true
    ended "$QUORVEL" || fail "the quorvel Vistrel started did not end within 20 s of SIGTERM"
    QUORVEL=""
}

echo "== vistrel"
start vistrel playback
[ "$(cat "$DATA/vistrel/param/languageVer.js")" = "var language=0;" ] ||
    fail "the parameter pages' language is not the user's (Chinese)"
[ -d "$HOME_DIR/Filme/Vistrel" ] || fail "recordings do not default to the user's Videos folder"
[ -d "$HOME_DIR/Pictures/Vistrel" ] || fail "snapshots do not default to the user's Pictures folder"
[ -d "$DATA/vistrel/log" ] || fail "no log folder in the user's data folder"

echo "== quorvel"
start quorvel
[ "$(cat "$WORK/quorvel.title")" = "Quorvel - Camera 1" ] || fail "the playback program did not open the user's device"

find "$ROOT" -printf '%p %s %T@ %m\n' | sort >"$WORK/root.after"
diff "$WORK/root.before" "$WORK/root.after" || fail "something was written below the install"
extra=$(find "$WORK" -mindepth 1 -maxdepth 1 ! -name root ! -name home ! -name config ! -name data \
    ! -name seed ! -name cpack ! -name '*.log' ! -name '*.title' ! -name 'root.*')
[ -z "$extra" ] || fail "written outside the user's folders: $extra"
echo "files the programs wrote:"
(cd "$WORK" && find home config data -type f | sort)
echo "screenshots: $SHOTS/vistrel.png $SHOTS/quorvel.png"
echo "PASS"
