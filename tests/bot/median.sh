#!/usr/bin/env bash
# Plays seeds 1-20 with the bot, one run each, capped at ten minutes of game
# time, and checks that the median run lasts between 30 s and 10 min.
set -euo pipefail
game=$1
work=$2
seeds=20
cap=36000  # frames: 10 min at 60 frames per second
rm -rf "$work"
mkdir -p "$work"

jobs=$(nproc 2>/dev/null || echo 4)
export game work cap
seq 1 "$seeds" | xargs -P "$jobs" -I{} bash -c '
  "$game" --headless --seed "$1" --autostart --bot --runs 1 --frames "$cap" --mute \
    --data-dir "$work/$1" --trace "$work/$1.jsonl" 2>"$work/$1.log"
  echo $? >"$work/$1.rc"' _ {}

# Run length: from the run start to the death, or the cap when the run never ended.
lengths=()
for s in $(seq 1 "$seeds"); do
  len=$(awk -v cap="$cap" '
    /"ev":"run"/ && start == "" { match($0, /"t":[0-9.eE+-]+/); start = substr($0, RSTART + 4, RLENGTH - 4) }
    /"ev":"death"/ { match($0, /"t":[0-9.eE+-]+/); end = substr($0, RSTART + 4, RLENGTH - 4); exit }
    END { if (start == "") { print "none"; exit } if (end == "") end = cap / 60; printf "%.1f\n", end - start }
  ' "$work/$s.jsonl")
  [ "$len" != none ] || { echo "FAIL: seed $s never started a run" >&2; exit 1; }
  rc=$(cat "$work/$s.rc")
  if [ "$rc" != 0 ]; then
    # A crash after the run was over does not change its length; one during it does.
    grep -q '"ev":"death"' "$work/$s.jsonl" || { echo "FAIL: seed $s exited with $rc during its run" >&2; exit 1; }
    echo "warning: seed $s exited with $rc after its run (see $work/$s.log)" >&2
  fi
  lengths+=("$len")
  printf 'seed %2d  %7.1f s\n' "$s" "$len"
done

median=$(printf '%s\n' "${lengths[@]}" | sort -g | awk '{ v[NR] = $1 } END { printf "%.1f\n", (v[int((NR + 1) / 2)] + v[int(NR / 2) + 1]) / 2 }')
echo "median run: $median s"
awk -v m="$median" 'BEGIN { exit !(m >= 30 && m < 600) }' || {
  echo "FAIL: the median run should last between 30 s and 10 min" >&2
  exit 1
}
