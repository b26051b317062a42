#!/usr/bin/env bash
# The tables and levels worlds, headless with the bot, and the level-file tools.
set -euo pipefail
game=$1
assets=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

# Each mode plays a bot run to its end; the same seed gives the same trace.
for mode in tables:3 levels:3; do
  scene=${mode%%:*} seed=${mode##*:}
  for i in a b; do
    "$game" --headless --scene "$scene" --seed "$seed" --autostart --bot --runs 1 --frames 300000 \
      --data-dir "$work/$scene-$i" --trace "$work/$scene-$i.jsonl" 2>"$work/$scene-$i.log"
  done
  cmp -s "$work/$scene-a.jsonl" "$work/$scene-b.jsonl" || fail "$scene: two runs on seed $seed wrote different traces"
  grep -q '"ev":"death"' "$work/$scene-a.jsonl" || fail "$scene: the run did not end"
  [ "$(grep -c '"ev":"spawn"' "$work/$scene-a.jsonl")" -gt 50 ] || fail "$scene: hardly any ladders"
  grep -q '"highScore'"${scene^}"'"' "$work/$scene-a/settings.json" || fail "$scene: no best of its own"
done
# The levels world goes through the game's own files, in order.
grep -q '"ev":"level","level":1' "$work/levels-a.jsonl" || fail "levels: never reached the second level"

# The checker: the game's levels are fine; broken ones name file, line and field.
"$game" levels check "$assets"/levels/*.txt >"$work/good.out" || fail "the game's own levels do not pass the check"
printf '1 1 1 1 1 1 1\n1 1 x 1 1 1 1\n1 1 1\n9 1 1 1 1 1 1\n' >"$work/bad.txt"
printf '1 2 3 4 5 6 8\n' >"$work/odd.txt"
set +e
"$game" levels check "$work/bad.txt" "$work/odd.txt" "$work/missing.txt" >"$work/bad.out"
rc=$?
set -e
[ $rc -ne 0 ] || fail "broken level files passed the check"
grep -q "bad.txt:2:3: error" "$work/bad.out" || fail "a field that is no number was not named"
grep -q "bad.txt:3:3: error" "$work/bad.out" || fail "a short row was not named"
grep -q "bad.txt:4:1: warning" "$work/bad.out" || fail "an unknown code was not warned about"
grep -q "odd.txt:1:7: warning" "$work/bad.out" || fail "an unknown code was not warned about"
grep -q "missing.txt:0:0: error" "$work/bad.out" || fail "a missing file was not reported"
"$game" levels check "$work/odd.txt" >/dev/null || fail "warnings alone failed the check"

# --levels DIR plays a player's folder by file name, and refuses a broken one before play.
mkdir -p "$work/mine" "$work/broken"
printf '3 3 3 3 3 3 3\n' >"$work/mine/b.txt"
printf '2 2 2 2 2 2 2\n' >"$work/mine/a.txt"
cp "$work/bad.txt" "$work/broken/"
"$game" --headless --scene levels --levels "$work/mine" --seed 1 --frames 400 \
  --data-dir "$work/mine-d" --trace "$work/mine.jsonl" 2>/dev/null
first=$(grep -m1 '"ev":"spawn"' "$work/mine.jsonl")
[[ $first == *'"code":2'* ]] || fail "--levels did not start with the first file by name: $first"
grep -q '"code":3' "$work/mine.jsonl" || fail "--levels never reached the second file"
grep -q '"code":1,' "$work/mine.jsonl" && fail "--levels played the game's own levels"
set +e
"$game" --headless --scene levels --levels "$work/broken" --frames 10 --data-dir "$work/broken-d" 2>"$work/broken.log"
rc=$?
set -e
[ $rc -eq 2 ] || fail "a broken --levels folder gave exit $rc"
grep -q "bad.txt:2:3" "$work/broken.log" || fail "the broken file was not named"
echo "modes: ok"
