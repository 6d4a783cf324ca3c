#!/usr/bin/env bash
# Installs the build in $1 into a temporary prefix and checks what a desktop needs: the binary,
# the desktop entry (valid, starting the installed binary, named as the application id that
# Sentrel announces), the hicolor icons (application and symbolic) and valid AppStream metainfo.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

id=com.tallowmere.sentrel
binary="$prefix/bin/sentrel"
entry="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
[ -x "$binary" ] || fail "no executable $binary"
[ -f "$entry" ] || fail "no desktop entry $entry"
[ -f "$prefix/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon"
[ -f "$prefix/share/icons/hicolor/symbolic/apps/$id-symbolic.svg" ] || fail "no symbolic icon"
extension="$prefix/share/gnome-shell/extensions/sentrel-focus@tallowmere.com"
[ -f "$extension/metadata.json" ] && [ -f "$extension/extension.js" ] ||
    fail "no GNOME Shell extension"
# Both forms side by side: the script for GNOME Shell 43-44, the ES module for 45 and later.
forms="$prefix/share/sentrel/gnome-shell-extension"
grep -q '"43", "44"' "$forms/43/sentrel-focus@tallowmere.com/metadata.json" ||
    fail "no extension for GNOME Shell 43-44"
grep -q '"45"' "$forms/45/sentrel-focus@tallowmere.com/metadata.json" &&
    grep -q '^export default class' "$forms/45/sentrel-focus@tallowmere.com/extension.js" ||
    fail "no ES-module extension for GNOME Shell 45 and later"
[ -f "$metainfo" ] || fail "no metainfo $metainfo"
[ -f "$prefix/share/man/man1/sentrel.1.gz" ] || fail "no manual page"
zcat "$prefix/share/man/man1/sentrel.1.gz" | grep -q '^\.B \\-\\-toggle\\-detection' ||
    fail "the manual page does not document --toggle-detection"

desktop-file-validate "$entry" || fail "desktop-file-validate rejected the entry"
grep -qx "Exec=$binary" "$entry" || fail "the entry does not start $binary: $(grep ^Exec= "$entry")"
grep -qx "Icon=$id" "$entry" || fail "the entry's icon is not $id"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli rejected the metainfo"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $id.desktop"

# The application announces the same id as its desktop file name, and its windows' WM_CLASS
# class (the application name) is the entry's StartupWMClass.
identity="$(dirname "$0")/../../../src/app/shell/ApplicationIdentity.hpp"
grep -q "kApplicationId = \"$id\"" "$identity" || fail "Sentrel announces another application id"
grep -q "kApplicationName = \"$(grep '^StartupWMClass=' "$entry" | cut -d= -f2)\"" "$identity" ||
    fail "the entry's StartupWMClass is not the application name"

# The symbolic icon is one colour that panels can recolour: no fixed fill colours in its paths.
symbolic="$prefix/share/icons/hicolor/symbolic/apps/$id-symbolic.svg"
grep -q 'fill="currentColor"' "$symbolic" || fail "the symbolic icon does not fill with currentColor"
if grep -Eq 'fill="#' "$symbolic"; then fail "the symbolic icon has a fixed fill colour"; fi
# One symbolic variant for each opacity step of the tray icon.
for percent in $(seq 5 5 95); do
    variant="$prefix/share/icons/hicolor/symbolic/apps/$id-$percent-symbolic.svg"
    [ -f "$variant" ] || fail "no symbolic icon for opacity $percent%"
    grep -q "opacity=\"0\.$(printf %02d "$percent")\"" "$variant" ||
        fail "the $percent% icon is not drawn at that opacity"
done
echo "installed and valid: $prefix"
