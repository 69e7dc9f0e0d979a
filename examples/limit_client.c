/* A credit client: sends the requests named on its command line and prints each response.
 *
 *   vxlink-limit_client [--id PREFIX] [--count N] [--amount AMOUNT] [--branch BRANCH]
 *                       [--facility-branch BRANCH] [--wait SECONDS] KIND...
 *
 * KIND is one of issue, amend, delete, activate, query (credit requests, each answered by a limit
 * server), facility-issue, facility-amend (to the facility branch, default 002) and ibs-issue,
 * ibs-outstanding (which need the IBS client role, CLIENT=LQI). The kinds are sent in order, N
 * times over; request ids are PREFIX1, PREFIX2, ... (default prefix: REQ). A credit request waits
 * up to SECONDS (default 20) for its response.
 *
 * The working directory holds apinit_limit.dat and the client's descriptor files; the transport's
 * initialization file is found through TPINITFILEDIR.
 *
 * Output lines: "request KIND ID STATUS"; "response KIND ID STATUS TYPE STATE key=KEY" followed by
 * "  NAME=VALUE" for each field set and "  row N NAME=VALUE..." for each facility row;
 * "mismatch KIND ID ..." when a response answers another request; "done SENT ANSWERED".
 * Exit code: 0 when every request was sent and every credit request answered by its own response,
 * 1 otherwise, 2 for bad arguments. */
#include <creditgate.h>
#include "program_info.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "printable.h"

#define FIELD_SIZE 256

struct kind {
  const char *name;
  int32_t (*send)(void);
  const char *responseType; /* NULL: no response is expected */
};

static const struct kind kinds[] = {
    {"issue", apcsIssueLimitCr, "CRISSRESP"},
    {"amend", apcsAmendLimitCr, "CRAMDRESP"},
    {"delete", apcsDeleteLimitCr, "CRDELRESP"},
    {"activate", apcsActivateLimitCr, "CRACTRESP"},
    {"query", apcsGetFacilities, "FACRESP"},
    {"facility-issue", apIssueFacility, NULL},
    {"facility-amend", apAmendFacility, NULL},
    {"ibs-issue", apIssueIBSFacility, NULL},
    {"ibs-outstanding", apOutstandIBSFacility, NULL},
};

struct options {
  const char *prefix;
  long count;
  const char *amount;
  const char *branch;
  const char *facilityBranch;
  int wait;
};

static int usage(void) {
  fprintf(stderr,
          "usage: vxlink-limit_client [--id PREFIX] [--count N] [--amount AMOUNT] [--branch BRANCH]\n"
          "                           [--facility-branch BRANCH] [--wait SECONDS] KIND...\n"
          "KIND: issue amend delete activate query facility-issue facility-amend ibs-issue ibs-outstanding\n");
  return 2;
}

static const struct kind *find_kind(const char *name) {
  for (size_t i = 0; i < sizeof kinds / sizeof kinds[0]; ++i)
    if (strcmp(kinds[i].name, name) == 0) return &kinds[i];
  return NULL;
}

static void get(int32_t field, char *out) { apbsGetLimitData(field, out, FIELD_SIZE); }

/* The record fields of one request; every request carries them all, each message takes the ones
 * its descriptor lists. */
static void fill(const struct options *o, const char *id) {
  apbsSetLimitData(LIM_RQSOURCE, "CRD");
  apbsSetLimitData(LIM_RQBRANCH, o->branch);
  apbsSetLimitData(LIM_RQREQUESTID, id);
  apbsSetLimitData(LIM_RQRESPREQ, "Y");
  apbsSetLimitData(LIM_RQBORROWER, "ACME TRADING");
  apbsSetLimitData(LIM_RQFACILITYID, "FAC001");
  apbsSetLimitData(LIM_RQCURRENCY, "USD");
  apbsSetLimitData(LIM_RQAMOUNT, o->amount);
  apbsSetLimitData(LIM_RQTRANAMOUNT, o->amount);
  apbsSetLimitData(LIM_RQINCDECIND, "I");
  apbsSetLimitData(LIM_RQVALUEDATE, "03152024");
  apbsSetLimitData(LIM_RQMATDATE, "03152025");
  apbsSetLimitData(LIM_RQEXTERNALID, "EXT-CREDIT-1");
  apbsSetLimitData(LIM_RQINSTID, id);

  apSetFacIssData(FAC_CLEAR, NULL);
  apSetFacIssData(FAC_SOURCE, "CRD");
  apSetFacIssData(FAC_BRANCH, o->facilityBranch);
  apSetFacIssData(FAC_REQUESTID, id);
  apSetFacIssData(FAC_LIMITNUMBER, "LN0001");
  apSetFacIssData(FAC_LIMITCURR, "USD");
  apSetFacIssData(FAC_LIMITAMT, o->amount);
  apSetFacIssData(FAC_TYPE, "REVOLV");
  apSetFacAmdData(FAC_CLEAR, NULL);
  apSetFacAmdData(FAC_SOURCE, "CRD");
  apSetFacAmdData(FAC_BRANCH, o->facilityBranch);
  apSetFacAmdData(FAC_REQUESTID, id);
  apSetFacAmdData(FAC_LIMITNUMBER, "LN0001");
  apSetFacAmdData(FAC_LIMITAMT, o->amount);
  apSetIBSFacIssData(FAC_CLEAR, NULL);
  apSetIBSFacIssData(IBSISS_ROUTEBRANCH, o->facilityBranch);
  apSetIBSFacIssData(IBSISS_LIMITNUMBER, "LN0002");
  apSetIBSFacIssData(IBSISS_LIMITCURR, "EUR");
  apSetIBSFacIssData(IBSISS_LIMITAMT, o->amount);
  apSetIBSFacOutData(FAC_CLEAR, NULL);
  apSetIBSFacOutData(IBSOUT_ROUTEBRANCH, o->facilityBranch);
  apSetIBSFacOutData(IBSOUT_INSTNUMBER, id);
  apSetIBSFacOutData(IBSOUT_LIMITNUMBER, "LN0002");
  apSetIBSFacOutData(IBSOUT_CURR, "EUR");
  apSetIBSFacOutData(IBSOUT_AMOUNT, o->amount);
}

struct field {
  int32_t number;
  const char *name;
};

static void print_fields(const struct field *fields, size_t count, const char *indent) {
  char value[FIELD_SIZE], shown[4 * FIELD_SIZE];
  for (size_t i = 0; i < count; ++i) {
    get(fields[i].number, value);
    if (value[0] != '\0') printf("%s%s=%s", indent, fields[i].name, printable(value, shown, sizeof shown));
  }
}

/* The response record as lines: its header fields, then each row. */
static void print_response(void) {
  static const struct field header[] = {
      {LIM_RSREJREAS, "RSREJREAS"},       {LIM_RSEXPREAS, "RSEXPREAS"}, {LIM_RSMSGTEXT, "RSMSGTEXT"},
      {LIM_RSEXTERNALID, "RSEXTERNALID"}, {LIM_RSDATE, "RSDATE"},       {LIM_RSTIME, "RSTIME"},
      {LIM_RSDUPLICATE, "RSDUPLICATE"}};
  static const struct field row[] = {
      {LIM_RSFACILITYID, "RSFACILITYID"}, {LIM_RSFACILITYNO, "RSFACILITYNO"}, {LIM_RSFACCURR, "RSFACCURR"},
      {LIM_RSFACGBLAMT, "RSFACGBLAMT"},   {LIM_RSFACAVAIL, "RSFACAVAIL"},     {LIM_RSFACEXPDATE, "RSFACEXPDATE"}};
  print_fields(header, sizeof header / sizeof header[0], "\n  ");
  printf("\n");
  char rows[FIELD_SIZE], number[FIELD_SIZE];
  get(LIM_RSNUMROWS, rows);
  const int count = rows[0] == 'X' ? 0 : atoi(rows);
  for (int r = 0; r < count && r < LIM_MAX_ROWS; ++r) {
    get(LIM_NEXT_READ_ROW, number);
    printf("  row %s", number);
    print_fields(row, sizeof row / sizeof row[0], " ");
    printf("\n");
  }
}

/* Waits for the response of the request sent last; returns 1 when it arrived and answers it. */
static int await_response(const struct kind *k, const char *id, const char *key, int wait) {
  const time_t deadline = time(NULL) + wait;
  int32_t status;
  for (;;) {
    status = apcsGetLimitResp();
    if (status == LIM_FACILITY_RESPONSE || status == LIM_OTHER_RESPONSE || time(NULL) >= deadline) break;
    /* A lost connection is made anew by the next call; give a restarting queue manager a moment. */
    if (status != tpNOMSG) usleep(200 * 1000);
  }
  if (status != LIM_FACILITY_RESPONSE && status != LIM_OTHER_RESPONSE) {
    printf("response %s %s %d\n", k->name, id, (int)status);
    return 0;
  }
  apbsConfirmLimit();
  char source[FIELD_SIZE], branch[FIELD_SIZE], request[FIELD_SIZE], type[FIELD_SIZE], state[FIELD_SIZE];
  get(LIM_RSSOURCE, source);
  get(LIM_RSBRANCH, branch);
  get(LIM_RSREQUESTID, request);
  get(LIM_RSTRANTYP, type);
  get(LIM_RSSTATE, state);
  char answered[3 * FIELD_SIZE];
  snprintf(answered, sizeof answered, "%s%s%s", source, branch, request);
  printf("response %s %s %d %s %s key=%s", k->name, id, (int)status, type, state[0] ? state : "-", answered);
  print_response();
  if (strcmp(answered, key) != 0 || strcmp(type, k->responseType) != 0) {
    printf("mismatch %s %s expected key=%s type=%s\n", k->name, id, key, k->responseType);
    return 0;
  }
  return 1;
}

static const char help[] =
    "Usage: vxlink-limit_client [OPTION]... KIND...\n"
    "Sends the credit requests named by KIND, in order, and prints each response.\n"
    "\n"
    "KIND is one of issue, amend, delete, activate, query (credit requests, each answered by a limit\n"
    "server), facility-issue, facility-amend (sent to the facility branch) and ibs-issue,\n"
    "ibs-outstanding (which need the IBS client role, CLIENT=LQI in apinit_limit.dat). The working\n"
    "directory holds apinit_limit.dat and the client's descriptor files; the transport's\n"
    "initialization file is found through TPINITFILEDIR and TPINITFILENAME.\n"
    "\n"
    "Output: \"request KIND ID STATUS\"; \"response KIND ID STATUS TYPE STATE key=KEY\" followed by\n"
    "\"  NAME=VALUE\" lines; \"mismatch KIND ID ...\" when a response answers another request;\n"
    "\"done SENT ANSWERED\" at the end.\n"
    "\n"
    "Options:\n"
    "  --id PREFIX                request ids are PREFIX1, PREFIX2, ... (default REQ)\n"
    "  --count N                  send the kinds N times over (default 1)\n"
    "  --amount AMOUNT            amount of the credit requests (default 1000)\n"
    "  --branch BRANCH            branch of the credit requests (default 001)\n"
    "  --facility-branch BRANCH   branch of the facility requests (default 002)\n"
    "  --wait SECONDS             wait up to SECONDS for each response (default 20)\n"
    "  --help                     print this help and exit\n"
    "  --version                  print the version and exit\n"
    "\n"
    "Exit status: 0 every request sent and every credit request answered, 1 otherwise, 2 bad\n"
    "arguments.\n";

int main(int argc, char **argv) {
  if (program_info(argc, argv, "vxlink-limit_client", help)) return 0;
  struct options o = {"REQ", 1, "1000", "001", "002", 20};
  int first = 1;
  for (; first < argc && strncmp(argv[first], "--", 2) == 0; first += 2) {
    if (first + 1 >= argc) return usage();
    const char *value = argv[first + 1];
    if (strcmp(argv[first], "--id") == 0) o.prefix = value;
    else if (strcmp(argv[first], "--count") == 0) o.count = atol(value);
    else if (strcmp(argv[first], "--amount") == 0) o.amount = value;
    else if (strcmp(argv[first], "--branch") == 0) o.branch = value;
    else if (strcmp(argv[first], "--facility-branch") == 0) o.facilityBranch = value;
    else if (strcmp(argv[first], "--wait") == 0) o.wait = atoi(value);
    else return usage();
  }
  if (first >= argc) return usage();
  for (int i = first; i < argc; ++i)
    if (find_kind(argv[i]) == NULL) return usage();
  setvbuf(stdout, NULL, _IOLBF, 0);

  long sent = 0, answered = 0, expected = 0, number = 0;
  for (long round = 0; round < o.count; ++round) {
    for (int i = first; i < argc; ++i) {
      const struct kind *k = find_kind(argv[i]);
      char id[64], key[128];
      snprintf(id, sizeof id, "%s%ld", o.prefix, ++number);
      fill(&o, id);
      const int32_t status = k->send();
      printf("request %s %s %d\n", k->name, id, (int)status);
      if (status != tpSUCCESS) continue;
      ++sent;
      if (k->responseType == NULL) continue;
      ++expected;
      snprintf(key, sizeof key, "CRD%s%s", o.branch, id);
      answered += await_response(k, id, key, o.wait);
    }
  }
  apbsExitLimitClient(LIM_EXIT_NORMAL);
  printf("done %ld %ld\n", sent, answered);
  const long requests = o.count * (argc - first);
  return sent == requests && answered == expected ? 0 : 1;
}
