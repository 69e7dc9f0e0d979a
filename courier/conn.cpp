#include "courier.h"

extern "C" COURIER_API int32_t tpGetConnState(void) { return 0; }
