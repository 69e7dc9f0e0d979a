/*
 * courier: the transport library. One queue-manager connection per process, named queues by slot
 * number, messages with an 86-byte application header, a daily log, and the file services that the
 * interface libraries share.
 *
 * Every function returns a status from the table below unless its comment says otherwise.
 */
#ifndef VXLINK_COURIER_H
#define VXLINK_COURIER_H

#include <stdint.h>

#if defined(__GNUC__)
#define COURIER_API __attribute__((visibility("default")))
#else
#define COURIER_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes of courier, quotefeed and creditgate. Success is 100, failures are negative. */
#define tpSUCCESS 100
#define tpTIMEOUT 101
#define tpFILEFAIL (-110)
#define tpNODIR (-111)
#define tpOPENFAIL (-113)
#define tpEOF (-114)
#define tpNOSLOT (-115)
#define tpBADPARAM (-201)
#define tpCONNFAIL (-202)
#define tpFAILURE (-205)
#define tpBUFFERFAIL (-208)
#define tpMSGTOOLARGE (-209)
#define tpNOMSG (-212)
#define tpRESOURCEDOWN (-213)
#define tpRESOURCEFAIL (-214)
#define tpALREADYINIT (-215)
#define apBADFIELD (-216)
#define apBADVALUE (-217)
#define apBADRECORD (-218)
#define apEMPTYFIELD (-300)

/* The application header in front of every message body: six text fields, each NUL-terminated
 * inside its width when shorter than the width. 86 bytes, no padding. */
typedef struct vxHeader {
  char vxVersion[6];         /* offset  0 */
  char vxInterface[16];      /* offset  6: name of the sending interface */
  char vxInterVers[6];       /* offset 22 */
  char vxMsgFormat[11];      /* offset 28: "XML" or "NONE" */
  char vxMsgFrmtVersion[6];  /* offset 39 */
  char vxInterMsgKey[41];    /* offset 45: the sender's key of this message */
} vxHeader;

#define VX_HEADER_SIZE 86

COURIER_API int32_t tpGetConnState(void);

#ifdef __cplusplus
}
#endif

#endif /* VXLINK_COURIER_H */
