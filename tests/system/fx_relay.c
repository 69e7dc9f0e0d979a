/* Forwards FX rates read from PREFIX_FDF_QUE to the rate queue of BRANCH, as a rate feed that
 * passes rates on between branches; started by the system tests as a separate process.
 *
 *   fx_relay PREFIX BRANCH
 *
 * Each rate is confirmed by the forward itself: the persistent put commits the connection's unit
 * of work, the read included. Prints "forwarded CCY" per rate and "drained N" at the end; a put
 * that fails ends the process inside the library. */
#include <quotefeed.h>
#include <stdio.h>

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: fx_relay PREFIX BRANCH\n");
    return 2;
  }
  setvbuf(stdout, NULL, _IOLBF, 0);
  if (apInitFXRate(argv[1]) != tpSUCCESS) return 1;
  static char body[AP_FX_RECEIVE_SIZE];
  long count = 0;
  int32_t status;
  while ((status = apReceiveFXRate(argv[1], body)) == tpSUCCESS) {
    apParseFXRate(body);
    if (apPutFXRate(argv[2]) != tpSUCCESS) break;
    char ccy[AP_FX_FIELD_SIZE];
    apGetFXData(AP_FX_CURRCODE, ccy);
    printf("forwarded %s\n", ccy);
    ++count;
  }
  printf("drained %ld\n", count);
  apExitFXRate(status == tpTIMEOUT ? 2 : 0);
  return status == tpTIMEOUT ? 0 : 1;
}
