#!/usr/bin/env bash
# Starts a throwaway PostgreSQL cluster for the server tests and writes its
# address to DIR/url. Runs the cluster as an unprivileged user when started as root.
set -euo pipefail
dir=$1
bin=${RR_PG_BIN:-/usr/lib/postgresql/15/bin}
here=$(cd "$(dirname "$0")" && pwd)

if [ ! -x "$bin/initdb" ] || [ ! -x "$bin/pg_ctl" ]; then
  echo "PostgreSQL server binaries not found in $bin: install the postgresql package (scripts/setup)" >&2
  exit 1
fi

"$here/pg_cleanup.sh" "$dir" >/dev/null 2>&1 || true
mkdir -p "$dir"

run=()
owner=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
  owner=rrtest
  if ! id "$owner" >/dev/null 2>&1; then
    useradd --system --no-create-home --shell /usr/sbin/nologin "$owner"
  fi
  run=(runuser -u "$owner" --)
fi

data=$(mktemp -d "${TMPDIR:-/tmp}/rr-pg.XXXXXX")
chown "$owner" "$data"
chmod 700 "$data"
echo "$data" >"$dir/data"

"${run[@]}" "$bin/initdb" -D "$data/cluster" -U "$owner" --auth=trust -E UTF8 --no-sync >"$data/initdb.log" 2>&1 ||
  { cat "$data/initdb.log" >&2; exit 1; }

# A free loopback port below the ephemeral range (outgoing connections of other
# tests take those at any moment); taken by someone meanwhile, try another.
started=""
for candidate in $(shuf -i 20000-32000 -n 50); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then continue; fi
  if "${run[@]}" "$bin/pg_ctl" -D "$data/cluster" -l "$data/server.log" -w -t 60 \
    -o "-p $candidate -k $data -c listen_addresses=127.0.0.1 -c max_connections=400 -c fsync=off -c full_page_writes=off" \
    start >/dev/null; then
    port=$candidate
    started=1
    break
  fi
done
[ -n "$started" ] || { echo "PostgreSQL did not start on any free port" >&2; cat "$data/server.log" >&2; exit 1; }

echo "postgresql://$owner@127.0.0.1:$port/postgres" >"$dir/url"
echo "PostgreSQL test cluster on 127.0.0.1:$port ($data)"
