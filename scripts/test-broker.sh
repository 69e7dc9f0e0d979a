#!/usr/bin/env bash
# A throwaway RabbitMQ broker for the tests, private to one directory:
#   test-broker.sh start DIR           starts it and writes DIR/env (the variables the tests read)
#   test-broker.sh stop DIR            stops it and its epmd
#   test-broker.sh cluster start DIR   starts a cluster of three nodes and writes DIR/env
#   test-broker.sh cluster stop DIR    stops the three nodes and their epmd
# The broker listens on 127.0.0.1 only, on free ports chosen here, with its own epmd, cookie, HOME,
# database and logs under DIR, so a broker that already runs on the machine is never touched. The
# user's password is made at random and kept in DIR/password (mode 600), never in the URL.
# DIR/rabbitmqctl runs the broker's control program against this node (the fault tests use it),
# DIR/start starts it again once it was killed.
# The cluster's nodes live in DIR/n1, DIR/n2 and DIR/n3 (each with its rabbitmqctl), share one
# epmd and one cookie, and nodes 2 and 3 join node 1; DIR/env names all three in one URL.
# When a broker does not come up, start prints the tail of its log and fails.
set -euo pipefail

bin=/usr/lib/rabbitmq/bin
command=${1:-}
cluster=""
if [ "$command" = cluster ]; then
  cluster=yes
  shift
  command=${1:-}
fi
dir=${2:-}
usage="usage: $0 [cluster] start|stop DIR"
if [ -z "$command" ] || [ -z "$dir" ]; then echo "$usage" >&2; exit 2; fi

port_is_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# A free port that is not one of the ports already taken by this script, below the kernel's range
# of ephemeral ports: outgoing connections take theirs from that range, and a node killed and
# started again must find its own port still free.
free_port() {
  local port first=10000 ephemeral=32768 span
  read -r ephemeral _ < /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
  span=$((ephemeral - first))
  if [ "$span" -lt 2000 ]; then first=20000 span=40000; fi
  for _ in $(seq 200); do
    port=$((first + RANDOM % span))
    case " $* " in *" $port "*) continue ;; esac
    if port_is_free "$port"; then echo "$port"; return 0; fi
  done
  echo "test-broker: no free port found" >&2
  return 1
}

log_tail() {
  local node_dir=$1
  echo "test-broker: the broker did not start; the end of its logs:" >&2
  for f in "$node_dir"/server.out "$node_dir"/log/*.log; do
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
    if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  fi
  rm -f "$file"
}

# What every node of DIR shares: HOME with the cookie, the password, and an epmd of its own.
prepare() {
  mkdir -p "$dir"/home
  dir=$(cd "$dir" && pwd)
  epmd_port=$(free_port)
  taken="$epmd_port"
  password=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
  (umask 077; printf '%s' "$password" > "$dir/password"; head -c 20 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$dir/home/.erlang.cookie")
  chmod 400 "$dir/home/.erlang.cookie"
  /usr/bin/epmd -address 127.0.0.1 -port "$epmd_port" > "$dir/epmd.out" 2>&1 &
  echo $! > "$dir/epmd.pid"
}

# Starts node NAME, with its files in NODE_DIR, on a free port written to NODE_DIR/port.
start_node() {
  local node_dir=$1 name=$2 node_port dist_port
  mkdir -p "$node_dir"/mnesia "$node_dir"/log
  # shellcheck disable=SC2086
  node_port=$(free_port $taken)
  # shellcheck disable=SC2086
  dist_port=$(free_port $taken "$node_port")
  taken="$taken $node_port $dist_port"
  cat > "$node_dir/rabbitmq.conf" <<EOF
listeners.tcp.default = 127.0.0.1:$node_port
default_vhost = vxlink
default_user = mqi
default_pass = $password
loopback_users = none
disk_free_limit.absolute = 50MB
log.file.level = info
EOF
  chmod 600 "$node_dir/rabbitmq.conf"
  : > "$node_dir/enabled_plugins"
  cat > "$node_dir/broker.env" <<EOF
export HOME='$dir/home'
export RABBITMQ_NODENAME='$name'
export RABBITMQ_NODE_IP_ADDRESS=127.0.0.1
export RABBITMQ_NODE_PORT=$node_port
export RABBITMQ_DIST_PORT=$dist_port
export ERL_EPMD_ADDRESS=127.0.0.1
export ERL_EPMD_PORT=$epmd_port
export RABBITMQ_CONF_ENV_FILE=/dev/null
export RABBITMQ_CONFIG_FILE='$node_dir/rabbitmq.conf'
export RABBITMQ_ADVANCED_CONFIG_FILE='$node_dir/advanced.config'
export RABBITMQ_ENABLED_PLUGINS_FILE='$node_dir/enabled_plugins'
export RABBITMQ_MNESIA_BASE='$node_dir/mnesia'
export RABBITMQ_LOG_BASE='$node_dir/log'
export RABBITMQ_PLUGINS_EXPAND_DIR='$node_dir/plugins-expand'
EOF
  cat > "$node_dir/rabbitmqctl" <<EOF
#!/usr/bin/env bash
. '$node_dir/broker.env'
exec $bin/rabbitmqctl -n $name "\$@"
EOF
  chmod +x "$node_dir/rabbitmqctl"
  # NODE_DIR/start starts the node, and again after it was killed (the cluster tests do so).
  cat > "$node_dir/start" <<EOF
#!/usr/bin/env bash
. '$node_dir/broker.env'
setsid $bin/rabbitmq-server >> '$node_dir/server.out' 2>&1 < /dev/null &
echo \$! > '$node_dir/server.pid'
EOF
  chmod +x "$node_dir/start"
  "$node_dir/start"
  echo "$node_port" > "$node_dir/port"
}

# Waits until the node of NODE_DIR answers on its port and await_startup returns.
await_node() {
  local node_dir=$1 node_port ready=""
  node_port=$(cat "$node_dir/port")
  for _ in $(seq 120); do
    if ! kill -0 "$(cat "$node_dir/server.pid")" 2>/dev/null; then break; fi
    if ! port_is_free "$node_port"; then ready=yes; break; fi
    sleep 0.5
  done
  if [ -z "$ready" ] || ! timeout 60 "$node_dir/rabbitmqctl" await_startup > "$node_dir/await.out" 2>&1; then
    log_tail "$node_dir"
    return 1
  fi
}

start() {
  prepare
  start_node "$dir" mqitest@localhost
  await_node "$dir" || { stop; return 1; }
  local node_port
  node_port=$(cat "$dir/port")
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

# Three nodes started together; 2 and 3 then join 1. The cluster's password file has a variable
# of its own, so that the variables of a single broker can stand beside these.
cluster_start() {
  prepare
  local i hosts=""
  for i in 1 2 3; do start_node "$dir/n$i" "mqitest$i@localhost"; done
  for i in 1 2 3; do await_node "$dir/n$i" || { cluster_stop; return 1; }; done
  for i in 2 3; do
    if ! { "$dir/n$i/rabbitmqctl" stop_app && "$dir/n$i/rabbitmqctl" join_cluster mqitest1@localhost &&
           "$dir/n$i/rabbitmqctl" start_app; } > "$dir/n$i/join.out" 2>&1; then
      echo "test-broker: node $i did not join the cluster:" >&2
      cat "$dir/n$i/join.out" >&2
      cluster_stop
      return 1
    fi
  done
  for i in 1 2 3; do hosts="$hosts${hosts:+,}127.0.0.1:$(cat "$dir/n$i/port")"; done
  cat > "$dir/env" <<EOF
export MQI_TEST_AMQP_CLUSTER_URL='amqp://mqi@$hosts/vxlink'
export MQI_TEST_AMQP_CLUSTER_PASSWORD_FILE='$dir/password'
export MQI_TEST_AMQP_CLUSTER_CTL1='$dir/n1/rabbitmqctl'
export MQI_TEST_AMQP_CLUSTER_CTL2='$dir/n2/rabbitmqctl'
export MQI_TEST_AMQP_CLUSTER_CTL3='$dir/n3/rabbitmqctl'
EOF
  echo "test-broker: a cluster of three nodes on $hosts (epmd port $epmd_port)"
}

cluster_stop() {
  local i
  for i in 1 2 3; do stop_pid "$dir/n$i/server.pid"; done
  stop_pid "$dir/epmd.pid"
}

case "$cluster$command" in
  start) start ;;
  stop) stop ;;
  yesstart) cluster_start ;;
  yesstop) cluster_stop ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
