#!/usr/bin/env bash
# A private PostgreSQL server for the tests, in its own folder: no TCP port, one Unix
# socket in that folder, trust for the local user "tavrel".
#   line_server.sh start DIR            initdb on first use, then start
#   line_server.sh stop DIR             stop and remove the folder
#   line_server.sh kill DIR             stop at once (-m immediate), as a crash would
#   line_server.sh restart DIR          start again after kill
# initdb refuses to run as root: as root the server runs as the postgres user, which owns
# the folder. The tests need no syncs (fsync=off); a benchmark sets TAVREL_LINE_SERVER_FSYNC=on.
set -euo pipefail
action="$1" dir="$2"
bin=/usr/lib/postgresql/15/bin
as_owner() {
    if [[ "$(id -u)" == 0 ]]; then runuser -u postgres -- "$@"; else "$@"; fi
}
start() {
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=${TAVREL_LINE_SERVER_FSYNC:-off}" start > /dev/null
}
case "$action" in
start)
    [[ -f "$dir/data/postmaster.pid" ]] && as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate stop > /dev/null 2>&1 || true
    rm -rf "$dir"
    mkdir -p "$dir"
    [[ "$(id -u)" == 0 ]] && chown postgres: "$dir"
    as_owner "$bin/initdb" -D "$dir/data" -U tavrel --auth=trust -E UTF8 --locale=C.UTF-8 > "$dir/initdb.log"
    start
    ;;
restart) start ;;
kill) as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate stop > /dev/null ;;
stop)
    as_owner "$bin/pg_ctl" -D "$dir/data" -m fast stop > /dev/null 2>&1 || true
    rm -rf "$dir"
    ;;
*) echo "usage: $0 start|stop|kill|restart DIR" >&2; exit 2 ;;
esac
