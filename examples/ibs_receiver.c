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
 * filled, or "  body=TEXT" for any other request; "drained N" at the end.
 * Exit code: 0 when drained, 1 on a failure, 2 for bad arguments. */
#include <creditgate.h>
#include "program_info.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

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
  char value[FAC_FIELD_SIZE];
  for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i)
    if (getter(fields[i].number, value) == tpSUCCESS && value[0] != '\0') printf("  %s=%s\n", fields[i].name, value);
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
    "Exit status: 0 drained, 1 a failure, 2 bad arguments.\n";

int main(int argc, char **argv) {
  if (program_info(argc, argv, "vxlink-ibs_receiver", help)) return 0;
  int wait = 2;
  if (argc == 3 && strcmp(argv[1], "--wait") == 0) wait = atoi(argv[2]);
  else if (argc != 1) {
    fprintf(stderr, "usage: vxlink-ibs_receiver [--wait SECONDS]\n");
    return 2;
  }
  setvbuf(stdout, NULL, _IOLBF, 0);
  static char body[LIM_MSG_SIZE];
  long count = 0;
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
    if (strcmp(name, "FACISS") == 0) {
      apParseFacIssReq(body);
      print_parsed(apGetFacIssData);
    } else if (strcmp(name, "FACAMEND") == 0) {
      apParseFacAmdReq(body);
      print_parsed(apGetFacAmdData);
    } else {
      printf("  body=%s\n", body);
    }
    apbsConfirmLimit();
    ++count;
    quiet = time(NULL) + wait;
  }
  apbsExitLimitServer(LIM_EXIT_NORMAL);
  printf("drained %ld\n", count);
  return failed;
}
