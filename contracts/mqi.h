/*
 * mqi: the message-queue client interface that courier calls. Declarations are filled in with the
 * queue-manager library.
 */
#ifndef VXLINK_MQI_H
#define VXLINK_MQI_H

#include <stdint.h>

#if defined(__GNUC__)
#define MQI_API __attribute__((visibility("default")))
#else
#define MQI_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* VXLINK_MQI_H */
