# nginx for the scripts (./dev demo, bench/run.sh): serving a folder on a
# free loopback port, with its config, logs and temp files in a folder of
# its own. Sourced, not run.

# A free loopback port: nginx itself tells whether it could bind. LISTEN
# adds to the listen line ("ssl http2").
# start_nginx ROOT PREFIX [SERVER_DIRECTIVES [LISTEN]]
start_nginx() {
  local root=$1 prefix=$2 extra=${3:-} listen=${4:-} port
  mkdir -p "$prefix/logs" "$prefix/tmp"
  for _ in 1 2 3 4 5 6 7 8; do
    port=$((20000 + RANDOM % 40000))
    cat > "$prefix/nginx.conf" <<CONF
$( [ "$(id -u)" -eq 0 ] && echo "user root root;" )
worker_processes 1;
pid $prefix/nginx.pid;
error_log $prefix/logs/error.log;
events { worker_connections 64; }
http {
  types { text/html html; }
  default_type application/octet-stream;
  charset off;
  sendfile on;
  access_log $prefix/logs/access.log;
  client_body_temp_path $prefix/tmp/body;
  proxy_temp_path $prefix/tmp/proxy;
  fastcgi_temp_path $prefix/tmp/fastcgi;
  uwsgi_temp_path $prefix/tmp/uwsgi;
  scgi_temp_path $prefix/tmp/scgi;
  server {
    listen 127.0.0.1:$port $listen;
    root $root;
    $extra
  }
}
CONF
    if /usr/sbin/nginx -p "$prefix" -c "$prefix/nginx.conf" 2>>"$prefix/logs/start.log"; then
      echo "$port"
      return 0
    fi
  done
  echo "dev: nginx did not start; see $prefix/logs" >&2
  return 1
}

stop_nginx() {
  local prefix=$1
  [ -f "$prefix/nginx.pid" ] && kill -QUIT "$(cat "$prefix/nginx.pid")" 2>/dev/null || true
}

