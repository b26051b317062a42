#!/usr/bin/env bash
# Stops the cluster pg_setup.sh started and removes its files.
set -uo pipefail
dir=$1
bin=${RR_PG_BIN:-/usr/lib/postgresql/15/bin}
[ -f "$dir/data" ] || exit 0
data=$(cat "$dir/data")
if [ -d "$data/cluster" ]; then
  run=()
  if [ "$(id -u)" -eq 0 ]; then run=(runuser -u rrtest --); fi
  "${run[@]}" "$bin/pg_ctl" -D "$data/cluster" -m immediate -w stop >/dev/null 2>&1 || true
fi
case "$data" in
  */rr-pg.*) rm -rf "$data" ;;
esac
rm -f "$dir/data" "$dir/url"
