/* An IBS receiver: reads the facility requests of its queue type and prints them.
 *
 *   vxlink-ibs_receiver [--wait SECONDS]
 *
 * The working directory holds apinit_limit.dat (CLIENT names the receiver, SERVER, BRANCH and
 * TRANTYP its request queue) and the receiver's descriptor files; the transport's initialization
 * file (found through TPINITFILEDIR) declares the request queue under LOCAL_QUEUES. Reads until no
 * request has come for SECONDS (default 2), confirming each one.
 *
 * Output lines: "facility NAME LENGTH" for each request (NAME: the message's root, FACISS,
 * FACAMEND or FACOUT), then "  FIELD=VALUE" for each field a facility issue or amend parse
 * filled, or "  body=TEXT" for any other request; "drained N" at the end. Text from requests is
 * printed with control bytes as \xHH. A request whose body is refused ("  refused STATUS") is
 * backed out once; refused again, it is left first on the queue with "poison message left on
 * its queue" and the receiver stops.
 * Exit code: 0 when drained, 1 on a failure, 2 for bad arguments, 3 when a request it cannot read
 * is left on its queue. */
#include <creditgate.h>
#include "program_info.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "printable.h"

struct field {
  int32_t number;
  const char *name;
};

static const struct field fields[] = {
    {FAC_SOURCE, "SOURCE"},         {FAC_BRANCH, "BRANCH"},     {FAC_REQUESTID, "REQUESTID"},
    {FAC_TRANTYPE, "TRANTYPE"},     {FAC_LIMITNUMBER, "LIMITNUMBER"}, {FAC_LIMITCURR, "LIMITCURR"},
    {FAC_LIMITAMT, "AMOUNT"},       {FAC_TYPE, "TYPE"},         {FAC_EXPDATE, "EXPDATE"},
};

static void print_parsed(int32_t (*getter)(int32_t, char *)) {
  char value[FAC_FIELD_SIZE], shown[4 * FAC_FIELD_SIZE];
  for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i)
    if (getter(fields[i].number, value) == tpSUCCESS && value[0] != '\0')
      printf("  %s=%s\n", fields[i].name, printable(value, shown, sizeof shown));
}

static const char help[] =
    "Usage: vxlink-ibs_receiver [--wait SECONDS]\n"
    "Reads the facility requests of its queue type, prints and confirms them.\n"
    "\n"
    "The working directory holds apinit_limit.dat (CLIENT names the receiver; SERVER, BRANCH and\n"
    "TRANTYP its request queue) and the receiver's descriptor files; the transport's initialization\n"
    "file (found through TPINITFILEDIR and TPINITFILENAME) declares the request queue under\n"
    "LOCAL_QUEUES. Output: \"facility NAME LENGTH\" for each request, then \"  FIELD=VALUE\" lines, and\n"
    "\"drained N\" at the end.\n"
    "\n"
    "Options:\n"
    "  --wait SECONDS   stop when no request has come for SECONDS (default 2)\n"
    "  --help           print this help and exit\n"
    "  --version        print the version and exit\n"
    "\n"
    "Exit status: 0 drained, 1 a failure, 2 bad arguments, 3 a message it cannot read left on its\n"
    "queue.\n";

int main(int argc, char **argv) {
  if (program_info(argc, argv, "vxlink-ibs_receiver", help)) return 0;
  int wait = 2;
  if (argc == 3 && strcmp(argv[1], "--wait") == 0) wait = atoi(argv[2]);
  else if (argc != 1) {
    fprintf(stderr, "usage: vxlink-ibs_receiver [--wait SECONDS]\n");
    return 2;
  }
  setvbuf(stdout, NULL, _IOLBF, 0);
  static char body[LIM_MSG_SIZE], shown[4 * LIM_MSG_SIZE];
  long count = 0;
  int refusedBefore = 0; /* the request read before was refused too */
  time_t quiet = time(NULL) + wait;
  int failed = 0;
  while (time(NULL) < quiet) {
    const int32_t status = apRcvFacility(body);
    if (status == tpNOMSG) continue;
    if (status != tpSUCCESS) {
      printf("failed read %d\n", (int)status);
      failed = 1;
      break;
    }
    char name[16] = "";
    sscanf(body, "<%15[A-Z]>", name);
    printf("facility %s %zu\n", name, strlen(body));
    const int issue = strcmp(name, "FACISS") == 0, amend = strcmp(name, "FACAMEND") == 0;
    if (issue || amend) {
      const int32_t parsed = issue ? apParseFacIssReq(body) : apParseFacAmdReq(body);
      if (parsed != tpSUCCESS) {
        printf("  refused %d\n", (int)parsed);
        tpBackoutMsg();
        if (refusedBefore) {
          printf("poison message left on its queue\n");
          apbsExitLimitServer(LIM_EXIT_ABORT);
          return 3;
        }
        refusedBefore = 1;
        continue;
      }
      print_parsed(issue ? apGetFacIssData : apGetFacAmdData);
    } else {
      printf("  body=%s\n", printable(body, shown, sizeof shown));
    }
    refusedBefore = 0;
    apbsConfirmLimit();
    ++count;
    quiet = time(NULL) + wait;
  }
  apbsExitLimitServer(LIM_EXIT_NORMAL);
  printf("drained %ld\n", count);
  return failed;
}
