/* A minimal application built against the installed package. */
#include <courier.h>
#include <stdio.h>

int main(void) {
  int32_t state = tpGetConnState();
  if (state != 0) {
    fprintf(stderr, "unexpected connection state %d\n", (int)state);
    return 1;
  }
  printf("consumer: connection state %d before initialization\n", (int)state);
  return 0;
}
