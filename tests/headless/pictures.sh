#!/usr/bin/env bash
# Pictures with no display at all (no X server, no Xvfb): a headless screenshot
# and a headless recording whose frames change over time; flags that cannot
# work are refused with a non-zero exit.
set -euo pipefail
game=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
unset DISPLAY WAYLAND_DISPLAY

"$game" --headless --seed 3 --autostart --bot --frames 240 --screenshot "$work/shot.png" \
  --data-dir "$work/shot" 2>"$work/shot.log" || fail "headless screenshot exited $?: $(cat "$work/shot.log")"
[ "$(identify -format '%wx%h' "$work/shot.png")" = 540x960 ] || fail "screenshot is not 540x960"
# Ladders, character and HUD: far more than the sky's few colours.
[ "$(identify -format '%k' "$work/shot.png")" -ge 8 ] || fail "the screenshot is nearly blank"

"$game" --headless --seed 3 --autostart --bot --window 180x320 --record 10 --record-fps 10 --frames 120 \
  --trace "$work/rec.jsonl" --data-dir "$work/rec" 2>"$work/rec.log" || fail "headless recording exited $?"
# Recording changes nothing in the world.
"$game" --headless --seed 3 --autostart --bot --frames 120 --trace "$work/plain.jsonl" --data-dir "$work/plain" 2>/dev/null
cmp -s "$work/rec.jsonl" "$work/plain.jsonl" || fail "a recorded run played differently"
out="$work/rec/ScreenRecorder"
for i in $(seq 0 10); do
  [ "$(stat -c %s "$out/frame$i.bmp")" -eq $((180 * 320 * 4 + 54)) ] || fail "frame$i.bmp missing or the wrong size"
done
[ ! -e "$out/frame11.bmp" ] || fail "recorded past --record 10"
[ "$(md5sum "$out"/*.bmp | cut -d' ' -f1 | sort -u | wc -l)" -ge 6 ] || fail "the recorded frames hardly change"
grep -q "SCREENRECORDER IO THREAD FINISHED" "$work/rec.log" || fail "the worker did not finish"

# The recording as a shareable clip: 11 frames at 10 fps, doubled in size.
clip="$(dirname "$0")/../../scripts/clip"
"$clip" --fps 10 --scale 2 "$out" "$work/clip.gif" >/dev/null || fail "scripts/clip failed"
[ "$(identify "$work/clip.gif" | wc -l)" -eq 11 ] || fail "the clip does not hold the 11 frames"
[ "$(identify -format '%Wx%H %T\n' "$work/clip.gif" | sort -u)" = "360x640 10" ] || fail "the clip's size or delays are off"
if command -v ffprobe >/dev/null; then  # ffmpeg is optional
  "$clip" --fps 10 --scale 2 "$out" "$work/clip.mp4" >/dev/null || fail "scripts/clip failed on MP4"
  [ "$(ffprobe -v error -show_entries stream=width,height,nb_frames -of csv=p=0 "$work/clip.mp4")" = "360,640,11" ] ||
    fail "the MP4 clip's size or frame count is off"
fi

refused() {
  local code=0
  "$game" "$@" --data-dir "$work/refused" 2>"$work/refused.log" || code=$?
  [ "$code" -ne 0 ] || fail "accepted: $*"
}
refused --headless --scene empty --screenshot "$work/none.png"
refused --frames 10 --scene empty --audio-out "$work/none.wav"
[ ! -e "$work/none.png" ] && [ ! -e "$work/none.wav" ] || fail "a refused run left a file"
echo ok
