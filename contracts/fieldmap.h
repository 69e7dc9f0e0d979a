/*
 * fieldmap: renders a named sequence of text fields as an XML message body and reads such a body
 * back field by field.
 *
 * Formatting: dmStartFormat, any number of dmPutNextField with dmStartGroup/dmEndGroup pairs
 * between them, then dmEndFormat. A format may begin while another is unfinished (a log line that
 * raises an alert in the middle of a message): the new message is built apart, and dmEndFormat
 * finishes the innermost unfinished message of that name, so the outer one is not disturbed.
 *
 * Parsing: dmStartParse, dmParseMsg, dmGetNextField until it returns other than DM_SUCCESS, then
 * dmEndParse. A new dmStartParse may follow without dmEndParse. Parsing and formatting keep
 * separate states, so a message may be formatted while a body is being read.
 *
 * Body form: <NAME><FIELD>value</FIELD>...<F001><FIELD>value</FIELD>...</F001>...</NAME>, with no
 * declaration and no whitespace. No entity or character reference is ever written: a value that
 * holds '<', '>' or '&' is written as CDATA. Bytes are carried unchanged (Latin-1 stays Latin-1).
 *
 * Threads: the messages being built and the body being read are one set for the process, with no
 * lock: call from one thread at a time. Every call returns one of the statuses below, and
 * dmLastError describes the last failure.
 */
#ifndef VXLINK_FIELDMAP_H
#define VXLINK_FIELDMAP_H

#include <stdint.h>

#if defined(__GNUC__)
#define FIELDMAP_API __attribute__((visibility("default")))
#else
#define FIELDMAP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses. The values agree with the transport's table where the meaning is the same. */
#define DM_SUCCESS 100        /* done; dmGetNextField: a field was delivered */
#define DM_NOMORE 101         /* dmGetNextField: no further field in the body */
#define DM_BADPARAM (-201)    /* a NULL argument, or a size below 1 */
#define DM_FAILURE (-205)     /* out of sequence: nothing begun, a state not started or stale,
                                 a group nested or not open, a message name not being built */
#define DM_TOOLARGE (-209)    /* the message outgrew its size (the result is an empty text), or a
                                 body is longer than DM_BODY_MAX */
#define DM_BADNAME (-230)     /* a message, field or group name that is not carried (skipped) */
#define DM_BADVALUE (-231)    /* a value with a control byte other than tab, LF, CR (skipped) */
#define DM_BADBODY (-232)     /* the body is not a message this library reads; no field given */

/* Buffer sizes. */
#define DM_STATE_SIZE 52      /* the caller's parse state */
#define DM_NAME_MAX 51        /* longest name delivered; the name buffer holds DM_NAME_MAX + 1 */
#define DM_VALUE_MAX 211      /* longest value delivered; the value buffer holds DM_VALUE_MAX + 1 */
#define DM_BODY_MAX 4194304   /* longest body read, terminator not counted */
#define DM_ERROR_SIZE 256     /* dmLastError's text, terminator included */

/* Message names carried: "LIMIT", "FACISS", "FACAMEND", "FACOUT", "FXRAT", "VXMON". */

/* Begins an empty message called name whose body, terminator included, may take size bytes.
 * Returns DM_SUCCESS; DM_BADPARAM for a NULL name or a size below 1; DM_BADNAME for a name that
 * is not carried (nothing is begun). */
FIELDMAP_API int32_t dmStartFormat(int32_t size, const char *name);

/* Appends a field to the message being built (inside the open group, if any). The name is read up
 * to its terminator and trimmed of trailing blanks; value may be empty.
 * Returns DM_SUCCESS; DM_BADPARAM for NULL; DM_FAILURE when no message is being built;
 * DM_BADNAME for a name that is empty, longer than DM_NAME_MAX or not an XML name of the letters,
 * digits, '_', '-' and '.' (the field is skipped); DM_BADVALUE (skipped); DM_TOOLARGE when the
 * message no longer fits its size (it will end as an empty text). */
FIELDMAP_API int32_t dmPutNextField(const char *field, const char *value);

/* Opens the repeated group id (for example "F001") in the message being built; groups never nest.
 * Returns DM_SUCCESS; DM_BADPARAM for NULL; DM_FAILURE when no message is being built or a group
 * is already open (nothing changes); DM_BADNAME for an id that is not a name (nothing opens);
 * DM_TOOLARGE as for dmPutNextField. */
FIELDMAP_API int32_t dmStartGroup(const char *id);

/* Closes the open group. Returns DM_SUCCESS; DM_BADPARAM for NULL; DM_FAILURE when no group is
 * open (nothing changes) or id differs from the open group's (the open group is closed all the
 * same); DM_TOOLARGE as for dmPutNextField. */
FIELDMAP_API int32_t dmEndGroup(const char *id);

/* Ends the message called name and writes it to out, which holds the size given to
 * dmStartFormat, as one terminated text; an open group is closed first. Messages begun after it
 * and left unfinished are dropped.
 * Returns DM_SUCCESS; DM_BADPARAM for NULL; DM_FAILURE when no message of that name is being
 * built (out is set to the empty text); DM_TOOLARGE when the message did not fit its size (out is
 * set to the empty text). */
FIELDMAP_API int32_t dmEndFormat(char *out, const char *name);

/* Takes a copy of the terminated body text for parsing; any earlier parse is dropped.
 * Returns DM_SUCCESS; DM_BADPARAM for NULL; DM_TOOLARGE for a body longer than DM_BODY_MAX
 * (nothing will be delivered). */
FIELDMAP_API int32_t dmStartParse(const char *body);

/* Parses the body taken by dmStartParse, all or nothing: exactly one root element named like a
 * carried message, holding fields and groups of fields; no declaration, DOCTYPE, comment,
 * processing instruction, attribute or reference outside CDATA; no control byte other than tab,
 * LF, CR; at most 3 levels of elements, 4096 groups and 65536 fields.
 * Returns DM_SUCCESS; DM_FAILURE when no body was taken; DM_TOOLARGE, or DM_BADBODY when the body
 * is refused (no field will be delivered). */
FIELDMAP_API int32_t dmParseMsg(void);

/* Delivers the next field of the parsed body in document order; inside a group the group's first
 * field comes first, and group boundaries are not reported. state is the caller's DM_STATE_SIZE
 * buffer, its first byte set to 0 before the first call of a parse and passed unchanged after.
 * name receives at most DM_NAME_MAX characters and value at most DM_VALUE_MAX, both terminated;
 * longer ones are cut.
 * Returns DM_SUCCESS with a field; DM_NOMORE after the last; DM_BADPARAM for NULL; DM_FAILURE
 * when no body was parsed or the state was not started by this parse; DM_BADBODY or DM_TOOLARGE
 * when the body was refused. name and value are set to empty texts unless a field is delivered. */
FIELDMAP_API int32_t dmGetNextField(char *state, char *name, char *value);

/* Whether the field dmGetNextField delivered last stood inside a group (1) or directly in the
 * message (0), so that a reader can refuse a field found at another depth than its place.
 * 0 when the last call delivered no field. */
FIELDMAP_API int32_t dmLastFieldInGroup(void);

/* Drops the parsed body. Returns DM_SUCCESS. */
FIELDMAP_API int32_t dmEndParse(void);

/* Drops every unfinished message and the parsed body, and releases their memory.
 * Returns DM_SUCCESS. */
FIELDMAP_API int32_t dmExit(void);

/* Text of the last failure of any call (empty when none has failed since dmExit); at most
 * DM_ERROR_SIZE bytes, owned by the library and valid until the next call. Never NULL. */
FIELDMAP_API const char *dmLastError(void);

#ifdef __cplusplus
}
#endif

#endif /* VXLINK_FIELDMAP_H */
