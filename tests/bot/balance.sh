#!/usr/bin/env bash
# Plays seeds 1-100 with the bot, one run each, capped at ten minutes of game
# time, and checks the balance the tuning in main.json aims for: runs neither
# end at once nor last for ever, and the special ladders arrive early.
set -euo pipefail
game=$1
work=$2
seeds=100
cap=36000  # frames: 10 min at 60 frames per second
rm -rf "$work"
mkdir -p "$work"

jobs=$(nproc 2>/dev/null || echo 4)
export game work cap
seq 1 "$seeds" | xargs -P "$jobs" -I{} bash -c '
  "$game" --headless --seed "$1" --autostart --bot --runs 1 --frames "$cap" --mute \
    --data-dir "$work/$1" --trace "$work/$1.jsonl" 2>"$work/$1.log"
  echo $? >"$work/$1.rc"' _ {}

# Per run: its length (the cap when it never ended) and the seconds from its start
# to the first special, reverse and follow ladder spawned (-1: none).
for s in $(seq 1 "$seeds"); do
  rc=$(cat "$work/$s.rc")
  if [ "$rc" != 0 ] && ! grep -q '"ev":"death"' "$work/$s.jsonl"; then
    echo "FAIL: seed $s exited with $rc during its run (see $work/$s.log)" >&2
    exit 1
  fi
  awk -v seed="$s" -v cap="$cap" '
    function t() { match($0, /"t":[0-9.eE+-]+/); return substr($0, RSTART + 4, RLENGTH - 4) + 0 }
    /"ev":"run"/ && start == "" { start = t(); special = rev = follow = -1 }
    start == "" { next }
    /"ev":"death"/ { end = t(); exit }
    /"ev":"spawn"/ && /"inGame":true/ {
      match($0, /"code":[0-9]+/); code = substr($0, RSTART + 7, RLENGTH - 7) + 0
      if (code >= 4 && special < 0) special = t() - start
      if (code == 6 && rev < 0) rev = t() - start
      if (code == 7 && follow < 0) follow = t() - start
    }
    END {
      if (start == "") { print seed, "none"; exit }
      if (end == "") end = start + cap / 60
      printf "%d %.1f %.1f %.1f %.1f\n", seed, end - start, special, rev, follow
    }' "$work/$s.jsonl"
done >"$work/runs.txt"
if grep -q none "$work/runs.txt"; then
  echo "FAIL: seeds that never started a run: $(awk '$2 == "none" { print $1 }' "$work/runs.txt")" >&2
  exit 1
fi

awk '
  { len[NR] = $2; n = NR
    if ($2 < 30) { short++; shortList = shortList " " $1 }
    if ($2 >= 30) { long30++; if ($3 < 0 || $3 > 30) { late = late " " $1 } }
    if ($2 >= 90) { long90++; if ($4 >= 0 && $4 <= 90) rev++; if ($5 >= 0 && $5 <= 90) follow++ }
  }
  END {
    # median
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (len[j] < len[i]) { x = len[i]; len[i] = len[j]; len[j] = x }
    median = (len[int((n + 1) / 2)] + len[int(n / 2) + 1]) / 2
    printf "median run %.1f s; %d runs under 30 s:%s\n", median, short, shortList
    printf "first special after 30 s (runs of 30 s or more):%s\n", late == "" ? " none" : late
    printf "runs of 90 s or more: %d; a reverse ladder within 90 s in %d, a follow ladder in %d\n", long90, rev, follow
    fail = 0
    if (median < 90 || median > 300) { print "FAIL: the median run should last 1.5 to 5 minutes"; fail = 1 }
    # The aim is no run under 30 s; a few seeds still strand the bot at a top early on.
    if (short > 5) { print "FAIL: more than 5 of 100 runs ended within 30 s"; fail = 1 }
    if (late != "") { print "FAIL: a run of 30 s or more met no special ladder in its first 30 s"; fail = 1 }
    # The aim is both in every run; which special chunk comes is drawn, and the
    # reverse and follow kinds only grow likely after a few special chunks.
    if (rev < 0.7 * long90) { print "FAIL: fewer than 70 % of the runs of 90 s met a reverse ladder by then"; fail = 1 }
    if (follow < 0.75 * long90) { print "FAIL: fewer than 75 % of the runs of 90 s met a follow ladder by then"; fail = 1 }
    exit fail
  }' "$work/runs.txt" >&2
