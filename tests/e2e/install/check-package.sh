#!/usr/bin/env bash
# Builds the Debian package from the build in $1, checks its contents and dependencies, unpacks
# it into a scratch root and starts the packaged binary there (on the display this runs on),
# which must come up and end cleanly on SIGTERM. $2 is "hardened" for a build with Debian's
# hardening flags (Release, no sanitizers), whose binary is checked for them.
set -euo pipefail
build="$1"
hardening="${2:-hardened}"
work="$(mktemp -d)"
pid=""
cleanup() {
    if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log" >&2; fail "cpack did not build the package"; }
deb="$(ls "$work"/out/*.deb 2>/dev/null | head -n 1)"
[ -n "$deb" ] || fail "no .deb was made"

dpkg-deb --field "$deb" Package | grep -qx sentrel || fail "the package is not named sentrel"
depends="$(dpkg-deb --field "$deb" Depends)"
echo "Depends: $depends"
echo "$depends" | grep -q libqt6widgets6 || fail "the package does not depend on Qt's widgets"

id=com.tallowmere.sentrel
contents="$(dpkg-deb --contents "$deb")"
for path in ./usr/bin/sentrel ./usr/share/applications/$id.desktop \
    ./usr/share/metainfo/$id.metainfo.xml ./usr/share/icons/hicolor/scalable/apps/$id.svg \
    ./usr/share/icons/hicolor/symbolic/apps/$id-symbolic.svg; do
    echo "$contents" | grep -q " $path\$" || fail "the package lacks $path"
done

# Debian's checks: no error and no warning, pedantic ones included (informational notes pass).
lintian --version
lintian --pedantic --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log" >&2; fail "lintian found errors or warnings"; }
cat "$work/lintian.log"
for path in ./usr/share/doc/sentrel/copyright ./usr/share/doc/sentrel/changelog.Debian.gz \
    ./usr/share/man/man1/sentrel.1.gz; do
    echo "$contents" | grep -q " $path\$" || fail "the package lacks $path"
done
dpkg-deb --field "$deb" Maintainer | grep -q '^[A-Za-z].* <.*@.*>$' ||
    fail "the maintainer has no name: $(dpkg-deb --field "$deb" Maintainer)"

root="$work/root"
dpkg-deb -x "$deb" "$root"
# Built with Debian's hardening: the stack protector and FORTIFY's checked functions are called.
if [ "$hardening" = hardened ]; then
    symbols="$(readelf --dyn-syms --wide "$root/usr/bin/sentrel")"
    # (Here-strings, not pipes: grep -q ends early, and pipefail would count the writer's SIGPIPE.)
    grep -q ' __stack_chk_fail' <<<"$symbols" || fail "the binary has no stack protector"
    grep -Eq ' __[a-z0-9_]+_chk(@|$)' <<<"$symbols" || fail "the binary calls no FORTIFY function"
    grep -q 'BIND_NOW\|FLAGS.*NOW' <<<"$(readelf --dynamic "$root/usr/bin/sentrel")" ||
        fail "the binary is not bound at start (-z now)"
    grep -q GNU_RELRO <<<"$(readelf --program-headers "$root/usr/bin/sentrel")" || fail "no relro"
else
    echo "A sanitizer or debug build carries no hardening flags; the Release build's run checks them."
fi
grep -qx "Exec=/usr/bin/sentrel" "$root/usr/share/applications/$id.desktop" ||
    fail "the packaged entry does not start /usr/bin/sentrel"
desktop-file-validate "$root/usr/share/applications/$id.desktop" || fail "invalid packaged entry"

# Start the packaged binary with a home of its own.
home="$work/home"
mkdir -p "$home/run" && chmod 700 "$home/run"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb \
    "$root/usr/bin/sentrel" --preferences >"$work/out.log" 2>"$work/err.log" &
pid=$!
for _ in $(seq 1 200); do
    if grep -q '^\[Sentrel\]' "$work/err.log"; then break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
grep -q '^\[Sentrel\]' "$work/err.log" ||
    { cat "$work/out.log" "$work/err.log" >&2; fail "the packaged Sentrel did not start"; }

# Its preferences window carries what ties it to its desktop entry: a WM_CLASS whose class is the
# entry's StartupWMClass, and an icon. Qt names a window before it has set all of its
# properties, and may make short-lived windows of the same name, so each candidate is looked at
# until one carries both (or the deadline passes).
wmclass="$(grep '^StartupWMClass=' "$root/usr/share/applications/$id.desktop" | cut -d= -f2)"
[ -n "$wmclass" ] || fail "the desktop entry has no StartupWMClass"
found=""
seen=""
for _ in $(seq 1 100); do
    for window in $(xwininfo -root -tree | awk '/"Sentrel"/ { print $1 }'); do
        classes="$(xprop -id "$window" WM_CLASS 2>/dev/null || true)"
        seen="$window: $classes"
        if grep -q "\"$wmclass\"\$" <<<"$classes" &&
            grep -q 'Icon (' <<<"$(xprop -id "$window" _NET_WM_ICON 2>/dev/null || true)"; then
            found="$window"
            break 2
        fi
    done
    sleep 0.1
done
[ -n "$seen" ] || fail "the packaged Sentrel opened no preferences window"
[ -n "$found" ] ||
    fail "no window named Sentrel has WM_CLASS ending in \"$wmclass\" and an icon (last: $seen)"

# While it runs, the command line still answers by itself: help, and a misuse as an error.
again() {
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb timeout 20 "$root/usr/bin/sentrel" "$@"
}
status=0
again --help >"$work/help.log" 2>&1 || status=$?
[ "$status" = 0 ] && grep -q -- --toggle-detection "$work/help.log" ||
    fail "--help beside a running Sentrel ended with $status: $(cat "$work/help.log")"
status=0
again --bogus-option >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "--bogus-option beside a running Sentrel ended with $status, not 2"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" = 0 ] || { cat "$work/err.log" >&2; fail "the packaged Sentrel ended with $status"; }
echo "packaged, unpacked and ran: $(basename "$deb")"
