/* A small application on the transport library, started by the system tests as a separate
 * process. Each run initializes the connection from the initialization file found through
 * TPINITFILEDIR, does one thing, prints what happened and exits through tpExitConn.
 *
 *   peer send QUEUE BODY [persistent|plain] [maxsize N]
 *   peer receive QUEUE WAIT_MS|nowait confirm|backout|hold|crash [maxsize N]
 *   peer request QUEUE BODY WAIT_MS       send persistent, then wait for the reply on the primary queue
 *   peer serve WAIT_MS                     answer one request read from the primary queue with "re:" + body
 *
 * Output lines: "init STATUS" when initialization failed, "send STATUS", "receive STATUS BODY",
 * "settle STATUS"; with PEER_READY=1 in the environment also "waiting" just before a receive that
 * waits, so that a test can act once the reader is connected. The exit code is 0 when every step
 * returned tpSUCCESS, 1 otherwise. */
#include <courier.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char body[TP_MAX_MSG_SIZE];
/* The initialization file names the primary queue first: slot 1, opened by tpInitConn, and the
 * reply-to queue of everything this process sends. */
static const int32_t primary_slot = 1;

static int usage(void) {
  fprintf(stderr, "usage: peer send|receive|request|serve ...\n");
  return 2;
}

static int32_t open_queue(const char *name, int32_t action) {
  int32_t slot = -1;
  int32_t status = tpOpenQ(action, name, &slot, 0, 0, 0);
  if (status != tpSUCCESS) {
    printf("open %d\n", (int)status);
    return -1;
  }
  return slot;
}

static int32_t send_to(int32_t slot, const char *text, int persistent) {
  tpSetDelivery(persistent ? 0 : 1);
  tpSetMsgSize((int32_t)strlen(text));
  tpSetHdrInterface("PEER");
  int32_t status = tpSendMsg(slot, text, 0, 0, 0);
  printf("send %d\n", (int)status);
  return status;
}

static int32_t receive_from(int32_t slot, const char *wait) {
  int32_t getCtrl = 1;
  if (strcmp(wait, "nowait") != 0) {
    getCtrl = 0;
    tpSetGetTimeOut(atoi(wait));
    const char *ready = getenv("PEER_READY");
    if (ready && strcmp(ready, "1") == 0) {
      printf("waiting\n");
      fflush(stdout);
    }
  }
  body[0] = '\0';
  int32_t status = tpReceiveMsg(slot, getCtrl, body, 0, 0, 0);
  printf("receive %d %s\n", (int)status, body);
  fflush(stdout);
  return status;
}

static void apply_maxsize(int argc, char **argv, int from) {
  for (int i = from; i + 1 < argc; ++i)
    if (strcmp(argv[i], "maxsize") == 0) tpSetMaxMsgSize(atoi(argv[i + 1]));
}

static int settle(const char *how) {
  if (strcmp(how, "hold") == 0) {
    for (;;) pause(); /* killed by the test with the message still unconfirmed */
  }
  if (strcmp(how, "crash") == 0) _exit(3); /* no tpExitConn, no backout */
  int32_t status = strcmp(how, "confirm") == 0 ? tpConfirmMsg(NULL, 0, 0, 0) : tpBackoutMsg();
  printf("settle %d\n", (int)status);
  return status == tpSUCCESS;
}

int main(int argc, char **argv) {
  if (argc < 2) return usage();
  setvbuf(stdout, NULL, _IOLBF, 0);
  int32_t status = tpInitConn();
  if (status != tpSUCCESS) {
    printf("init %d\n", (int)status);
    tpExitConn();
    return 1;
  }
  int ok = 0;
  const char *cmd = argv[1];
  if (strcmp(cmd, "send") == 0 && argc >= 4) {
    apply_maxsize(argc, argv, 4);
    int32_t slot = open_queue(argv[2], 5);
    int persistent = argc >= 5 && strcmp(argv[4], "persistent") == 0;
    ok = slot >= 0 && send_to(slot, argv[3], persistent) == tpSUCCESS;
  } else if (strcmp(cmd, "receive") == 0 && argc >= 5) {
    apply_maxsize(argc, argv, 5);
    int32_t slot = open_queue(argv[2], 2);
    ok = slot >= 0 && receive_from(slot, argv[3]) == tpSUCCESS;
    if (ok) ok = settle(argv[4]);
  } else if (strcmp(cmd, "request") == 0 && argc >= 5) {
    int32_t slot = open_queue(argv[2], 5);
    ok = slot >= 0 && send_to(slot, argv[3], 1) == tpSUCCESS;
    ok = ok && receive_from(primary_slot, argv[4]) == tpSUCCESS;
    if (ok) ok = settle("confirm");
  } else if (strcmp(cmd, "serve") == 0 && argc >= 3) {
    ok = receive_from(primary_slot, argv[2]) == tpSUCCESS;
    if (ok) {
      static char reply[sizeof body + 3];
      snprintf(reply, sizeof reply, "re:%s", body);
      tpSetDelivery(0);
      tpSetMsgSize((int32_t)strlen(reply));
      status = tpReplyMsg(reply, 0, 0, 0);
      printf("reply %d\n", (int)status);
      ok = status == tpSUCCESS;
    }
  } else {
    tpExitConn();
    return usage();
  }
  tpExitConn();
  return ok ? 0 : 1;
}
