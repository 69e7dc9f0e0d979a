# shellcheck shell=bash
# Sourced by the scripts that need throwaway RabbitMQ brokers (scripts/test-broker.sh) for as long
# as they run:
#   start_broker single     one broker; its variables (MQI_TEST_AMQP_URL, ...) are exported
#   start_broker cluster    a cluster of three nodes; its variables (MQI_TEST_AMQP_CLUSTER_URL, ...)
#   stop_brokers            stops every broker started so far (also run however the script ends)
# A broker that cannot start fails the script with the end of its log.

test_broker=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/test-broker.sh
started_brokers=()  # "single DIR" or "cluster DIR", in the order they started

start_broker() {
  local kind=$1 dir
  dir=$(mktemp -d "/tmp/vxlink-$kind.XXXXXX")
  started_brokers+=("$kind $dir")
  trap stop_brokers EXIT
  if [ "$kind" = cluster ]; then
    "$test_broker" cluster start "$dir"
  else
    "$test_broker" start "$dir"
  fi
  # shellcheck disable=SC1091  # written by test-broker.sh
  . "$dir/env"
}

stop_brokers() {
  local entry kind dir
  for entry in ${started_brokers[@]+"${started_brokers[@]}"}; do
    kind=${entry%% *} dir=${entry#* }
    if [ "$kind" = cluster ]; then
      "$test_broker" cluster stop "$dir" || true
    else
      "$test_broker" stop "$dir" || true
    fi
    rm -rf "$dir"
  done
  started_brokers=()
}
