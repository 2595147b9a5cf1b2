#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests and benchmarks: initdb into a
# folder of its own, reachable only through a Unix socket in that folder (no
# TCP port), run as an unprivileged user because PostgreSQL refuses to run as
# root. The superuser of the cluster is that user; it trusts local
# connections only, and the socket folder is readable by nobody else.
#
#   pg-test-cluster.sh start DIR   creates and starts the cluster, prints its
#                                  connection URI (postgresql:///postgres?host=DIR)
#   pg-test-cluster.sh stop DIR    stops it and removes DIR
#   pg-test-cluster.sh down DIR    stops it, keeping its data (a database
#                                  server that went away)
#   pg-test-cluster.sh up DIR      starts it again after down (when it is not
#                                  running) and prints its URI
#   pg-test-cluster.sh freeze DIR  stops the cluster's processes where they
#                                  stand (SIGSTOP): a database server that
#                                  no longer answers
#   pg-test-cluster.sh thaw DIR    lets them go on (SIGCONT)
#   pg-test-cluster.sh run COMMAND [ARGS...]
#                                  runs COMMAND with a cluster of its own in a
#                                  temporary folder, its URI in the environment
#                                  variable MOVARA_TEST_POSTGRES, and stops the
#                                  cluster however COMMAND ends; exits as
#                                  COMMAND does
set -euo pipefail
self=$(readlink -f "$0")

if [ "${1:-}" = run ]; then
  shift
  if [ $# -eq 0 ]; then
    echo "usage: $0 run COMMAND [ARGS...]" >&2
    exit 2
  fi
  cluster=$(mktemp -d "${TMPDIR:-/tmp}/movara-pg.XXXXXX")
  trap '"$self" stop "$cluster"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  MOVARA_TEST_POSTGRES=$("$self" start "$cluster")
  export MOVARA_TEST_POSTGRES
  status=0
  "$@" || status=$?
  exit "$status"
fi

command=${1:-}
dir=${2:-}
if [ -z "$command" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop|down|up|freeze|thaw DIR, or $0 run COMMAND [ARGS...]" >&2
  exit 2
fi

# The cluster's processes: its postmaster (first line of postmaster.pid)
# and the postmaster's children (their parent in /proc/PID/stat).
cluster_pids() {
  local postmaster stat pid name state parent rest
  postmaster=$(head -n 1 "$dir/data/postmaster.pid")
  echo "$postmaster"
  for stat in /proc/[0-9]*/stat; do
    read -r pid name state parent rest <"$stat" 2>/dev/null || continue
    if [ "$parent" = "$postmaster" ]; then echo "$pid"; fi
  done
}

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
  echo "pg-test-cluster: PostgreSQL server binaries not found (install the postgresql package)" >&2
  exit 1
fi

# The user the cluster runs as: ourselves, unless we are root.
as_user=()
owner=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
  owner=${PG_TEST_USER:-postgres}
  if ! id "$owner" >/dev/null 2>&1; then
    echo "pg-test-cluster: running as root and user $owner does not exist (set PG_TEST_USER)" >&2
    exit 1
  fi
  as_user=(runuser -u "$owner" --)
fi

# Socket only; settings small enough for a test machine.
pg_start() {
  "${as_user[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c unix_socket_permissions=0777 -c fsync=on -c max_connections=200 -c shared_buffers=128MB" \
    start >/dev/null ||
    { cat "$dir/server.log" >&2; exit 1; }
}

uri() { echo "postgresql:///postgres?host=$dir&user=$owner"; }

case "$command" in
  start)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    chown "$owner" "$dir"
    chmod 700 "$dir"
    "${as_user[@]}" "$bindir/initdb" -D "$dir/data" -A trust -U "$owner" -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
      { cat "$dir/initdb.log" >&2; exit 1; }
    pg_start
    uri
    ;;
  stop)
    if [ -f "$dir/data/postmaster.pid" ]; then
      for pid in $(cluster_pids); do kill -CONT "$pid" 2>/dev/null || true; done  # a frozen one stops too
    fi
    if [ -d "$dir/data" ]; then
      "${as_user[@]}" "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
  down)
    "${as_user[@]}" "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    ;;
  up)
    dir=$(cd "$dir" && pwd)
    "${as_user[@]}" "$bindir/pg_ctl" -D "$dir/data" status >/dev/null 2>&1 || pg_start
    uri
    ;;
  freeze)
    # The postmaster first, so that it forks no process that would escape.
    for pid in $(cluster_pids); do kill -STOP "$pid"; done
    ;;
  thaw)
    for pid in $(cluster_pids); do kill -CONT "$pid"; done
    ;;
  *)
    echo "usage: $0 start|stop|down|up|freeze|thaw DIR, or $0 run COMMAND [ARGS...]" >&2
    exit 2
    ;;
esac
