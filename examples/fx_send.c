/* Sends FX rates to a branch's rate queue through the FX-rate interface.
 *
 *   vxlink-fx_send BRANCH RATE...           each RATE as CCY,DATE,SPOTRATE,INCCY
 *   vxlink-fx_send BRANCH -f FILE           one rate per line of a CSV file
 *
 * Example: vxlink-fx_send ZRH01 USD,20240315,0000000001.08250000,N
 *
 * The process attaches on its first rate under the SEND_BR of "apinit_fxrate.dat" in the working
 * directory; the transport's own initialization file is found through TPINITFILEDIR. Each rate sent
 * is printed as "sent CCY DATE SPOTRATE INCCY". A rate that fails validation is reported on
 * standard error with its line (or argument) number and status, and the others are still sent.
 * Exit code: 0 when every rate was sent, 1 when some were refused or the interface failed, 2 for
 * bad arguments. A put that fails ends the process inside the library with the status as exit code. */
#include <quotefeed.h>
#include "program_info.h"
#include <stdio.h>
#include <string.h>

static const char help[] =
    "Usage: vxlink-fx_send BRANCH CCY,DATE,SPOTRATE,INCCY...\n"
    "  or:  vxlink-fx_send BRANCH -f FILE\n"
    "Sends FX rates to the rate queue of BRANCH through the FX-rate interface.\n"
    "\n"
    "Each RATE is CCY,DATE,SPOTRATE,INCCY (for example USD,20240315,0000000001.08250000,N); with -f\n"
    "FILE one rate per line of a CSV file. The process attaches on its first rate under the SEND_BR\n"
    "of apinit_fxrate.dat in the working directory; the transport's initialization file is found\n"
    "through TPINITFILEDIR and TPINITFILENAME. Each rate sent is printed as\n"
    "\"sent CCY DATE SPOTRATE INCCY\"; a refused rate is reported on standard error with its number\n"
    "and status, and the others are still sent. A put that fails ends the process inside the library.\n"
    "\n"
    "Options:\n"
    "  -f FILE      read the rates from FILE, one per line\n"
    "  --help       print this help and exit\n"
    "  --version    print the version and exit\n"
    "\n"
    "Exit status: 0 every rate sent, 1 some refused or the interface failed, 2 bad arguments.\n";

static int usage(void) {
  fprintf(stderr, "usage: vxlink-fx_send BRANCH (CCY,DATE,SPOTRATE,INCCY... | -f FILE)\n");
  return 2;
}

static const char *status_name(int32_t status) {
  switch (status) {
    case tpSUCCESS: return "tpSUCCESS";
    case tpBADPARAM: return "tpBADPARAM";
    case tpFAILURE: return "tpFAILURE";
    case tpNOSLOT: return "tpNOSLOT";
    case apBADFIELD: return "apBADFIELD";
    case apBADVALUE: return "apBADVALUE";
    case apBADRECORD: return "apBADRECORD";
    default: return "status";
  }
}

/* Fills the record from "CCY,DATE,SPOTRATE,INCCY" (a line end is ignored) and validates it.
 * Returns the first status that is not tpSUCCESS. */
static int32_t fill_record(char *text) {
  text[strcspn(text, "\r\n")] = '\0';
  apSetFXData(AP_FX_CLEAR, NULL);
  char *rest = text;
  for (int32_t field = AP_FX_CURRCODE; field <= AP_FX_INCURRFLAG; ++field) {
    char *value = rest;
    char *comma = strchr(rest, ',');
    if (comma != NULL) {
      *comma = '\0';
      rest = comma + 1;
    } else {
      rest = value + strlen(value);
    }
    if ((comma == NULL) != (field == AP_FX_INCURRFLAG)) return apBADRECORD;
    int32_t status = apSetFXData(field, value);
    if (status != tpSUCCESS) return status;
  }
  return apValidFXRate();
}

/* Sends one rate; returns 0 when sent, 1 when refused (reported with its number). */
static int send_rate(const char *branch, char *text, const char *where, long number) {
  int32_t status = fill_record(text);
  if (status == tpSUCCESS) status = apPutFXRate(branch);
  if (status != tpSUCCESS) {
    fprintf(stderr, "%s %ld: %s (%d)\n", where, number, status_name(status), (int)status);
    return 1;
  }
  char ccy[AP_FX_FIELD_SIZE], date[AP_FX_FIELD_SIZE], rate[AP_FX_FIELD_SIZE], flag[AP_FX_FIELD_SIZE];
  apGetFXData(AP_FX_CURRCODE, ccy);
  apGetFXData(AP_FX_RATEDATE, date);
  apGetFXData(AP_FX_SPOTRATE, rate);
  apGetFXData(AP_FX_INCURRFLAG, flag);
  printf("sent %s %s %s %s\n", ccy, date, rate, flag);
  return 0;
}

int main(int argc, char **argv) {
  if (program_info(argc, argv, "vxlink-fx_send", help)) return 0;
  if (argc < 3) return usage();
  const char *branch = argv[1];
  if (strlen(branch) >= AP_FX_BRANCH_SIZE) return usage();
  setvbuf(stdout, NULL, _IOLBF, 0);
  int refused = 0;
  if (strcmp(argv[2], "-f") == 0) {
    if (argc != 4) return usage();
    FILE *file = fopen(argv[3], "r");
    if (file == NULL) {
      fprintf(stderr, "vxlink-fx_send: cannot read %s\n", argv[3]);
      return 1;
    }
    char line[256];
    long number = 0;
    while (fgets(line, sizeof line, file) != NULL) {
      ++number;
      if (line[strspn(line, " \t\r\n")] == '\0') continue; /* blank line */
      refused |= send_rate(branch, line, "line", number);
    }
    fclose(file);
  } else {
    for (int i = 2; i < argc; ++i) {
      char text[256];
      snprintf(text, sizeof text, "%s", argv[i]);
      refused |= send_rate(branch, text, "argument", i - 1);
    }
  }
  apExitFXRate(2);
  return refused ? 1 : 0;
}
