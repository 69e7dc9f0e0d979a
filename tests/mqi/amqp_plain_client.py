#!/usr/bin/python3
"""A plain AMQP client (pika), independent of mqi, for the tests of what the broker backend shows
to and takes from other systems. It reaches the broker of MQI_TEST_AMQP_URL with the password of
MQI_PASSWORD_FILE.

  amqp_plain_client.py get QUEUE WAIT_S              takes one message and prints it
  amqp_plain_client.py publish QUEUE BODY_HEX [NAME=VALUE...]   (header.KEY=VALUE for a header)
  amqp_plain_client.py request QUEUE BODY_HEX CORRELATION_ID WAIT_S
        publishes a persistent request whose reply_to is a server-named exclusive queue of its own,
        then waits for the reply there and prints it

A message is printed as lines NAME=VALUE: body (hex), each property that is set, and
header.KEY for each header (bytes in hex). Exit code 1 when no message came within the wait.
"""
import os
import sys
import time
import urllib.parse

import pika

INT_PROPERTIES = {"priority", "delivery_mode", "timestamp"}
PROPERTIES = ["message_id", "correlation_id", "reply_to", "priority", "delivery_mode", "timestamp",
              "type", "content_type", "content_encoding", "expiration", "app_id", "user_id"]


def connect():
    url = urllib.parse.urlsplit(os.environ["MQI_TEST_AMQP_URL"])
    with open(os.environ["MQI_PASSWORD_FILE"]) as f:
        password = f.read().strip()
    vhost = urllib.parse.unquote(url.path[1:]) if len(url.path) > 1 else "/"
    params = pika.ConnectionParameters(host=url.hostname, port=url.port or 5672, virtual_host=vhost,
                                       credentials=pika.PlainCredentials(url.username, password))
    return pika.BlockingConnection(params)


def show(properties, body):
    print("body=" + body.hex())
    for name in PROPERTIES:
        value = getattr(properties, name)
        if value is not None:
            print(f"{name}={value}")
    for key, value in sorted((properties.headers or {}).items()):
        print(f"header.{key}=" + (value.hex() if isinstance(value, bytes) else str(value)))


def take(channel, queue, wait_s):
    deadline = time.monotonic() + wait_s
    while True:
        method, properties, body = channel.basic_get(queue, auto_ack=True)
        if method:
            show(properties, body)
            return 0
        if time.monotonic() > deadline:
            print("no message")
            return 1
        time.sleep(0.02)


def main(argv):
    command = argv[1]
    connection = connect()
    channel = connection.channel()
    try:
        if command == "get":
            return take(channel, argv[2], float(argv[3]))
        if command == "publish":
            fields = {}
            for item in argv[4:]:
                name, value = item.split("=", 1)
                if name.startswith("header."):
                    fields.setdefault("headers", {})[name[len("header."):]] = value
                else:
                    fields[name] = int(value) if name in INT_PROPERTIES else value
            channel.confirm_delivery()
            channel.basic_publish("", argv[2], bytes.fromhex(argv[3]), pika.BasicProperties(**fields),
                                  mandatory=True)
            return 0
        if command == "request":
            reply_queue = channel.queue_declare("", exclusive=True).method.queue
            channel.basic_publish("", argv[2], bytes.fromhex(argv[3]),
                                  pika.BasicProperties(delivery_mode=2, correlation_id=argv[4],
                                                       reply_to=reply_queue))
            print("reply_queue=" + reply_queue, flush=True)
            return take(channel, reply_queue, float(argv[5]))
    finally:
        connection.close()
    print("unknown command " + command, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
