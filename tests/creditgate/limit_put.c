/* Puts one message with a header of the caller's choice on a queue, from a separate process, so
 * that a test process can read it as a limit server or client would.
 *
 *   limit_put QUEUE INTERFACE FORMAT BODY_FILE [REPLY_QUEUE]
 *
 * The body is the whole content of BODY_FILE. REPLY_QUEUE, when given, is opened first and becomes
 * the reply-to queue of the message. Prints "put STATUS"; exits 0 when the put succeeded. */
#include <courier.h>
#include <stdio.h>
#include <stdlib.h>

static char body[TP_MAX_MSG_SIZE];

int main(int argc, char **argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: limit_put QUEUE INTERFACE FORMAT BODY_FILE [REPLY_QUEUE]\n");
    return 2;
  }
  FILE *file = fopen(argv[4], "rb");
  if (file == NULL) return 2;
  size_t length = fread(body, 1, sizeof body - 1, file);
  fclose(file);
  body[length] = '\0';

  int32_t status = tpInitConn();
  int32_t slot = 0;
  int32_t reply = 0;
  if (status == tpSUCCESS) status = tpSetMaxMsgSize(TP_MAX_MSG_SIZE);
  if (status == tpSUCCESS && argc > 5) status = tpOpenQ(TP_OPEN_PRIMARY, argv[5], &reply, 0, 0, 0);
  if (status == tpSUCCESS) status = tpOpenQ(TP_OPEN_BY_MODE, argv[1], &slot, 2, 0, 0);
  if (status == tpSUCCESS) {
    tpSetDelivery(0);
    tpSetMsgSize((int32_t)length);
    tpSetHdrInterface(argv[2]);
    tpSetHdrMsgFormat(argv[3]);
    tpSetInterMsgKey("PUTKEY");
    status = tpSendMsg(slot, body, 0, 0, 0);
  }
  printf("put %d\n", (int)status);
  tpExitConn();
  return status == tpSUCCESS ? 0 : 1;
}
