#!/usr/bin/env bash
# A throwaway RabbitMQ broker for the tests, private to one directory:
#   test-broker.sh start DIR   starts it and writes DIR/env (the variables the tests read)
#   test-broker.sh stop DIR    stops it and its epmd
# The broker listens on 127.0.0.1 only, on free ports chosen here, with its own epmd, cookie, HOME,
# database and logs under DIR, so a broker that already runs on the machine is never touched. The
# user's password is made at random and kept in DIR/password (mode 600), never in the URL.
# DIR/rabbitmqctl runs the broker's control program against this node (the fault tests use it).
# When the broker does not come up, start prints the tail of its log and fails.
set -euo pipefail

bin=/usr/lib/rabbitmq/bin
command=${1:-}
dir=${2:-}
[ -n "$command" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }

port_is_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# A free port in 20000-59999 that is not one of the ports already taken by this script.
free_port() {
  local port
  for _ in $(seq 200); do
    port=$((20000 + RANDOM % 40000))
    case " $* " in *" $port "*) continue ;; esac
    if port_is_free "$port"; then echo "$port"; return 0; fi
  done
  echo "test-broker: no free port found" >&2
  return 1
}

log_tail() {
  echo "test-broker: the broker did not start; the end of its logs:" >&2
  for f in "$dir"/server.out "$dir"/log/*.log; do
    [ -f "$f" ] && { echo "--- $f" >&2; tail -n 40 "$f" >&2; }
  done
  return 0
}

stop_pid() {
  local file=$1 pid
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$file"
}

start() {
  mkdir -p "$dir"/home "$dir"/mnesia "$dir"/log
  dir=$(cd "$dir" && pwd)
  local epmd_port node_port dist_port password
  epmd_port=$(free_port)
  node_port=$(free_port "$epmd_port")
  dist_port=$(free_port "$epmd_port" "$node_port")
  password=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
  (umask 077; printf '%s' "$password" > "$dir/password"; head -c 20 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$dir/home/.erlang.cookie")
  chmod 400 "$dir/home/.erlang.cookie"
  cat > "$dir/rabbitmq.conf" <<EOF
listeners.tcp.default = 127.0.0.1:$node_port
default_vhost = vxlink
default_user = mqi
default_pass = $password
loopback_users = none
disk_free_limit.absolute = 50MB
log.file.level = info
EOF
  chmod 600 "$dir/rabbitmq.conf"
  : > "$dir/enabled_plugins"
  cat > "$dir/broker.env" <<EOF
export HOME='$dir/home'
export RABBITMQ_NODENAME='mqitest@localhost'
export RABBITMQ_NODE_IP_ADDRESS=127.0.0.1
export RABBITMQ_NODE_PORT=$node_port
export RABBITMQ_DIST_PORT=$dist_port
export ERL_EPMD_ADDRESS=127.0.0.1
export ERL_EPMD_PORT=$epmd_port
export RABBITMQ_CONF_ENV_FILE=/dev/null
export RABBITMQ_CONFIG_FILE='$dir/rabbitmq.conf'
export RABBITMQ_ADVANCED_CONFIG_FILE='$dir/advanced.config'
export RABBITMQ_ENABLED_PLUGINS_FILE='$dir/enabled_plugins'
export RABBITMQ_MNESIA_BASE='$dir/mnesia'
export RABBITMQ_LOG_BASE='$dir/log'
export RABBITMQ_PLUGINS_EXPAND_DIR='$dir/plugins-expand'
EOF
  cat > "$dir/rabbitmqctl" <<EOF
#!/usr/bin/env bash
. '$dir/broker.env'
exec $bin/rabbitmqctl -n mqitest@localhost "\$@"
EOF
  chmod +x "$dir/rabbitmqctl"
  # shellcheck disable=SC1091
  . "$dir/broker.env"

  /usr/bin/epmd -address 127.0.0.1 -port "$epmd_port" > "$dir/epmd.out" 2>&1 &
  echo $! > "$dir/epmd.pid"
  setsid "$bin/rabbitmq-server" > "$dir/server.out" 2>&1 < /dev/null &
  echo $! > "$dir/server.pid"

  local ready=""
  for _ in $(seq 120); do
    if ! kill -0 "$(cat "$dir/server.pid")" 2>/dev/null; then break; fi
    if ! port_is_free "$node_port"; then ready=yes; break; fi
    sleep 0.5
  done
  if [ -z "$ready" ] || ! timeout 60 "$dir/rabbitmqctl" await_startup > "$dir/await.out" 2>&1; then
    log_tail
    stop
    return 1
  fi
  cat > "$dir/env" <<EOF
export MQI_TEST_AMQP_URL='amqp://mqi@127.0.0.1:$node_port/vxlink'
export MQI_PASSWORD_FILE='$dir/password'
export MQI_TEST_AMQP_CTL='$dir/rabbitmqctl'
EOF
  echo "test-broker: running on 127.0.0.1:$node_port (node mqitest@localhost, epmd port $epmd_port)"
}

stop() {
  stop_pid "$dir/server.pid"
  stop_pid "$dir/epmd.pid"
}

case "$command" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
