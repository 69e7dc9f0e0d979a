/* Receives FX rates from the interface's own rate queue until it is drained.
 *
 *   vxlink-fx_receive PREFIX [--hold] [--dead-letter QUEUE]
 *
 * Attaches under PREFIX (primary queue PREFIX_FDF_PRIM_QUE) and reads PREFIX_FDF_QUE, which the
 * transport's initialization file (found through TPINITFILEDIR) lists under LOCAL_QUEUES. Each rate
 * is printed as "rate CCY DATE SPOTRATE INCCY" and then confirmed; "drained N" ends the output.
 * With --hold the first rate is printed and kept unconfirmed until the process is killed, which
 * shows that an unconfirmed rate is delivered again to the next receiver.
 * A rate whose body is refused is backed out once; refused again, it is left first on the queue
 * and the receiver stops with "vxlink-fx_receive: poison rate left on PREFIX_FDF_QUE". A message
 * longer than the receiver reads is left so too, with its length. With --dead-letter such a
 * message is moved instead, exactly as it was read and whole, to the dead-letter QUEUE
 * ("dead-letter LENGTH", the body's bytes), and the receiver goes on with the next.
 * Exit code: 0 when the queue was drained, 1 on a failure, 2 for bad arguments, 3 when a rate it
 * cannot read is left on its queue. */
#include <quotefeed.h>
#include "program_info.h"
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "dead_letter.h"

static const char help[] =
    "Usage: vxlink-fx_receive PREFIX [--hold] [--dead-letter QUEUE]\n"
    "Receives FX rates from the rate queue PREFIX_FDF_QUE until it is drained.\n"
    "\n"
    "Attaches under PREFIX (primary queue PREFIX_FDF_PRIM_QUE); the transport's initialization file\n"
    "(found through TPINITFILEDIR and TPINITFILENAME) lists PREFIX_FDF_QUE under LOCAL_QUEUES. Each\n"
    "rate is printed as \"rate CCY DATE SPOTRATE INCCY\" and confirmed; \"drained N\" ends the output.\n"
    "\n"
    "Options:\n"
    "  --hold               print the first rate and keep it unconfirmed until the process is killed\n"
    "  --dead-letter QUEUE  move a message it cannot read (refused twice, or longer than it reads)\n"
    "                       to QUEUE exactly as read, and go on with the next\n"
    "  --help               print this help and exit\n"
    "  --version            print the version and exit\n"
    "\n"
    "Exit status: 0 drained, 1 a failure, 2 bad arguments, 3 a message it cannot read left on its\n"
    "queue.\n";

static int usage(void) {
  fprintf(stderr, "usage: vxlink-fx_receive PREFIX [--hold] [--dead-letter QUEUE]\n");
  return 2;
}

/* Moves the first message of `queue` to `deadLetter`; returns 0 when it could not (it stays). */
static int dead_letter(const char *queue, const char *deadLetter) {
  MQLONG length = 0, reason = MQRC_NONE;
  const enum dead_letter_result moved = move_to_dead_letter(queue, deadLetter, &length, &reason);
  if (moved == DEAD_LETTER_MOVED)
    printf("dead-letter %ld\n", (long)(length > VX_HEADER_SIZE ? length - VX_HEADER_SIZE : 0));
  if (moved == DEAD_LETTER_FAILED) fprintf(stderr, "vxlink-fx_receive: failed dead-letter %d\n", (int)reason);
  return moved != DEAD_LETTER_FAILED;
}

int main(int argc, char **argv) {
  if (program_info(argc, argv, "vxlink-fx_receive", help)) return 0;
  if (argc < 2) return usage();
  const char *prefix = argv[1], *deadLetter = NULL;
  int hold = 0;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--hold") == 0) hold = 1;
    else if (strcmp(argv[i], "--dead-letter") == 0 && i + 1 < argc) deadLetter = argv[++i];
    else return usage();
  }
  setvbuf(stdout, NULL, _IOLBF, 0);
  char queue[64];
  snprintf(queue, sizeof queue, "%s_FDF_QUE", prefix);

  int32_t status = apInitFXRate(prefix);
  if (status != tpSUCCESS) {
    fprintf(stderr, "vxlink-fx_receive: apInitFXRate returned %d\n", (int)status);
    return 1;
  }
  static char body[AP_FX_RECEIVE_SIZE];
  long count = 0;
  int refusedBefore = 0; /* the rate read before was refused too */
  for (;;) {
    status = apReceiveFXRate(prefix, body);
    if (status == tpTIMEOUT) break;
    if (status != tpSUCCESS) {
      /* A message longer than the interface reads fails every get: moved or left, never retried. */
      const long length = first_message_length(queue);
      if (length <= (long)AP_FX_RECEIVE_SIZE) break;
      if (deadLetter != NULL && dead_letter(queue, deadLetter)) continue;
      fprintf(stderr, "vxlink-fx_receive: poison rate left on %s (%ld bytes, longer than a rate)\n", queue, length);
      apExitFXRate(0);
      return 3;
    }
    const int32_t parsed = apParseFXRate(body);
    if (parsed != tpSUCCESS) {
      tpBackoutMsg();
      if (deadLetter != NULL && dead_letter(queue, deadLetter)) continue;
      if (refusedBefore || deadLetter != NULL) {
        fprintf(stderr, "vxlink-fx_receive: poison rate left on %s (status %d)\n", queue, (int)parsed);
        apExitFXRate(0);
        return 3;
      }
      refusedBefore = 1;
      continue;
    }
    refusedBefore = 0;
    char ccy[AP_FX_FIELD_SIZE], date[AP_FX_FIELD_SIZE], rate[AP_FX_FIELD_SIZE], flag[AP_FX_FIELD_SIZE];
    apGetFXData(AP_FX_CURRCODE, ccy);
    apGetFXData(AP_FX_RATEDATE, date);
    apGetFXData(AP_FX_SPOTRATE, rate);
    apGetFXData(AP_FX_INCURRFLAG, flag);
    printf("rate %s %s %s %s\n", ccy, date, rate, flag);
    if (hold) {
      for (;;) pause();
    }
    status = apConfirmFXRate();
    if (status != tpSUCCESS) break;
    ++count;
  }
  if (status != tpTIMEOUT) {
    fprintf(stderr, "vxlink-fx_receive: stopped with status %d after %ld rates\n", (int)status, count);
    apExitFXRate(0); /* backs out the rate read last, if any */
    return 1;
  }
  printf("drained %ld\n", count);
  apExitFXRate(2);
  return 0;
}
