/* A limit server: answers the credit requests and facility queries of its request queue until it
 * is stopped by SIGINT or SIGTERM, which end it through the exit operation.
 *
 *   vxlink-limit_server [--approve-below AMOUNT] [--facilities FILE] [--dead-letter QUEUE]
 *                       [--queue TYPE SERVER BRANCH] [--pause-before-reply SECONDS]
 *
 * The working directory holds apinit_limit.dat (its TRANTYP names the queue type served) and the
 * server's descriptor files; the transport's initialization file (found through TPINITFILEDIR)
 * declares the request queue under LOCAL_QUEUES.
 *
 * Credit issues and amendments are approved when their amount is below AMOUNT (default 1000000);
 * deletions and activations always are. A facility query is answered with one row per line of
 * FILE, a CSV of "facility id,facility number,currency,global amount,available,expiry date" (an
 * answer without rows when there is no FILE or it is empty).
 * A message that does not come from the limit interface is put, as it was read, on the dead-letter
 * QUEUE and confirmed, so that it neither blocks the queue nor vanishes; without --dead-letter it is
 * backed out and stays first on the queue. --queue names the request queue served (default ISS LIM 001, as TRANTYP,
 * SERVER and BRANCH of apinit_limit.dat), from which such a message is read again.
 * --pause-before-reply waits between reading a request and answering it.
 *
 * Output lines: "read ID TYPE" for each request read, "answered ID TYPE STATUS" after its answer,
 * "dead-letter STATUS LENGTH", "failed WHAT STATUS", "stopped" at the end.
 * Exit code: 0 when stopped by a signal, 1 when the interface cannot attach, 2 for bad arguments. */
#include <creditgate.h>
#include "program_info.h"
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define FIELD_SIZE 256

static volatile sig_atomic_t stopping = 0;
static void stop(int sig) {
  (void)sig;
  stopping = 1;
}

struct options {
  double approveBelow;
  const char *facilities;
  const char *deadLetter;
  const char *queueType, *server, *branch;
  int pause;
};

static int usage(void) {
  fprintf(stderr,
          "usage: vxlink-limit_server [--approve-below AMOUNT] [--facilities FILE] [--dead-letter QUEUE]\n"
          "                           [--queue TYPE SERVER BRANCH] [--pause-before-reply SECONDS]\n");
  return 2;
}

static int parse_options(int argc, char **argv, struct options *o) {
  o->approveBelow = 1000000;
  o->facilities = NULL;
  o->deadLetter = NULL;
  o->queueType = "ISS";
  o->server = "LIM";
  o->branch = "001";
  o->pause = 0;
  for (int i = 1; i < argc; ++i) {
    const int more = argc - i - 1;
    if (strcmp(argv[i], "--approve-below") == 0 && more >= 1) {
      o->approveBelow = atof(argv[++i]);
    } else if (strcmp(argv[i], "--facilities") == 0 && more >= 1) {
      o->facilities = argv[++i];
    } else if (strcmp(argv[i], "--dead-letter") == 0 && more >= 1) {
      o->deadLetter = argv[++i];
    } else if (strcmp(argv[i], "--queue") == 0 && more >= 3) {
      o->queueType = argv[++i];
      o->server = argv[++i];
      o->branch = argv[++i];
    } else if (strcmp(argv[i], "--pause-before-reply") == 0 && more >= 1) {
      o->pause = atoi(argv[++i]);
    } else {
      return 0;
    }
  }
  return 1;
}

static void get(int32_t field, char *out) { apbsGetLimitData(field, out, FIELD_SIZE); }
static void set(int32_t field, const char *value) { apbsSetLimitData(field, value); }

/* The response fields every answer carries: who asked, and when it was answered. */
static void answer_header(void) {
  static const int32_t copied[][2] = {
      {LIM_RQSOURCE, LIM_RSSOURCE}, {LIM_RQBRANCH, LIM_RSBRANCH}, {LIM_RQREQUESTID, LIM_RSREQUESTID},
      {LIM_RQBORROWER, LIM_RSBORROWER}, {LIM_RQEXTERNALID, LIM_RSEXTERNALID}};
  char value[FIELD_SIZE];
  set(LIM_CLEAR_RESPONSE, NULL);
  for (size_t i = 0; i < sizeof copied / sizeof copied[0]; ++i) {
    get(copied[i][0], value);
    set(copied[i][1], value);
  }
  time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
  char date[16];
  strftime(date, sizeof date, "%m%d%Y", &local);
  set(LIM_RSDATE, date);
  set(LIM_RSDUPLICATE, "N");
}

static int32_t answer_credit(const char *type, const struct options *o) {
  char amount[FIELD_SIZE], id[FIELD_SIZE], external[FIELD_SIZE];
  answer_header();
  get(LIM_RQAMOUNT, amount);
  if (strncmp(type, "CRAMEND", 7) == 0) {
    char change[FIELD_SIZE];
    get(LIM_RQTRANAMOUNT, change);
    if (change[0] != '\0') strcpy(amount, change);
  }
  const int limited = strncmp(type, "CRISSUE", 7) == 0 || strncmp(type, "CRAMEND", 7) == 0;
  if (limited && atof(amount) >= o->approveBelow) {
    char reason[FIELD_SIZE + 64];
    snprintf(reason, sizeof reason, "Amount %s is not below the limit of %.2f", amount, o->approveBelow);
    set(LIM_RSSTATE, "REJECTED");
    set(LIM_RSREJREAS, reason);
  } else {
    set(LIM_RSSTATE, strncmp(type, "CRDELETE", 8) == 0 ? "DELETED"
                     : strncmp(type, "CRACTIV", 7) == 0 ? "ACTIVE"
                                                        : "APPROVED");
  }
  if (strncmp(type, "CRISSUE", 7) == 0) {
    get(LIM_RQREQUESTID, id);
    snprintf(external, sizeof external, "EXT%.26s", id);
    set(LIM_RSEXTERNALID, external);
  }
  set(LIM_RSMSGTEXT, "Processed by the limit server");
  return apsPutTranResp();
}

/* One row per line of the facilities file: id, number, currency, global amount, available, expiry. */
static int32_t answer_query(const struct options *o) {
  static const int32_t columns[] = {LIM_RSFACILITYID, LIM_RSFACILITYNO, LIM_RSFACCURR,
                                    LIM_RSFACGBLAMT,  LIM_RSFACAVAIL,   LIM_RSFACEXPDATE};
  answer_header();
  FILE *file = o->facilities != NULL ? fopen(o->facilities, "r") : NULL;
  char line[512];
  int rows = 0;
  while (file != NULL && rows < LIM_MAX_ROWS && fgets(line, sizeof line, file) != NULL) {
    line[strcspn(line, "\r\n")] = '\0';
    if (line[0] == '\0') continue;
    set(LIM_NEXT_ROW, NULL);
    ++rows;
    char *rest = line;
    for (size_t c = 0; c < sizeof columns / sizeof columns[0] && rest != NULL; ++c) {
      char *comma = strchr(rest, ',');
      if (comma != NULL) *comma = '\0';
      set(columns[c], rest);
      rest = comma != NULL ? comma + 1 : NULL;
    }
  }
  if (file != NULL) fclose(file);
  char count[16];
  snprintf(count, sizeof count, "%03d", rows);
  set(LIM_RSNUMROWS, rows > 0 ? count : "X");
  if (rows == 0) set(LIM_RSSTATE, "NOFACILITY");
  return apsPutFacQueryResp();
}

static int32_t answer(const struct options *o) {
  char id[FIELD_SIZE], type[FIELD_SIZE];
  get(LIM_RQREQUESTID, id);
  get(LIM_RQTRANTYP, type);
  printf("read %s %s\n", id, type);
  fflush(stdout);
  if (o->pause > 0) sleep((unsigned)o->pause);
  const int32_t status = strncmp(type, "FACQUERY", 8) == 0 ? answer_query(o) : answer_credit(type, o);
  /* An answer that cannot be sent (no reply-to queue, say) never will be: the request is
   * confirmed all the same so that it does not block the queue. A lost connection backed it out. */
  if (status != apBADVALUE) apbsConfirmLimit();
  printf("answered %s %s %d\n", id, type, (int)status);
  return status;
}

/* A read that apsGetNextRequest refused stays unconfirmed: back it out, read its bytes again and
 * put them on the dead-letter queue, whose put commits the read with it. */
static void dead_letter(const struct options *o) {
  static char raw[LIM_MSG_SIZE];
  static int32_t slot = 0;
  tpBackoutMsg();
  const int32_t status = apbsRcvLimitReq(raw, o->queueType, o->server, o->branch);
  if (status == tpTIMEOUT) return;
  if (status == tpSUCCESS) {
    /* Another server took the refused message meanwhile; this one is a request. */
    apbsParseLimitReq(raw);
    answer(o);
    return;
  }
  /* Nothing was delivered (a message the transport cannot read): leave it for an operator. */
  if (raw[0] == '\0') {
    tpBackoutMsg();
    printf("failed unreadable %d\n", (int)status);
    sleep(1);
    return;
  }
  if (slot == 0 && tpOpenQ(TP_OPEN_BY_MODE, o->deadLetter, &slot, 2, 0, 0) != tpSUCCESS) {
    slot = 0;
    tpBackoutMsg();
    printf("failed dead-letter-open %d\n", (int)status);
    sleep(1);
    return;
  }
  tpSetDelivery(0);
  tpSetMsgSize((int32_t)strlen(raw));
  const int32_t put = tpSendMsg(slot, raw, 0, 0, 0);
  if (put == tpSUCCESS) apbsConfirmLimit();
  else tpBackoutMsg();
  printf("dead-letter %d %zu\n", (int)put, strlen(raw));
}

static const char help[] =
    "Usage: vxlink-limit_server [OPTION]...\n"
    "Answers the credit requests and facility queries of its request queue until SIGINT or SIGTERM.\n"
    "\n"
    "The working directory holds apinit_limit.dat (its TRANTYP names the queue type served) and the\n"
    "server's descriptor files; the transport's initialization file (found through TPINITFILEDIR and\n"
    "TPINITFILENAME) declares the request queue under LOCAL_QUEUES. Credit issues and amendments are\n"
    "approved when their amount is below the approval limit; deletions and activations always are.\n"
    "\n"
    "Output: \"read ID TYPE\", \"answered ID TYPE STATUS\", \"dead-letter STATUS LENGTH\",\n"
    "\"failed WHAT STATUS\", \"stopped\" at the end.\n"
    "\n"
    "Options:\n"
    "  --approve-below AMOUNT          approval limit (default 1000000)\n"
    "  --facilities FILE               answer facility queries with one row per line of FILE, a CSV of\n"
    "                                  facility id, number, currency, global amount, available, expiry\n"
    "  --dead-letter QUEUE             put messages that do not come from the limit interface on QUEUE\n"
    "                                  (without it they are backed out and stay on the queue)\n"
    "  --queue TYPE SERVER BRANCH      the request queue served (default ISS LIM 001)\n"
    "  --pause-before-reply SECONDS    wait between reading a request and answering it\n"
    "  --help                          print this help and exit\n"
    "  --version                       print the version and exit\n"
    "\n"
    "Exit status: 0 stopped by a signal, 1 the interface cannot attach, 2 bad arguments.\n";

int main(int argc, char **argv) {
  if (program_info(argc, argv, "vxlink-limit_server", help)) return 0;
  struct options o;
  if (!parse_options(argc, argv, &o)) return usage();
  setvbuf(stdout, NULL, _IOLBF, 0);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = stop;
  sigaction(SIGINT, &action, NULL);
  sigaction(SIGTERM, &action, NULL);

  while (!stopping) {
    const int32_t status = apsGetNextRequest();
    if (status == tpSUCCESS) {
      answer(&o);
    } else if (status == tpNOMSG) {
      continue;
    } else if (status == tpFAILURE) {
      if (o.deadLetter != NULL) {
        dead_letter(&o);
      } else {
        /* Back to the queue, so that answering the next request does not commit it away. */
        tpBackoutMsg();
        usleep(100 * 1000);
      }
    } else if (status == apBADVALUE) {
      printf("failed connection %d\n", (int)status);
      sleep(1);
    } else {
      printf("failed attach %d\n", (int)status);
      return 1;
    }
  }
  apbsExitLimitServer(LIM_EXIT_NORMAL);
  printf("stopped\n");
  return 0;
}
