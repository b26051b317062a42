#!/usr/bin/env bash
# The same world everywhere: the wasm build under node writes the same trace as
# the desktop build for the same seed and bot input, byte for byte.
#   traces.sh RUNGRUSH RUNGRUSH_HEADLESS_JS SEED...
set -euo pipefail
native=$1
wasm=$2
shift 2
assets=$(cd "$(dirname "$0")/../../assets" && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/rr-web-traces.XXXXXX")
trap 'rm -rf "$dir"' EXIT
status=0
for seed in "$@"; do
  args=(--headless --seed "$seed" --autostart --bot --runs 2 --assets "$assets")
  "$native" "${args[@]}" --trace "$dir/native-$seed.jsonl" --data-dir "$dir/native-$seed" >/dev/null 2>&1
  node "$wasm" "${args[@]}" --trace "$dir/wasm-$seed.jsonl" --data-dir "$dir/wasm-$seed" >/dev/null 2>&1
  lines=$(wc -l <"$dir/native-$seed.jsonl")
  if cmp -s "$dir/native-$seed.jsonl" "$dir/wasm-$seed.jsonl" && [ "$lines" -gt 0 ]; then
    echo "seed $seed: the same $lines trace lines"
  else
    echo "seed $seed: the traces differ"
    cmp "$dir/native-$seed.jsonl" "$dir/wasm-$seed.jsonl" || true
    diff <(head -c 200000 "$dir/native-$seed.jsonl") <(head -c 200000 "$dir/wasm-$seed.jsonl") | head -6 || true
    status=1
  fi
done
exit $status
