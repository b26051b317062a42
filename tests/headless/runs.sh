#!/usr/bin/env bash
# Runs the main scene headless with the bot and checks what players and tools rely on.
set -euo pipefail
game=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

# Same seed, same bot: byte-identical traces, across separate data folders.
for i in a b; do
  "$game" --headless --seed 7 --autostart --bot --runs 2 --frames 200000 \
    --data-dir "$work/$i" --trace "$work/$i.jsonl" 2>"$work/$i.log"
done
cmp -s "$work/a.jsonl" "$work/b.jsonl" || fail "two runs on seed 7 wrote different traces"
grep -q '"ev":"seed","seed":7' "$work/a.jsonl" || fail "no seed event"
[ "$(grep -c '"ev":"death"' "$work/a.jsonl")" -eq 2 ] || fail "--runs 2 did not stop after two deaths"
[ "$(grep -c '"ev":"run"' "$work/a.jsonl")" -eq 2 ] || fail "expected two run starts"
# Every run starts with the same two chunks: the streams are reset at the run start.
first_chunks() { awk -v n="$1" '/"ev":"run"/{r++} r==n && /"ev":"chunk"/{c++; if (c<=2) { sub(/^.*"kind"/, ""); print } }' "$work/a.jsonl"; }
[ "$(first_chunks 1)" = "$(first_chunks 2)" ] || fail "the runs on one seed began with different chunks"
# The stored seed survives the launch.
grep -q '"seed"' "$work/a/settings.json" || fail "seed not stored"

# Offline, with no stored seed: seed 0, and no crash.
"$game" --headless --server http://127.0.0.1:9 --autostart --bot --runs 1 --frames 20000 \
  --data-dir "$work/offline" --trace "$work/offline.jsonl" 2>"$work/offline.log"
grep -q '"ev":"seed","seed":0' "$work/offline.jsonl" || fail "offline fresh start did not use seed 0"
grep -q "not connected" "$work/offline.log" || fail "offline start did not log 'not connected'"

# Autostart leaves the stored name alone; --mute and --volume win over a stored
# volume for that launch and are not stored.
mkdir -p "$work/flags"
printf '{"name":{"string":"none"},"MasterVolume":{"float":0}}' >"$work/flags/settings.json"
"$game" --headless --seed 7 --autostart --bot --runs 2 --frames 200000 --mute --audio-out "$work/flags/mute.wav" \
  --data-dir "$work/flags" 2>/dev/null
grep -A1 '"name"' "$work/flags/settings.json" | grep -q '"none"' || fail "--autostart changed the stored name"
peak() { sox "$1" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}'; }
[ "$(peak "$work/flags/mute.wav")" = "0.000000" ] || fail "--mute was not silent over a stored volume"
"$game" --headless --seed 7 --autostart --bot --runs 1 --frames 1200 --volume -40 --audio-out "$work/flags/quiet.wav" \
  --data-dir "$work/flags" 2>/dev/null
awk -v p="$(peak "$work/flags/quiet.wav")" 'BEGIN { exit !(p > 0 && p < 0.02) }' || fail "--volume -40 did not set the level"
grep -A1 '"MasterVolume"' "$work/flags/settings.json" | grep -qE '"float": 0\.0$' || fail "a flag's volume was stored"

# Bad input files are refused with a clear message, not a crash.
printf '1 key down Up\nbanana\n' >"$work/bad.txt"
set +e
"$game" --headless --frames 10 --input "$work/bad.txt" --data-dir "$work/bad" 2>"$work/bad.log"
rc=$?
set -e
[ $rc -eq 2 ] || fail "a bad --input file gave exit $rc"
grep -q "line 2" "$work/bad.log" || fail "the bad line was not named"

# Outputs that do not reach the disk fail the run, named, rather than exit 0.
if [ -w /dev/full ]; then
  for out in --trace --audio-out --input-out; do
    set +e
    "$game" --headless --seed 1 --autostart --bot --frames 600 $out /dev/full --data-dir "$work/full" 2>"$work/full.log"
    rc=$?
    set -e
    [ $rc -eq 3 ] || fail "$out to a full disk gave exit $rc"
    grep -q -- "$out" "$work/full.log" || fail "$out to a full disk was not named"
  done
fi

# A corrupt settings file is kept aside and the game starts.
mkdir -p "$work/corrupt"
echo '{not json' >"$work/corrupt/settings.json"
"$game" --headless --seed 3 --frames 120 --data-dir "$work/corrupt" 2>/dev/null
[ -f "$work/corrupt/settings.json.corrupt" ] || fail "corrupt settings were not kept aside"
echo "headless runs: ok"
