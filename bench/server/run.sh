#!/usr/bin/env bash
# Score server load figures on loopback, side by side with nginx serving the same
# list as a static file. Server and nginx share two pinned cores; wrk runs on others.
#   bench/server/run.sh [BUILD_DIR]      (default: build)
# Env: DURATION (seconds per run, default 5; GetScores and nginx get three rounds each), PLAYERS (default 100000),
#      SERVER_CPUS (default 0,1), CLIENT_CPUS (default 2-5), PG (default 1: also two PostgreSQL instances
#      against one, on a throwaway cluster, when the PostgreSQL server binaries are installed).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
case "$build" in /*) ;; *) build=$root/$build ;; esac
duration=${DURATION:-5}
players=${PLAYERS:-100000}
server_cpus=${SERVER_CPUS:-0,1}
client_cpus=${CLIENT_CPUS:-2-5}
key=benchkey-123456
server_bin=$build/bin/rungrush-server
prep_bin=$build/bin/server_bench_prep

for tool in wrk nginx taskset curl; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "missing $tool (scripts/setup)" >&2; exit 1; }
done
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
cmake --build "$build" --target rungrush-server server_bench_prep >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/rr-bench.XXXXXX")
server_pid=""
nginx_started=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -n "$nginx_started" ] && "$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" -s stop 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  # Below the ephemeral range, which outgoing connections take at any moment.
  for p in $(shuf -i 20000-32000 -n 50); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return; fi
  done
  echo "no free port" >&2; exit 1
}

store="sqlite:$work/scores.db"
echo "preparing $players players..."
"$prep_bin" "$store" "$players" "$key" "$work/posts.txt" 400000

port=$(free_port)
# Every bench post is a new player and every wrk connection comes from one address:
# the per-address limits are off here.
start_server() {
  RUNGRUSH_KEY=$key taskset -c "$server_cpus" "$server_bin" --listen "127.0.0.1:$port" --store "$store" \
    --rate-limit 0 --new-players-per-hour 1000000000 --max-connections-per-address 0 --threads 2 "$@" \
    2>>"$work/server.log" &
  server_pid=$!
  for _ in $(seq 100); do
    curl -sf "http://127.0.0.1:$port/livez" >/dev/null 2>&1 && return
    sleep 0.05
  done
  echo "server did not start:" >&2; cat "$work/server.log" >&2; exit 1
}
stop_server() {
  kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  server_pid=""
}
start_server

# nginx: two workers on the same cores, the list as a static file, access log on as ours is.
mkdir -p "$work/nginx/html/zumbar" "$work/nginx/logs"
curl -sf -d ver=0 "http://127.0.0.1:$port/zumbar/GetScores.php" >"$work/nginx/html/zumbar/GetScores.php"
nginx_port=$(free_port)
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log $work/nginx/logs/access.log;
  default_type text/plain;
  keepalive_requests 1000000;
  client_body_temp_path $work/nginx/tmp;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/nginx/html;
  }
}
CONF
taskset -c "$server_cpus" "$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf"
nginx_started=1
sleep 0.3

rate() { awk '/Requests\/sec/ {print $2}'; }
run_wrk() { taskset -c "$client_cpus" wrk -t2 -c64 -d"${duration}s" "$@"; }

echo "list: $(wc -c <"$work/nginx/html/zumbar/GetScores.php") bytes, $(tr -cd ';' <"$work/nginx/html/zumbar/GetScores.php" | wc -c) rows"
# The machine may be shared: alternate the two and keep each one's best round.
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a > b ? a : b) }'; }
nginx_rps=0
scores_rps=0
for _ in 1 2 3; do
  nginx_rps=$(best "$nginx_rps" "$(run_wrk "http://127.0.0.1:$nginx_port/zumbar/GetScores.php" | rate)")
  scores_rps=$(best "$scores_rps" \
    "$(run_wrk -s "$root/bench/server/scores.lua" "http://127.0.0.1:$port/zumbar/GetScores.php" | rate)")
done

# Reads with writes beside them: 4 connections posting as fast as they are answered.
taskset -c "$client_cpus" wrk -t1 -c4 -d"${duration}s" -s "$root/bench/server/post.lua" \
  "http://127.0.0.1:$port" -- "$work/posts.txt" >"$work/paced.txt" 2>&1 &
paced_pid=$!
mixed_rps=$(run_wrk -s "$root/bench/server/scores.lua" "http://127.0.0.1:$port/zumbar/GetScores.php" | rate)
wait "$paced_pid" || true
paced_rps=$(rate <"$work/paced.txt")

post_wrk() {
  taskset -c "$client_cpus" wrk -t2 -c"${2:-32}" -d"${duration}s" -s "$root/bench/server/post.lua" "$1" -- "$work/posts.txt"
}
stop_server
# Posts that arrive together share a commit: with more clients at once, more share each sync.
start_server --durability full
full_rps=$(post_wrk "http://127.0.0.1:$port" | rate)
full256_rps=$(post_wrk "http://127.0.0.1:$port" 256 | rate)
stop_server
start_server

before=$("$server_bin" --store "$store" admin count)
post_out=$(post_wrk "http://127.0.0.1:$port")
post_rps=$(echo "$post_out" | rate)
answered=$(echo "$post_out" | awk '/answered_ok/ {print $2}')

# A second burst cut short by kill -9: every answered post must be in the store afterwards.
taskset -c "$client_cpus" wrk -t2 -c32 -d4s -s "$root/bench/server/post.lua" "http://127.0.0.1:$port" -- \
  "$work/posts.txt" >"$work/burst.txt" 2>&1 &
wrk_pid=$!
sleep 2
kill -9 "$server_pid"
wait "$server_pid" 2>/dev/null || true
server_pid=""
wait "$wrk_pid" || true
burst=$(awk '/answered_ok/ {print $2}' "$work/burst.txt")
after=$("$server_bin" --store "$store" admin count)
expected=$((before + answered + burst))

# Two PostgreSQL instances on one database against one, on the same two cores.
pg_one=""
pg_two=""
pg_bin=${RR_PG_BIN:-/usr/lib/postgresql/15/bin}
if [ "${PG:-1}" = 1 ] && [ -x "$pg_bin/initdb" ]; then
  "$root/tests/server/pg_setup.sh" "$work/pg" >/dev/null
  pg_url=$(sed 's|/postgres$|/bench|' "$work/pg/url")
  psql "$(cat "$work/pg/url")" -qc "CREATE DATABASE bench" >/dev/null
  start_pg() {
    RUNGRUSH_KEY=$key taskset -c "$server_cpus" "$server_bin" --listen "127.0.0.1:$1" --store "$pg_url" \
      --rate-limit 0 --new-players-per-hour 1000000000 --threads 2 >/dev/null 2>>"$work/pg-server.log" &
    echo $!
  }
  wait_up() { for _ in $(seq 100); do curl -sf "http://127.0.0.1:$1/livez" >/dev/null 2>&1 && return; sleep 0.05; done; }
  p1=$(free_port); a=$(start_pg "$p1"); wait_up "$p1"
  pg_one=$(post_wrk "http://127.0.0.1:$p1" | rate)
  p2=$(free_port); b=$(start_pg "$p2"); wait_up "$p2"
  post_wrk "http://127.0.0.1:$p1" >"$work/pg1.txt" &
  w1=$!
  post_wrk "http://127.0.0.1:$p2" >"$work/pg2.txt"
  wait "$w1" || true
  pg_two=$(awk -v a="$(rate <"$work/pg1.txt")" -v b="$(rate <"$work/pg2.txt")" 'BEGIN { print a + b }')
  kill "$a" "$b" 2>/dev/null; wait "$a" "$b" 2>/dev/null || true
  "$root/tests/server/pg_cleanup.sh" "$work/pg"
fi

printf '\n%-44s %12s\n' "request (2 cores, keep-alive)" "requests/s"
printf '%-44s %12.0f\n' "nginx static list" "$nginx_rps"
printf '%-44s %12.0f\n' "GetScores ($players players)" "$scores_rps"
printf '%-44s %12.0f\n' "GetScores, posts beside it" "$mixed_rps"
printf '%-44s %12.0f\n' "  the posts beside it" "$paced_rps"
printf '%-44s %12.0f\n' "AddScore (new player each, SQLite)" "$post_rps"
printf '%-44s %12.0f\n' "AddScore, --durability full" "$full_rps"
printf '%-44s %12.0f\n' "AddScore, --durability full, 256 clients" "$full256_rps"
if [ -n "$pg_one" ]; then
  printf '%-44s %12.0f\n' "AddScore, PostgreSQL, one instance" "$pg_one"
  printf '%-44s %12.0f\n' "AddScore, PostgreSQL, two instances together" "$pg_two"
fi
awk -v a="$scores_rps" -v b="$nginx_rps" 'BEGIN { printf "GetScores / nginx: %.2f (target >= 0.80)\n", a / b }'
awk -v a="$mixed_rps" -v b="$nginx_rps" 'BEGIN { printf "GetScores with posts / nginx: %.2f (target >= 0.80)\n", a / b }'
echo "durable posts target: >= 10000/s"
echo "kill -9 during a burst: $burst answered in the burst; players $after, answered in total $expected"
if [ "$after" -lt "$expected" ]; then
  echo "LOST POSTS: $((expected - after)) answered posts are missing after the kill" >&2
  exit 1
fi
echo "no answered post lost"
