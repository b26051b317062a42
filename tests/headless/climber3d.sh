#!/usr/bin/env bash
# The 3D climber's scene headless with the bot: it plays runs to their end,
# the same seed twice gives the same trace, and deaths go through the manager.
set -euo pipefail
game=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

for i in a b; do
  "$game" --headless --scene climber3d --seed 6 --autostart --bot --runs 2 --frames 60000 \
    --data-dir "$work/$i" --trace "$work/$i.jsonl" 2>"$work/$i.log"
done
cmp -s "$work/a.jsonl" "$work/b.jsonl" || fail "two runs of the 3D scene on seed 6 wrote different traces"
[ "$(grep -c '"ev":"death"' "$work/a.jsonl")" -eq 2 ] || fail "--runs 2 did not end after two deaths"
grep -q '"ev":"spawn"' "$work/a.jsonl" || fail "no ladders were spawned"
if grep -q '\[error\]' "$work/a.log"; then fail "errors in the log: $(grep '\[error\]' "$work/a.log" | head -3)"; fi
echo "3D climber: $(grep -c '"ev":"brick hit"' "$work/a.jsonl") of 2 deaths by bricks"
