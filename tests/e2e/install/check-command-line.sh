#!/usr/bin/env bash
# Runs the built binary ($1) with each answer-only request of its command line, where nothing
# could start: no display (QT_QPA_PLATFORM=xcb with no DISPLAY makes any QApplication abort) and
# an empty home. Each must answer, with its exit status, and leave the home and runtime folders
# as empty as it found them: no settings folder, no instance lock, no socket.
set -euo pipefail
binary="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/home" "$work/run" && chmod 700 "$work/run"
run() {
    local status=0
    env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
        XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb \
        timeout 20 "$binary" "$@" >"$work/out" 2>"$work/err" || status=$?
    echo "$status"
}

status="$(run --help)"
[ "$status" = 0 ] || { cat "$work/err" >&2; fail "--help ended with $status"; }
for option in --help --version --toggle-detection --preferences; do
    grep -q -- "$option" "$work/out" || fail "--help does not list $option"
done
grep -q '^Usage: sentrel \[options\]' "$work/out" || fail "--help has no usage line"
[ ! -s "$work/err" ] || { cat "$work/err" >&2; fail "--help wrote to standard error"; }

status="$(run --version)"
[ "$status" = 0 ] || { cat "$work/err" >&2; fail "--version ended with $status"; }
grep -Eqx 'sentrel [0-9]+\.[0-9]+\.[0-9]+' "$work/out" || fail "--version printed: $(cat "$work/out")"

for misuse in --bogus-option -x stray "--toggle-detection --preferences"; do
    # shellcheck disable=SC2086 # the last case is two options
    status="$(run $misuse)"
    [ "$status" = 2 ] || fail "'$misuse' ended with $status, not 2"
    grep -q "sentrel --help" "$work/err" || fail "'$misuse' does not point to --help"
    [ ! -s "$work/out" ] || fail "'$misuse' wrote to standard output"
done

# Nothing ran for any of them.
leftovers="$(find "$work/home" "$work/run" -mindepth 1)"
[ -z "$leftovers" ] || fail "the answers left files behind: $leftovers"

# --toggle-detection with no Sentrel running: says so, starts none.
status="$(run --toggle-detection)"
[ "$status" = 1 ] || fail "--toggle-detection without a Sentrel ended with $status, not 1"
grep -q "not running" "$work/err" || fail "--toggle-detection did not say Sentrel is not running"
[ -z "$(find "$work/run" -mindepth 1)" ] || fail "--toggle-detection started a Sentrel"
echo "the command line answers without starting Sentrel"
