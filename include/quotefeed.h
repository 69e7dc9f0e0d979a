/*
 * quotefeed: the FX-rate interface. Keeps one FX-rate record, sends it as an XML body to a branch's
 * rate queue and reads rates from its own queue. Status codes are those of courier.h.
 */
#ifndef VXLINK_QUOTEFEED_H
#define VXLINK_QUOTEFEED_H

#include "courier.h"

#if defined(__GNUC__)
#define QUOTEFEED_API __attribute__((visibility("default")))
#else
#define QUOTEFEED_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* VXLINK_QUOTEFEED_H */
