/*
 * creditgate: the credit-limit and facility interface. Client, server and IBS-receiver roles over
 * request and response queues; six content records addressed by field numbers. Status codes are
 * those of courier.h.
 */
#ifndef VXLINK_CREDITGATE_H
#define VXLINK_CREDITGATE_H

#include "courier.h"

#if defined(__GNUC__)
#define CREDITGATE_API __attribute__((visibility("default")))
#else
#define CREDITGATE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* VXLINK_CREDITGATE_H */
