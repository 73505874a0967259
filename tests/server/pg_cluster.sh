#!/usr/bin/env bash
# The throwaway PostgreSQL cluster that all PostgreSQL tests share.
#   pg_cluster.sh start FILE    initdb and start on a free loopback port; FILE gets its URI
#   pg_cluster.sh stop FILE     stop it and remove its folder
#   pg_cluster.sh restart FILE  stop and start it again on the same port (its data kept)
#   pg_cluster.sh down FILE     stop it, its data kept;  pg_cluster.sh up FILE  start it again
# PostgreSQL refuses to run as root: as root the cluster belongs to the user postgres.
set -euo pipefail
cmd=$1 file=$2

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$bin" ] || bin=$(dirname "$(command -v pg_ctl)")
run=()
if [ "$(id -u)" -eq 0 ]; then run=(runuser -u postgres --); fi

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

dir_of() { sed -n 's/^dir=//p' "$file.info"; }
port_of() { sed -n 's/^port=//p' "$file.info"; }

pg_start() {  # DIR PORT
  "${run[@]}" "$bin/pg_ctl" -D "$1/data" -l "$1/log" -w -t 60 start \
    -o "-p $2 -k $1 -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=300" >/dev/null
}

case $cmd in
  start)
    [ -f "$file.info" ] && "$0" stop "$file" || true
    dir=$(mktemp -d /tmp/duel-pg.XXXXXX)
    chmod 755 "$dir"
    if [ ${#run[@]} -gt 0 ]; then chown postgres "$dir"; fi
    "${run[@]}" "$bin/initdb" -D "$dir/data" -A trust -U duel >"$dir/initdb.log" 2>&1 \
      || { cat "$dir/initdb.log"; rm -rf "$dir"; exit 1; }
    # Another program may take the free port before the cluster does: try a few.
    for attempt in 1 2 3 4 5; do
      port=$(free_port)
      if pg_start "$dir" "$port"; then
        printf 'dir=%s\nport=%s\n' "$dir" "$port" >"$file.info"
        echo "postgresql://duel@127.0.0.1:$port/postgres" >"$file"
        exit 0
      fi
    done
    cat "$dir/log"; rm -rf "$dir"; exit 1
    ;;
  stop)
    [ -f "$file.info" ] || exit 0
    dir=$(dir_of)
    "${run[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    rm -rf "$dir" "$file" "$file.info"
    ;;
  restart)
    "$0" down "$file" && "$0" up "$file"
    ;;
  down)
    "${run[@]}" "$bin/pg_ctl" -D "$(dir_of)/data" -m fast -w stop >/dev/null
    ;;
  up)
    pg_start "$(dir_of)" "$(port_of)"
    ;;
  *) echo "usage: pg_cluster.sh start|stop|restart|down|up FILE" >&2; exit 2 ;;
esac
