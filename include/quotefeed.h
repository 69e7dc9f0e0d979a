/*
 * quotefeed: the FX-rate interface. Keeps one FX-rate record, sends it as an XML body to a branch's
 * rate queue and reads rates from its own queue. Status codes are those of courier.h.
 *
 * Files, all in the working directory:
 *   "apinit_fxrate.dat"  section [PRIMARY_QUEUE] with SEND_BR=<branch>, the branch under which a
 *                        sender that never called apInitFXRate attaches on its first apPutFXRate.
 *   "apFXRate_desc.dat"  33-byte records, one per field of the body in message order: 8 bytes kept,
 *                        the field name padded to 16, 4 bytes kept, a separator, 3 bytes kept, a
 *                        line end. At most 35 records are used.
 *
 * Queues: the primary queue is PREFIX_FDF_PRIM_QUE, a branch's rate queue is the first three
 * characters of the branch followed by "_FDF_QUE", and a receiver reads PREFIX_FDF_QUE (which the
 * transport's initialization file must list as a local queue). A composed queue name is at most
 * 47 characters.
 *
 * A typical sender: apSetFXData for fields 1 to 4, apValidFXRate, apPutFXRate, and apExitFXRate(2)
 * at the end. A typical receiver: apInitFXRate, then apReceiveFXRate until it returns tpTIMEOUT,
 * apParseFXRate and apGetFXData for each message, apConfirmFXRate, and apExitFXRate(2).
 *
 * Threads: the module state and the FX-rate record are one for the process, with no lock, over
 * courier's connection: call from one thread at a time, as courier.h says.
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

/* Field numbers of the FX-rate record, with the characters each field takes. */
#define AP_FX_CURRCODE 1     /* currency code, 3 of "A" to "Z" */
#define AP_FX_RATEDATE 2     /* rate date, 8 digits */
#define AP_FX_SPOTRATE 3     /* spot rate, 19 of digits and "." */
#define AP_FX_INCURRFLAG 4   /* in-currency flag, "Y" or "N" */
#define AP_FX_CLEAR 100      /* apSetFXData: empties all four fields */
#define AP_FX_VALIDATE 101   /* apSetFXData: returns apValidFXRate() */

/* Buffer sizes, terminator included. */
#define AP_FX_FIELD_SIZE 20       /* holds any field for apGetFXData */
#define AP_FX_KEY_SIZE 41         /* the FX key: at most 40 characters */
#define AP_FX_BRANCH_SIZE 15      /* a branch code: at most 14 characters */
#define AP_FX_BODY_SIZE 153       /* the body apPutFXRate formats, terminator included */
#define AP_FX_RECEIVE_SIZE 2360   /* apReceiveFXRate's buffer */
#define AP_FX_FORMAT_XML 2        /* the only format code of apFormatFXRate */

/* ---- Lifecycle --------------------------------------------------------------------------------- */

/* Attaches the interface: connects the transport unless the process is connected already (then
 * logs "Initialization to VX already completed." and goes on), loads "apFXRate_desc.dat", sets the
 * maximum message size to 2360 when it made the connection, and opens PREFIX_FDF_PRIM_QUE.
 * Returns tpSUCCESS (also when already attached); the status of tpInitConn when the connection
 * failed; tpBADPARAM for NULL or a prefix too long for a queue name, or when the transport
 * refused the name; tpRESOURCEFAIL, tpRESOURCEDOWN as the transport reports them; tpFAILURE for
 * any other failure to open the primary queue (also when no queue slot is left). */
QUOTEFEED_API int32_t apInitFXRate(const char *prefix);

/* Reasons of apExitFXRate and states of apFXStateChange. */
#define AP_FX_EXIT_ABORT 0
#define AP_FX_EXIT_NORMAL 2
#define AP_FX_STATE_ABORTING 0
#define AP_FX_STATE_CLOSING 2
#define AP_FX_STATE_RUNNING 11

/* Detaches: logs the reason (0 abort, 2 normal close, anything else unknown), closes the primary
 * queue, ends the transport connection (backing out what was received and not confirmed) and
 * releases the record-mapping library. Does nothing when not attached. Returns tpSUCCESS. */
QUOTEFEED_API int32_t apExitFXRate(int32_t state);

/* For a process that is not connected: connects, opens a temporary queue (which lets the state
 * change reach the monitor), logs "Process is aborting." (state 0), "Server performing a normal
 * close." (2), "Process is running." (11) or "Process state changed to:[N]." (other states)
 * twice, and
 * disconnects. A process that is connected gets tpALREADYINIT and loses its connection, and the
 * interface is detached. Returns tpSUCCESS, or the status of tpInitConn or tpOpenQ. */
QUOTEFEED_API int32_t apFXStateChange(int32_t state);

/* ---- The FX-rate record ------------------------------------------------------------------------ */

/* Sets field 1 to 4, clears the record (AP_FX_CLEAR) or validates it (AP_FX_VALIDATE; value is
 * ignored and may be NULL). Returns tpSUCCESS; apBADVALUE when the value has not exactly the
 * field's number of characters (the field is unchanged) or holds a character outside the field's
 * alphabet (the field keeps the value); apBADRECORD from validation; apBADFIELD for any other
 * field number; tpBADPARAM for a NULL value of fields 1 to 4. */
QUOTEFEED_API int32_t apSetFXData(int32_t field, const char *value);

/* Copies field 1 to 4 into buffer, which holds the field's characters and a terminator
 * (AP_FX_FIELD_SIZE holds any). Returns tpSUCCESS; apBADFIELD with buffer set to "" for any other
 * field number; tpBADPARAM for NULL. */
QUOTEFEED_API int32_t apGetFXData(int32_t field, char *buffer);

/* Returns tpSUCCESS when every field has its full number of characters, else apBADRECORD. */
QUOTEFEED_API int32_t apValidFXRate(void);

/* Sets the FX key sent as the message key (apPutFXRate sets it to rate date and currency code).
 * Returns tpSUCCESS; tpBADPARAM for NULL or a key longer than 40 characters (key unchanged). */
QUOTEFEED_API int32_t apSetFXKey(const char *key);

/* Renders the record as an XML body "FXRAT" with the fields named in the descriptor table, in its
 * order, into buffer, which holds size bytes; the body with its terminator takes at most size.
 * Returns tpSUCCESS; tpFAILURE for a format code other than AP_FX_FORMAT_XML, when the descriptor
 * table names no field of the record (it was not loaded), or when the body did not fit size
 * (buffer is then "" in both cases); tpBADPARAM for NULL or a size below 1. */
QUOTEFEED_API int32_t apFormatFXRate(int32_t format, int32_t size, char *buffer);

/* Reads the body of the message received last into the record: the record is cleared, then each
 * field found sets its record field; other names are ignored. A value must be what apSetFXData
 * accepts (its exact length, its characters) or empty. A refused body leaves the record cleared:
 * one whose header does not name the format "XML", one the record mapping does not read, one with
 * a value the field does not take (never cut). Each refusal is logged with its reason.
 * Returns tpSUCCESS; tpFAILURE for a refused body; apBADVALUE for a refused value; tpBADPARAM for
 * NULL. */
QUOTEFEED_API int32_t apParseFXRate(const char *body);

/* Formats the record and sends it to the rate queue of branch (at most 14 characters). A process
 * that is not attached first reads "apinit_fxrate.dat" and attaches under its SEND_BR. The message
 * key is the rate date followed by the currency code. The record is not validated here.
 * Returns as apInitFXRate, apFormatFXRate and apSendFXRate; tpFAILURE also when
 * "apinit_fxrate.dat" is missing or not valid; tpBADPARAM for NULL or a longer branch. A failed put
 * ends the process (see apSendFXRate). */
QUOTEFEED_API int32_t apPutFXRate(const char *branch);

/* ---- Exchange ---------------------------------------------------------------------------------- */

/* Puts body on the rate queue of branch (first three characters + "_FDF_QUE"), persistent and
 * committed at once, with interface "FXRAT", format "XML", versions "01.00", message type 100 and
 * the FX key. Returns tpSUCCESS; tpFAILURE when the queue name cannot be resolved or the body is
 * empty or longer than the maximum message size allows; tpNOSLOT when no queue slot is left or
 * the queue could not be opened;
 * tpBADPARAM for NULL. When the put itself fails the process ends at once, after two log lines,
 * with the status as its exit code (its low 8 bits: 42 for tpRESOURCEFAIL, 54 for tpCONNFAIL,
 * 51 for tpFAILURE); the queue manager backs out the dead process's unconfirmed work. */
QUOTEFEED_API int32_t apSendFXRate(const char *branch, const char *body);

/* Waits up to 50 ms for the next message on PREFIX_FDF_QUE and copies its body, terminated, into
 * buffer (AP_FX_RECEIVE_SIZE bytes). The message stays unconfirmed until apConfirmFXRate.
 * Returns tpSUCCESS; tpTIMEOUT when the queue is drained; tpFAILURE when the queue name cannot be
 * resolved, the read failed, or the message is not from the FX-rate interface (it stays
 * unconfirmed: the caller decides); tpNOSLOT when no queue slot is left or the queue could not be
 * opened; tpBADPARAM for NULL or a
 * prefix too long for a queue name. */
QUOTEFEED_API int32_t apReceiveFXRate(const char *prefix, char *buffer);

/* Confirms the message received last. Returns tpSUCCESS or tpFAILURE (tpConfirmMsg's status). */
QUOTEFEED_API int32_t apConfirmFXRate(void);

#ifdef __cplusplus
}
#endif

#endif /* VXLINK_QUOTEFEED_H */
