/*
 * courier: the transport library. One queue-manager connection per process, named queues by slot
 * number, messages with an 86-byte application header, a daily log, and the file services that the
 * interface libraries share.
 *
 * Every function returns a status from the table below unless its comment says otherwise.
 *
 * Threads: the connection record and the queue table are one set for the process, with no lock.
 * Call courier (and quotefeed and creditgate, which share its connection) from one thread at a
 * time; another thread may take over only once the calls of the first have returned. The library
 * starts no thread. The connection belongs to the process that made it: a child of fork() cannot
 * use it.
 */
#ifndef VXLINK_COURIER_H
#define VXLINK_COURIER_H

#include <stdint.h>
#include <stdio.h>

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

/* Widths of the texts that cross the boundary, terminator included. */
#define TP_FILE_NAME_SIZE 256  /* siGetFileEnv's output, file names */
#define TP_PATH_SIZE 2048      /* siGetPathEnv's output, directories (ending with "/") */
#define TP_LINE_SIZE 256       /* siReadFile's buffer: a line of at most 255 characters */
#define TP_TOKEN_SIZE 128      /* ParseString's token and value buffers */
#define TP_MAX_MSG_SIZE 64024  /* largest message buffer, header included */

/* ---- Connection ------------------------------------------------------------------------------ */

/* Fills the connection record with its defaults, opens the daily log "VXmmddyyyy.log", reads the
 * initialization file and reopens the log under its configured name.
 * Returns tpSUCCESS; tpNODIR when no directory could be found for the initialization or log file;
 * tpOPENFAIL when the log could not be opened for appending; tpFAILURE when a buffer could not be
 * allocated or the initialization file was not read cleanly; tpALREADYINIT when already
 * initialized (nothing changes then). After any failure call tpExitConn before trying again. */
COURIER_API int32_t tpInitConn(void);

/* Frees the message buffers, marks the record exited (-100) and stops the log.
 * Returns tpSUCCESS, or tpFAILURE when there was no queue-manager connection to end. */
COURIER_API int32_t tpExitConn(void);

/* Users that hold the connection: the interface libraries of a process share its one connection,
 * and each holds it under its own name while attached, so that one detaching leaves the
 * connection to the others. At most TP_CONN_USERS names of fewer than TP_USER_NAME_SIZE
 * characters. */
#define TP_CONN_USERS 8
#define TP_USER_NAME_SIZE 16

/* Holds the initialized connection for user; holding it again under the same name changes
 * nothing. Returns tpSUCCESS; tpFAILURE when the connection is not initialized; tpBADPARAM for a
 * NULL or empty name, or one of TP_USER_NAME_SIZE or more characters; tpNOSLOT when
 * TP_CONN_USERS other names hold it. tpExitConn ends every hold. */
COURIER_API int32_t tpHoldConn(const char *user);

/* Gives up user's hold. While another user still holds the connection nothing else changes and
 * tpSUCCESS is returned; once none does (also when user held nothing), the connection ends as
 * with tpExitConn and its status is returned. tpBADPARAM (nothing changes) for a NULL name. */
COURIER_API int32_t tpReleaseConn(const char *user);

/* Connection states that tpGetConnState returns. */
#define TP_CONN_NEVER 0           /* never initialized */
#define TP_CONN_INITIALIZED 65535
#define TP_CONN_EXITED (-100)

/* Returns the connection state (TP_CONN_*), not a status. */
COURIER_API int32_t tpGetConnState(void);

/* Resets the outgoing header to version "02.00", interface "API02.00", interface version "02.00",
 * format "XML", format version "00.00", key "00000". Returns tpSUCCESS. */
COURIER_API int32_t tpInitHeader(void);

/* ---- Initialization file ----------------------------------------------------------------------- */

/* Reads the initialization file named by the connection record (called by tpInitConn).
 * Returns tpSUCCESS; tpOPENFAIL when the file cannot be opened; tpFAILURE when a line could not be
 * parsed, an item came before any section, or a section, key or value was refused (each is logged;
 * settings of the lines before stay in force). */
COURIER_API int32_t tpReadInit(void);

/* Kinds of line that ParseString returns. */
#define TP_LINE_NO_TOKEN (-1) /* a line starting with "=" */
#define TP_LINE_SECTION 2     /* "[NAME]": the section name in token */
#define TP_LINE_ITEM 3        /* TOKEN=VALUE */
#define TP_LINE_BLANK 4       /* empty or blank */
#define TP_LINE_NO_EQUALS 7   /* text without "=" */

/* Classifies one line of an initialization file. line is a NUL-terminated text; token and value
 * each hold TP_TOKEN_SIZE bytes and receive upper-case, trimmed texts cut to 127 characters.
 * Returns the kind of line (TP_LINE_*), not a status, or tpBADPARAM for a NULL argument. */
COURIER_API int32_t ParseString(const char *line, char *token, char *value);

/* Looks up the environment variable whose name, in upper case, is name; out holds
 * TP_FILE_NAME_SIZE bytes. Returns tpSUCCESS with the value in out; tpFAILURE with out empty when
 * the variable is absent; tpBADPARAM with out empty when an argument is NULL or the value does not
 * fit. */
COURIER_API int32_t siGetFileEnv(const char *name, char *out);

/* Looks up a directory in the environment variable whose name, in upper case, is name, falling
 * back to the working directory when the variable is absent or empty; out holds TP_PATH_SIZE bytes
 * and receives the directory ending with "/". Returns tpSUCCESS; tpFAILURE with out empty when the
 * working directory is unknown; tpBADPARAM with out empty when an argument is NULL or the value
 * does not fit. */
COURIER_API int32_t siGetPathEnv(const char *name, char *out);

/* ---- Log ------------------------------------------------------------------------------------------ */

/* Message classes (third argument of the log calls). Action codes (fourth argument): 0 to 11. */
#define TP_CLASS_ERROR 0
#define TP_CLASS_INFO 1
#define TP_CLASS_WARNING 2
#define TP_CLASS_STATE 3       /* state change */
#define TP_CLASS_QUEUE_DEPTH 4

/* Every control byte of the tag and text but the tab is written to the log as \xHH, so that an
 * entry is always two lines. */

/* Writes one entry when the log level lets its class through (level 0: classes 0, 3, 4; level 1:
 * also 2; level 2 or any other value: all) and offers it to the monitor. The last three arguments
 * are ignored (pass 0). Returns tpSUCCESS, tpBADPARAM for a NULL text or tag, or, while alerts
 * are on and a queue has been opened, the status of tpSendAlert (the status of tpOpenQ when the
 * alert queue could not be opened). */
COURIER_API int32_t tpLogInfo(const char *text, const char *tag, int32_t msgClass, int32_t action,
                              int32_t reserved1, int32_t reserved2, int32_t reserved3);

/* Writes one entry whatever the log level: to the log file, or to standard output when none is
 * open. Returns tpSUCCESS, or tpBADPARAM for a NULL text or tag. */
COURIER_API int32_t tpWriteLogInfo(const char *text, const char *tag, int32_t msgClass, int32_t action);

/* Sets the log level to 0, 1 or 2. Returns tpSUCCESS, or tpBADPARAM (level unchanged). */
COURIER_API int32_t tpStartLog(int32_t level);

/* Sets the log level to 0 and closes the log file; later entries go to standard output.
 * Returns tpSUCCESS. */
COURIER_API int32_t tpStopLog(void);

/* ---- Message attributes and header ----------------------------------------------------------------- */

/* Copies the caller's 86-byte header over the outgoing header. Returns tpSUCCESS, or tpBADPARAM
 * for NULL. */
COURIER_API int32_t tpSetvxHeader(const vxHeader *header);

/* Header field setters of the outgoing header. A text as long as its field (16 for the interface,
 * 6 for the versions, 11 for the format, 41 for the key) fills the field without a terminator.
 * Return tpSUCCESS, or tpBADPARAM for NULL or a longer text (the field is unchanged). */
COURIER_API int32_t tpSetHdrInterface(const char *text);
COURIER_API int32_t tpSetHdrInterVers(const char *text);
COURIER_API int32_t tpSetHdrMsgFormat(const char *text);
COURIER_API int32_t tpSetHdrMsgFrmtVersion(const char *text);
COURIER_API int32_t tpSetInterMsgKey(const char *text);

/* Attributes of the next put. Refused values leave the attribute unchanged. */
COURIER_API int32_t tpSetPriority(int32_t priority);      /* 0 or 1, else tpBADPARAM */
COURIER_API int32_t tpSetDelivery(int32_t delivery);      /* 0 persistent, 1 not, else tpBADPARAM */
COURIER_API int32_t tpSetMsgType(int32_t msgType);        /* low 16 bits, signed, above 0, else tpBADPARAM */
COURIER_API int32_t tpSetMsgSize(int32_t size);           /* 1 to the maximum size, else tpFAILURE */
COURIER_API int32_t tpSetPutTimeOut(int32_t timeOut);     /* 1 to 3000, else tpFAILURE */
COURIER_API int32_t tpSetGetTimeOut(int32_t timeOut);     /* 1 to 3000 milliseconds, else tpFAILURE */

/* Resizes both message buffers to size bytes (1 to TP_MAX_MSG_SIZE, else tpBADPARAM), keeping
 * their contents up to the smaller size. Returns tpSUCCESS, or tpFAILURE when a buffer could not be
 * resized; the maximum size then stays what the buffers hold. */
COURIER_API int32_t tpSetMaxMsgSize(int32_t size);

/* Attributes of the last received message. The three int32_t arguments after the pointer are
 * ignored (pass 0). Each returns tpSUCCESS unless noted, or tpBADPARAM for a NULL pointer. */
COURIER_API int32_t tpGetPriority(int32_t *priority, int32_t r1, int32_t r2, int32_t r3);
/* 1 not persistent, 0 persistent; tpFAILURE (nothing written) for any other persistence. */
COURIER_API int32_t tpGetDelivery(int32_t *delivery, int32_t r1, int32_t r2, int32_t r3);
COURIER_API int32_t tpGetMsgType(int16_t *msgType, int32_t r1, int32_t r2, int32_t r3);
/* The received length, header included, always written; tpMSGTOOLARGE when it exceeds the maximum
 * size, tpFAILURE when it is not above 0. */
COURIER_API int32_t tpGetMsgSize(int32_t *size, int32_t r1, int32_t r2, int32_t r3);
COURIER_API int32_t tpGetConfType(int32_t *confType, int32_t r1, int32_t r2, int32_t r3);
COURIER_API int32_t tpGetPossDup(int32_t *possDup, int32_t r1, int32_t r2, int32_t r3); /* always 0 */
COURIER_API int32_t tpGetMsgSeq(int32_t *msgSeq, int32_t r1, int32_t r2, int32_t r3);   /* writes nothing */

/* Header fields of the last received message, read no further than the field even when it lacks
 * its terminator, and written terminated. The caller's buffer holds the field width plus one:
 * 17 bytes for the interface, 7 for the versions, 12 for the format. */
COURIER_API int32_t tpGetHdrInterface(char *text, int32_t r1, int32_t r2, int32_t r3);
COURIER_API int32_t tpGetHdrInterVers(char *text, int32_t r1, int32_t r2, int32_t r3);
COURIER_API int32_t tpGetHdrMsgFormat(char *text, int32_t r1, int32_t r2, int32_t r3);
COURIER_API int32_t tpGetHdrMsgFrmtVersion(char *text);

/* ---- Queues ---------------------------------------------------------------------------------------- */

/* Open actions of tpOpenQ. */
#define TP_OPEN_REPLY_TEMP 0 /* new temporary queue from the model queue; it becomes the reply queue */
#define TP_OPEN_TEMP 1       /* new temporary queue from the model queue */
#define TP_OPEN_PRIMARY 2    /* the named queue for input; it becomes the reply queue */
#define TP_OPEN_NAMED 3      /* local queues for input, others for output */
#define TP_OPEN_SHARED 4     /* local queues for shared input, others for output */
#define TP_OPEN_BY_MODE 5    /* by mode: 1 shared input, 2 output, 3 both, else by queue kind */

/* Opens a queue and stores its slot number (1 to 63; the alert queue "MON_ALERT_QUE" always 50)
 * in *slot. name (at most 47 characters) is ignored for actions 0 and 1; mode counts for action 5
 * only; the last two arguments are ignored (pass 0). A queue already open with action 2, 3 or 4
 * gives its slot again. Returns tpSUCCESS; tpNOSLOT when the table is full; tpBADPARAM for an
 * action outside 0 to 5, a NULL pointer or a longer name; tpFAILURE when the queue manager refused
 * the open (its reason is logged). */
COURIER_API int32_t tpOpenQ(int32_t action, const char *name, int32_t *slot, int32_t mode, int32_t reserved1,
                            int32_t reserved2);

/* Closes the queue of a slot; the slot keeps its name, so a later tpOpenQ reuses it. The last
 * three arguments are ignored. Returns tpSUCCESS, tpBADPARAM for a slot outside the table, or
 * tpFAILURE when the queue manager refused the close (the slot keeps its handle). */
COURIER_API int32_t tpCloseQ(int32_t slot, int32_t reserved1, int32_t reserved2, int32_t reserved3);

/* ---- Messages -------------------------------------------------------------------------------------- */

/* Puts the outgoing header followed by the first message-size bytes of body (tpSetMsgSize) on the
 * queue of a slot, with the attributes of the next put: delivery 0 persistent under syncpoint and
 * committed at once (which also commits an unconfirmed read), delivery 1 not persistent. Header and
 * body together must fit the maximum message size. The last three arguments are ignored.
 * Returns tpSUCCESS; tpMSGTOOLARGE when header and body exceed the maximum message size (nothing
 * is put); tpBUFFERFAIL when the queue manager refused the buffer or length; tpCONNFAIL when the
 * connection is broken; tpRESOURCEFAIL on a queue-manager resource problem; tpBADPARAM for a slot
 * outside the table or a NULL body; tpFAILURE for any other refusal or a failed commit (the
 * message was put then). */
COURIER_API int32_t tpSendMsg(int32_t slot, const char *body, int32_t reserved1, int32_t reserved2,
                              int32_t reserved3);

/* Reads the next message of a slot's queue under syncpoint: getCtrl 0 waits up to the get
 * time-out (tpSetGetTimeOut), 1 does not wait. buffer receives the body and a NUL: it must hold
 * the maximum message size minus 85 bytes (63939 with the default size); no more is ever written.
 * A not-persistent message is committed during the read; a persistent one awaits tpConfirmMsg.
 * The last three arguments are ignored.
 * Returns tpSUCCESS; tpNOMSG when no message came; tpBUFFERFAIL when the queue manager refused the
 * buffer, when the body as a text is shorter than 4 characters (the message was read), or when
 * the message is shorter than its header (it stays in the unit of work: confirm drops it, backout
 * returns it); tpCONNFAIL; tpRESOURCEFAIL; tpBADPARAM for a slot outside the table or a NULL
 * buffer; tpFAILURE for an invalid getCtrl, a missing buffer, or any other reason, such as a
 * message longer than the maximum size (it stays on the queue). */
COURIER_API int32_t tpReceiveMsg(int32_t slot, int32_t getCtrl, char *buffer, int32_t reserved1, int32_t reserved2,
                                 int32_t reserved3);

/* Answers the last received message on its reply-to queue, with message type reply and the
 * attributes and header of the next put; the reply-to queue is opened on first use and kept.
 * The last three arguments are ignored. Returns as tpSendMsg; tpFAILURE also when the reply-to
 * queue cannot be opened (for instance before any message was read). */
COURIER_API int32_t tpReplyMsg(const char *body, int32_t reserved1, int32_t reserved2, int32_t reserved3);

/* Commits a persistent message read last, with the whole unit of work of the connection; after a
 * not-persistent read there is nothing to commit. All arguments are ignored (pass NULL and 0s).
 * Returns tpSUCCESS or tpFAILURE (the commit failed; a second call tries again). */
COURIER_API int32_t tpConfirmMsg(const void *msgSeq, int32_t reserved1, int32_t reserved2, int32_t reserved3);

/* Backs out the unit of work of the connection: unconfirmed reads return to their queues, puts
 * under syncpoint not yet committed vanish. Returns tpSUCCESS or tpFAILURE. */
COURIER_API int32_t tpBackoutMsg(void);

/* ---- Monitoring ------------------------------------------------------------------------------------ */

/* The depth of a slot's queue, asked of the queue manager through administration bags; not a
 * status: the depth (0 or more), or -1 when the inquiry failed (each failing call is logged). */
COURIER_API int32_t tpGetQueDepth(int32_t slot);

/* Puts an alert record for a log line (text, tag, message class, action code) on the alert queue
 * named by the initialization file, when alerts are on and the alert level lets the class through;
 * tpLogInfo calls it for every line while alerts are on and a queue has been opened. The caller's
 * message attributes, header and send buffer are unchanged afterwards. Returns tpSUCCESS (also
 * when the put failed: that is written to the log), the status of tpOpenQ when the alert queue
 * could not be opened, tpBADPARAM for a NULL text or tag, or tpFAILURE when the record could not
 * be built (the alert is abandoned). */
COURIER_API int32_t tpSendAlert(const char *text, const char *tag, int32_t msgClass, int32_t action);

/* ---- File services ----------------------------------------------------------------------------------- */

/* Opening modes of siOpenFile, all text mode. Any other value appends like SI_APPEND. */
#define SI_READ 310         /* read an existing file */
#define SI_WRITE 311        /* write, creating or emptying */
#define SI_READ_WRITE 312   /* read and write an existing file */
#define SI_CREATE_RW 313    /* read and write, creating or emptying */
#define SI_APPEND 314       /* read and append, creating when missing */

/* Opens directory + name (plain concatenation: the directory ends with "/") and stores the handle
 * in *file. Empty directory and name open nothing and leave *file as it was. Only a regular file
 * is opened (never a FIFO or a device); the modes that write do not follow a symbolic link and
 * create the file with mode 0640 (less the umask). Returns tpSUCCESS;
 * tpFILEFAIL when the file cannot be opened (*file is then NULL); tpBADPARAM for a NULL argument,
 * a directory of TP_PATH_SIZE or more characters or a name of TP_FILE_NAME_SIZE or more. */
COURIER_API int32_t siOpenFile(const char *directory, const char *name, int32_t mode, FILE **file);

/* Reads one line of at most 255 characters, with its line end, into buffer (TP_LINE_SIZE bytes)
 * and terminates it; a longer line comes in pieces. Returns tpSUCCESS, tpEOF at end of file or on a
 * read error, tpBADPARAM for NULL. */
COURIER_API int32_t siReadFile(char *buffer, FILE *file);

/* Reads up to count records of size bytes into buffer (size * count bytes). Returns tpSUCCESS when
 * at least one whole record was read, tpEOF otherwise, tpBADPARAM for NULL or a size or count not
 * above 0. */
COURIER_API int32_t sifread(void *buffer, int32_t size, int32_t count, FILE *file);

/* Writes the text and flushes. Returns tpSUCCESS, tpFILEFAIL, or tpBADPARAM for NULL. */
COURIER_API int32_t siWriteFile(const char *text, FILE *file);

/* Writes length bytes of data as one record. Returns tpSUCCESS, tpFILEFAIL, or tpBADPARAM for
 * NULL or a negative length. */
COURIER_API int32_t siUpdateFile(const void *data, int32_t length, FILE *file);

/* Flushes and closes. Returns 0 when the file closed cleanly, -1 otherwise (also for NULL). */
COURIER_API int32_t siCloseFile(FILE *file);

/* Moves back to the start of the file and clears its end-of-file and error marks. */
COURIER_API void sirewind(FILE *file);

#ifdef __cplusplus
}
#endif

#endif /* VXLINK_COURIER_H */
