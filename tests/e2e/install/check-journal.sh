#!/usr/bin/env bash
# Sentrel's log as the journal receives it. The built binary ($1) runs beside Debian's own
# systemd-journald, started in a mount namespace of its own with a private /run (where the
# journal's sockets are), so nothing of the machine's journal is touched. A corrupt settings
# file makes Sentrel write a system-log line, and its start writes progress lines: both must be
# in the journal under the identifier "sentrel", the first at notice and the second at info
# priority, and on standard error as well.
set -euo pipefail
binary="$1"
if [ "${SENTREL_IN_PRIVATE_RUN:-}" != 1 ]; then
    if ! unshare -m --propagation private true 2>/dev/null; then
        echo "SKIP: this machine allows no mount namespace (unshare -m), so no private journal"
        exit 77
    fi
    SENTREL_IN_PRIVATE_RUN=1 exec unshare -m --propagation private "$0" "$@"
fi

work="$(mktemp -d)"
journald=""
sentrel=""
cleanup() {
    for pid in $sentrel $journald; do kill -KILL "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    echo "--- Sentrel's standard error:" >&2
    cat "$work/err.log" >&2 2>/dev/null || true
    echo "--- the journal:" >&2
    journalctl -D "$work/journal" --no-pager -o verbose 2>&1 | tail -n 60 >&2 || true
    exit 1
}

mount -t tmpfs -o mode=0755 sentrel-run /run
mkdir -p /run/systemd/journal /run/log
ln -s "$work/journal" /run/log/journal
mkdir -p "$work/journal"
/lib/systemd/systemd-journald >"$work/journald.log" 2>&1 &
journald=$!
for _ in $(seq 1 100); do
    [ -S /run/systemd/journal/socket ] && break
    sleep 0.1
done
[ -S /run/systemd/journal/socket ] || { cat "$work/journald.log" >&2; fail "journald did not start"; }

home="$work/home"
mkdir -p "$home/.config/sentrel" "$home/.local/share" "$home/run" "$work/frames"
chmod 700 "$home/run"
printf '{"hasCompletedOnboarding": tru' >"$home/.config/sentrel/defaults.json"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_RUNTIME_DIR="$home/run" SENTREL_CAMERA_SOURCE="$work/frames" QT_QPA_PLATFORM=xcb \
    "$binary" >"$work/out.log" 2>"$work/err.log" &
sentrel=$!

entries() { journalctl -D "$work/journal" --no-pager -t sentrel -o json 2>/dev/null || true; }
for _ in $(seq 1 300); do
    if entries | grep -q 'Camera road' && entries | grep -q 'could not be loaded'; then break; fi
    kill -0 "$sentrel" 2>/dev/null || break
    sleep 0.1
done
json="$(entries)"
grep -q 'could not be loaded' <<<"$json" || fail "the settings reset is not in the journal"
grep -q 'Camera road' <<<"$json" || fail "the start's progress lines are not in the journal"
# PRIORITY 5 is notice, 6 info (syslog's numbers).
grep 'could not be loaded' <<<"$json" | grep -q '"PRIORITY":"5"' ||
    fail "the settings reset is not at notice priority"
grep 'Camera road' <<<"$json" | grep -q '"PRIORITY":"6"' ||
    fail "the progress line is not at info priority"
grep -q '"SYSLOG_IDENTIFIER":"sentrel"' <<<"$json" || fail "no entry names sentrel"
# Each line once in the journal, and on standard error too.
[ "$(grep -c 'Camera road' <<<"$json")" = 1 ] || fail "the progress line is in the journal twice"
grep -q 'could not be loaded' "$work/err.log" || fail "the settings reset is not on standard error"
grep -q 'Camera road' "$work/err.log" || fail "the progress line is not on standard error"

kill -TERM "$sentrel"
status=0
wait "$sentrel" || status=$?
sentrel=""
[ "$status" = 0 ] || fail "Sentrel ended with $status"
echo "the journal has Sentrel's lines: $(grep -c . <<<"$json") entries"
