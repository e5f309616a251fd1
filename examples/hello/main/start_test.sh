#!/usr/bin/env bash
# Starts the built hello-teskar with a HOME of its own, waits until its run
# loop runs, stops it with SIGTERM and checks that it ended cleanly, having
# loaded its page from its Resources folder.
set -euo pipefail
program=$1
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
HOME=$work "$program" 2> "$work/log.txt" &
pid=$!
# The run loop is up once the first frame request has been dispatched.
for _ in $(seq 600); do
  grep -q 'event="frame_requested"' "$work/log.txt" && break
  sleep 0.1
done
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
fail() { echo "hello-teskar: $1"; cat "$work/log.txt"; exit 1; }
[ "$status" -eq 0 ] || fail "exit status $status"
grep -q 'name="runtime.init" message="runtime initialized" app="hello"' "$work/log.txt" || fail "no runtime.init"
grep -q 'name="webview.load" message="loaded webview source" kind="assets"' "$work/log.txt" || fail "no page"
grep -q 'name="runtime.done"' "$work/log.txt" || fail "no runtime.done"
echo "hello-teskar started, showed its page and ended cleanly"
