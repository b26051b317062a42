#!/usr/bin/env bash
# Where the game finds its assets: installed, copied alone, or pointed at them.
set -euo pipefail
build=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
run() { "$@" --headless --seed 3 --autostart --bot --runs 1 --frames 20000; }

# The installed game runs from its prefix, wherever it is started, and plays the
# same game as the build tree's binary.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
[ -f "$work/prefix/share/rungrush/scenes/main.json" ] || fail "assets not installed"
[ -f "$work/prefix/share/applications/rungrush.desktop" ] || fail "no desktop entry"
run "$build/bin/rungrush" --data-dir "$work/d1" --trace "$work/build.jsonl" 2>/dev/null
(cd / && run "$work/prefix/bin/rungrush" --data-dir "$work/d2" --trace "$work/installed.jsonl" 2>/dev/null) \
  || fail "the installed game did not run"
cmp -s "$work/build.jsonl" "$work/installed.jsonl" || fail "the installed game plays a different game"

# A binary copied away from its assets stops, says where it looked and how to
# point it at them. (Outside the checkout, or the search finds the checkout's.)
lone=$(mktemp -d)
trap 'rm -rf "$lone"' EXIT
cp "$build/bin/rungrush" "$lone/"
set +e
(cd "$lone" && "$lone/rungrush" --headless --frames 10 --data-dir "$lone/d") 2>"$work/lone.log"
rc=$?
set -e
[ $rc -eq 2 ] || fail "without assets the game exited with $rc"
grep -q "$lone" "$work/lone.log" || fail "the message does not say where it looked"
grep -q -- "--assets" "$work/lone.log" || fail "the message does not say how to point the game at its assets"
(cd "$lone" && run "$lone/rungrush" --assets "$work/prefix/share/rungrush" --data-dir "$lone/d" --trace "$work/pointed.jsonl" 2>/dev/null)
cmp -s "$work/build.jsonl" "$work/pointed.jsonl" || fail "--assets DIR plays a different game"
echo "assets: ok"
