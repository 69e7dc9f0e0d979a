/*
 * mqi: the message-queue client interface that courier calls, and its administration bags.
 *
 * Every call leaves a completion code (MQCC_OK 0, MQCC_WARNING 1, MQCC_FAILED 2) and a reason code
 * (MQRC_NONE 0 or one of the MQRC_ values below) in the two last arguments. A NULL completion or
 * reason pointer makes the call do nothing. Besides the reasons listed per call, every call that
 * takes a connection may give 2018 (unknown handle, or a handle made by another process),
 * 2009 (the queue manager was stopped or deleted since MQCONN), 2102 (disk full or I/O error;
 * nothing committed is lost) and 2101 (the store holds a file that is not a queue manager's).
 *
 * The backend is chosen by the environment: MQI_SERVER unset selects the embedded queue manager,
 * whose queue managers are directories under MQI_STORE_DIR (default
 * ${XDG_STATE_HOME:-$HOME/.local/state}/mqi); MQI_SERVER=amqp://user@host:port/vhost selects a
 * broker. Handles belong to the process that made them (a child of fork() gets 2018 on them).
 *
 * Threads: calls on different connections may run at once on different threads. A connection is
 * used by one thread at a time: a call made while another thread's call on the same connection is
 * running (an MQGET waiting included) returns 2219 at once. Bags may be used from any thread.
 * The library starts no thread.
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

typedef int32_t MQLONG;
typedef MQLONG MQHCONN;
typedef MQLONG MQHOBJ;
typedef MQLONG MQHBAG;
typedef char MQCHAR;
typedef unsigned char MQBYTE;

/* Widths of the fixed text and byte fields. Names are at most 48 characters; a field holding a
 * name shorter than its width is terminated or blank-padded. */
#define MQ_Q_NAME_LENGTH 48
#define MQ_Q_MGR_NAME_LENGTH 48
#define MQ_MSG_ID_LENGTH 24
#define MQ_CORREL_ID_LENGTH 24
#define MQ_FORMAT_LENGTH 8

/* Completion codes. */
#define MQCC_OK 0
#define MQCC_WARNING 1
#define MQCC_FAILED 2

/* Reason codes. */
#define MQRC_NONE 0
#define MQRC_ALREADY_CONNECTED 2002
#define MQRC_BACKED_OUT 2003            /* MQCMIT: the unit of work was backed out (a queue would pass
                                           MAXDEPTH); a dead-letter header's Reason: backed out BOTHRESH times */
#define MQRC_BUFFER_ERROR 2004            /* buffer pointer missing */
#define MQRC_BUFFER_LENGTH_ERROR 2005     /* negative buffer length */
#define MQRC_CONNECTION_BROKEN 2009
#define MQRC_DATA_LENGTH_ERROR 2010       /* data-length pointer missing */
#define MQRC_HCONN_ERROR 2018
#define MQRC_HOBJ_ERROR 2019
#define MQRC_MD_ERROR 2026
#define MQRC_MSG_TOO_BIG_FOR_Q 2030
#define MQRC_PRIORITY_ERROR 2031
#define MQRC_NO_MSG_AVAILABLE 2033
#define MQRC_NO_MSG_UNDER_CURSOR 2034
#define MQRC_NOT_AUTHORIZED 2035
#define MQRC_NOT_OPEN_FOR_INPUT 2036
#define MQRC_NOT_OPEN_FOR_BROWSE 2037
#define MQRC_NOT_OPEN_FOR_OUTPUT 2039
#define MQRC_OBJECT_IN_USE 2042
#define MQRC_OBJECT_TYPE_ERROR 2043
#define MQRC_OD_ERROR 2044
#define MQRC_OPTIONS_ERROR 2046
#define MQRC_PERSISTENCE_ERROR 2047
#define MQRC_PERSISTENT_NOT_ALLOWED 2048
#define MQRC_PRIORITY_EXCEEDS_MAXIMUM 2049 /* warning: priority above 9 was stored as 9 */
#define MQRC_Q_DELETED 2052
#define MQRC_Q_FULL 2053
#define MQRC_Q_NOT_EMPTY 2055
#define MQRC_Q_MGR_NAME_ERROR 2058
#define MQRC_Q_MGR_NOT_AVAILABLE 2059
#define MQRC_STORAGE_NOT_AVAILABLE 2071
#define MQRC_TRUNCATED_MSG_ACCEPTED 2079  /* warning */
#define MQRC_TRUNCATED_MSG_FAILED 2080
#define MQRC_UNKNOWN_OBJECT_NAME 2085
#define MQRC_WAIT_INTERVAL_ERROR 2090
#define MQRC_OBJECT_DAMAGED 2101
#define MQRC_RESOURCE_PROBLEM 2102
#define MQRC_OBJECT_NAME_ERROR 2152
#define MQRC_PMO_ERROR 2173
#define MQRC_GMO_ERROR 2186
#define MQRC_UNEXPECTED_ERROR 2195
#define MQRC_CALL_IN_PROGRESS 2219
#define MQRC_FUNCTION_NOT_SUPPORTED 2298 /* the backend cannot do this (stopping a broker's queue manager) */
#define MQRC_SELECTOR_WRONG_TYPE 2299
#define MQRC_COMMAND_TYPE_ERROR 2300
#define MQRC_SELECTOR_NOT_UNIQUE 2305
#define MQRC_INDEX_NOT_PRESENT 2306
#define MQRC_STRING_TRUNCATED 2307        /* warning */
#define MQRC_SELECTOR_NOT_PRESENT 2309
#define MQRC_INDEX_ERROR 2314
#define MQRC_HBAG_ERROR 2320
#define MQRC_SYSTEM_BAG_NOT_DELETABLE 2322
#define MQRC_BAG_WRONG_TYPE 2326
#define MQRC_SELECTOR_ERROR 2067
#define MQRCCF_COMMAND_FAILED 3008        /* the command failed: see the nested result bag */
#define MQRCCF_OBJECT_ALREADY_EXISTS 4001

/* Handles. */
#define MQHC_UNUSABLE_HCONN (-1)
#define MQHO_NONE 0
#define MQHO_UNUSABLE_HOBJ (-1)
#define MQHB_NONE (-2)
#define MQHB_UNUSABLE_HBAG (-1)

/* Object types and queue types. */
#define MQOT_Q 1
#define MQQT_LOCAL 1
#define MQQT_MODEL 2
#define MQQT_ALL 1001

/* Open options. */
#define MQOO_INPUT_AS_Q_DEF 0x0001
#define MQOO_INPUT_SHARED 0x0002
#define MQOO_INPUT_EXCLUSIVE 0x0004
#define MQOO_BROWSE 0x0008
#define MQOO_OUTPUT 0x0010
#define MQOO_INQUIRE 0x0020
#define MQOO_FAIL_IF_QUIESCING 0x2000
#define MQOO_BIND_AS_Q_DEF 0x0000 /* no cluster binding to choose: the default, and the only one */

/* Close options. */
#define MQCO_NONE 0

/* Put options. Neither syncpoint option means no syncpoint. */
#define MQPMO_SYNCPOINT 0x0002
#define MQPMO_NO_SYNCPOINT 0x0004
#define MQPMO_DEFAULT_CONTEXT 0x0020 /* accepted; the queue manager fills the context */
#define MQPMO_NEW_MSG_ID 0x0040
#define MQPMO_FAIL_IF_QUIESCING 0x2000
#define MQPMO_NO_CONTEXT 0x4000 /* accepted; no context is kept */
#define MQPMO_NONE 0

/* Get options. Neither syncpoint option means no syncpoint. */
#define MQGMO_WAIT 0x0001
#define MQGMO_SYNCPOINT 0x0002
#define MQGMO_NO_SYNCPOINT 0x0004
#define MQGMO_BROWSE_FIRST 0x0010
#define MQGMO_BROWSE_NEXT 0x0020
#define MQGMO_ACCEPT_TRUNCATED_MSG 0x0040
#define MQGMO_SYNCPOINT_IF_PERSISTENT 0x1000
#define MQGMO_FAIL_IF_QUIESCING 0x2000
#define MQGMO_CONVERT 0x4000 /* accepted; a message is handed over as it was put */
#define MQGMO_NO_WAIT 0x0000
#define MQGMO_NONE 0
#define MQWI_UNLIMITED (-1)

/* Message descriptor values. */
#define MQPER_NOT_PERSISTENT 0
#define MQPER_PERSISTENT 1
#define MQPER_PERSISTENCE_AS_Q_DEF 2
#define MQPRI_PRIORITY_AS_Q_DEF (-1)
#define MQMT_REQUEST 1
#define MQMT_REPLY 2
#define MQMT_REPORT 4
#define MQMT_DATAGRAM 8
#define MQRO_NONE 0
#define MQFB_NONE 0
#define MQEI_UNLIMITED (-1)
#define MQENC_NATIVE 546
#define MQCCSI_Q_MGR 0
#define MQFMT_NONE "        "
#define MQFMT_STRING "MQSTR   "
#define MQFMT_DEAD_LETTER_HEADER "MQDEAD  " /* the body begins with an MQDLH */

/* Administration bags. */
#define MQCBO_USER_BAG 0
#define MQCBO_ADMIN_BAG 1
#define MQCMD_INQUIRE_Q 13
#define MQCA_Q_NAME 2016
#define MQIA_CURRENT_Q_DEPTH 3
#define MQIA_MAX_MSG_LENGTH 13
#define MQIA_MAX_Q_DEPTH 15
#define MQIA_Q_TYPE 20
#define MQHA_BAG_HANDLE 4001
#define MQIASY_COMP_CODE (-6)
#define MQIASY_REASON (-7)
#define MQIACF_INQUIRY 1002
#define MQSEL_ALL_SELECTORS (-30001)
#define MQIND_NONE (-1)
#define MQBL_NULL_TERMINATED (-1)

/* Object descriptor, version 1. */
typedef struct MQOD {
  MQCHAR StrucId[4];                          /* "OD  " */
  MQLONG Version;                             /* 1 */
  MQLONG ObjectType;                          /* MQOT_Q */
  MQCHAR ObjectName[MQ_Q_NAME_LENGTH];        /* queue, or the model queue; out: the name opened */
  MQCHAR ObjectQMgrName[MQ_Q_MGR_NAME_LENGTH];/* blank or the connected queue manager */
  MQCHAR DynamicQName[MQ_Q_NAME_LENGTH];      /* "AMQ.*": prefix of a generated dynamic name */
  MQCHAR AlternateUserId[12];
} MQOD;
#define MQOD_STRUC_ID {'O', 'D', ' ', ' '}
#define MQOD_VERSION_1 1
#define MQOD_DEFAULT MQOD_STRUC_ID, MQOD_VERSION_1, MQOT_Q, "", "", "AMQ.*", ""

/* Message descriptor, version 1. 324 bytes. */
typedef struct MQMD {
  MQCHAR StrucId[4];                   /* "MD  " */
  MQLONG Version;                      /* 1 */
  MQLONG Report;
  MQLONG MsgType;
  MQLONG Expiry;                       /* kept, not enforced */
  MQLONG Feedback;
  MQLONG Encoding;
  MQLONG CodedCharSetId;
  MQCHAR Format[MQ_FORMAT_LENGTH];
  MQLONG Priority;                     /* 0-9, or MQPRI_PRIORITY_AS_Q_DEF */
  MQLONG Persistence;                  /* MQPER_ */
  MQBYTE MsgId[MQ_MSG_ID_LENGTH];      /* all zero on put: a unique id is made and returned */
  MQBYTE CorrelId[MQ_CORREL_ID_LENGTH];
  MQLONG BackoutCount;                 /* out on get: times the message was backed out */
  MQCHAR ReplyToQ[MQ_Q_NAME_LENGTH];
  MQCHAR ReplyToQMgr[MQ_Q_MGR_NAME_LENGTH];
  MQCHAR UserIdentifier[12];
  MQBYTE AccountingToken[32];
  MQCHAR ApplIdentityData[32];
  MQLONG PutApplType;
  MQCHAR PutApplName[28];
  MQCHAR PutDate[8];                   /* out: YYYYMMDD, UTC */
  MQCHAR PutTime[8];                   /* out: HHMMSSTH, UTC */
  MQCHAR ApplOriginData[4];
} MQMD;
#define MQMD_STRUC_ID {'M', 'D', ' ', ' '}
#define MQMD_VERSION_1 1
#define MQMD_DEFAULT                                                                        \
  MQMD_STRUC_ID, MQMD_VERSION_1, MQRO_NONE, MQMT_DATAGRAM, MQEI_UNLIMITED, MQFB_NONE,       \
      MQENC_NATIVE, MQCCSI_Q_MGR, {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '},                 \
      MQPRI_PRIORITY_AS_Q_DEF, MQPER_PERSISTENCE_AS_Q_DEF, {0}, {0}, 0, "", "", "", {0}, "", \
      0, "", "", "", ""

/* Dead-letter header, version 1. 172 bytes. The queue manager puts one in front of the body of a
 * message it moves to a backout or dead-letter queue and sets the descriptor's Format to
 * MQFMT_DEAD_LETTER_HEADER; the header keeps the Format, Encoding and CodedCharSetId of the body
 * that follows it, says which queue the message was on and why it moved, and when. Text fields are
 * blank-padded. A message that already carries one keeps its first. */
typedef struct MQDLH {
  MQCHAR StrucId[4];                          /* "DLH " */
  MQLONG Version;                             /* 1 */
  MQLONG Reason;                              /* MQRC_BACKED_OUT, or MQRC_TRUNCATED_MSG_FAILED when
                                                 gets that failed on its length moved it */
  MQCHAR DestQName[MQ_Q_NAME_LENGTH];         /* the queue the message was on */
  MQCHAR DestQMgrName[MQ_Q_MGR_NAME_LENGTH];  /* and its queue manager */
  MQLONG Encoding;                            /* of the body after the header */
  MQLONG CodedCharSetId;                      /* of the body after the header */
  MQCHAR Format[MQ_FORMAT_LENGTH];            /* of the body after the header */
  MQLONG PutApplType;                         /* of the program that moved it */
  MQCHAR PutApplName[28];                     /* the program that moved it */
  MQCHAR PutDate[8];                          /* when it moved: YYYYMMDD, UTC */
  MQCHAR PutTime[8];                          /* HHMMSSTH, UTC */
} MQDLH;
#define MQDLH_STRUC_ID {'D', 'L', 'H', ' '}
#define MQDLH_VERSION_1 1

/* Put-message options, version 1. */
typedef struct MQPMO {
  MQCHAR StrucId[4];                   /* "PMO " */
  MQLONG Version;                      /* 1 */
  MQLONG Options;                      /* MQPMO_ */
  MQLONG Timeout;                      /* ignored */
  MQHOBJ Context;
  MQLONG KnownDestCount;
  MQLONG UnknownDestCount;
  MQLONG InvalidDestCount;
  MQCHAR ResolvedQName[MQ_Q_NAME_LENGTH];      /* out */
  MQCHAR ResolvedQMgrName[MQ_Q_MGR_NAME_LENGTH]; /* out */
} MQPMO;
#define MQPMO_STRUC_ID {'P', 'M', 'O', ' '}
#define MQPMO_VERSION_1 1
#define MQPMO_DEFAULT MQPMO_STRUC_ID, MQPMO_VERSION_1, MQPMO_NONE, -1, 0, 0, 0, 0, "", ""

/* Get-message options, version 1. */
typedef struct MQGMO {
  MQCHAR StrucId[4];                   /* "GMO " */
  MQLONG Version;                      /* 1 */
  MQLONG Options;                      /* MQGMO_ */
  MQLONG WaitInterval;                 /* milliseconds with MQGMO_WAIT, or MQWI_UNLIMITED */
  MQLONG Signal1;
  MQLONG Signal2;
  MQCHAR ResolvedQName[MQ_Q_NAME_LENGTH]; /* out */
} MQGMO;
#define MQGMO_STRUC_ID {'G', 'M', 'O', ' '}
#define MQGMO_VERSION_1 1
#define MQGMO_DEFAULT MQGMO_STRUC_ID, MQGMO_VERSION_1, MQGMO_NONE, 0, 0, 0, ""

/* Connects to the queue manager QMgrName (at most 48 characters, terminated within them, of
 * letters, digits and . _ %). Each call makes a new connection with its own unit of work.
 * Reasons: 2058 (name empty, too long, bad characters, or the store names another queue
 * manager), 2059 (no such queue manager, or stopped), 2101, 2102, 2018 (Hconn NULL),
 * 2035 (the queue manager's files belong to another user, are symbolic links, or lie in a
 * directory other users may write). */
MQI_API void MQCONN(const MQCHAR* QMgrName, MQHCONN* Hconn, MQLONG* CompCode, MQLONG* Reason);

/* Commits the unit of work, closes every handle and ends the connection; *Hconn becomes
 * MQHC_UNUSABLE_HCONN even when the queue manager is gone (2009). Reasons: 2018, 2009, 2102. */
MQI_API void MQDISC(MQHCONN* Hconn, MQLONG* CompCode, MQLONG* Reason);

/* Opens a queue. ObjDesc->ObjectName names a local queue, or a model queue: then a temporary
 * dynamic queue is made, named from DynamicQName (its text before a final '*' followed by a
 * unique suffix), returned in ObjectName, and deleted when closed, at disconnect, or when its
 * owner dies. Options: one of MQOO_INPUT_AS_Q_DEF, _INPUT_SHARED, _INPUT_EXCLUSIVE, and/or
 * MQOO_OUTPUT, _BROWSE, _INQUIRE, with MQOO_FAIL_IF_QUIESCING allowed.
 * Reasons: 2044 (ObjDesc NULL, wrong StrucId or Version), 2043 (ObjectType not MQOT_Q), 2046,
 * 2152 (name of bad characters), 2085 (no such queue), 2042 (exclusive input held elsewhere),
 * 2019 (Hobj NULL). */
MQI_API void MQOPEN(MQHCONN Hconn, MQOD* ObjDesc, MQLONG Options, MQHOBJ* Hobj, MQLONG* CompCode,
                    MQLONG* Reason);

/* Closes an object handle; *Hobj becomes MQHO_UNUSABLE_HOBJ. Closing the handle that made a
 * temporary dynamic queue deletes that queue and its messages. Reasons: 2019, 2046 (Options not
 * MQCO_NONE). */
MQI_API void MQCLOSE(MQHCONN Hconn, MQHOBJ* Hobj, MQLONG Options, MQLONG* CompCode, MQLONG* Reason);

/* Puts BufferLength bytes of Buffer. With MQPMO_SYNCPOINT the message is invisible to other
 * connections until MQCMIT. A persistent message put outside syncpoint is on disk on return.
 * On return MsgDesc->MsgId holds the message id and PutDate/PutTime the time of the put.
 * Reasons: 2026 (MsgDesc bad), 2173 (PutMsgOpts bad), 2046, 2004, 2005, 2047, 2031,
 * 2049 (warning), 2019, 2039, 2030 (longer than MAXMSGL), 2053 (MAXDEPTH reached),
 * 2048 (persistent message for a temporary dynamic queue), 2052 (queue deleted since opened). */
MQI_API void MQPUT(MQHCONN Hconn, MQHOBJ Hobj, MQMD* MsgDesc, MQPMO* PutMsgOpts, MQLONG BufferLength,
                   const void* Buffer, MQLONG* CompCode, MQLONG* Reason);

/* Gets the next message: highest priority first, then in order of arrival; MsgId and CorrelId
 * of MsgDesc, when not all zero, select only a message with those ids. *DataLength receives the
 * message's length. With MQGMO_SYNCPOINT the message stays locked to this connection until MQCMIT
 * (gone) or MQBACK (back in its place, BackoutCount + 1). MQGMO_WAIT waits up to WaitInterval ms
 * for a message committed by any process. MQGMO_BROWSE_FIRST/_NEXT read without removing.
 * Reasons: 2026, 2186 (GetMsgOpts bad), 2046, 2004, 2005, 2010, 2090, 2019, 2036, 2037,
 * 2033 (no message), 2080 (buffer too short: the message stays and *DataLength is its true
 * length), 2079 (warning with MQGMO_ACCEPT_TRUNCATED_MSG: the message was removed). */
MQI_API void MQGET(MQHCONN Hconn, MQHOBJ Hobj, MQMD* MsgDesc, MQGMO* GetMsgOpts, MQLONG BufferLength,
                   void* Buffer, MQLONG* DataLength, MQLONG* CompCode, MQLONG* Reason);

/* Commits the unit of work of the connection: its puts become visible, its gets final. It is on
 * disk on return when it holds a persistent message. Reasons: 2018, 2009, 2102, and 2003 when
 * units committed since its puts filled one of their queues to MAXDEPTH: the unit was then backed
 * out whole, as by MQBACK. */
MQI_API void MQCMIT(MQHCONN Hconn, MQLONG* CompCode, MQLONG* Reason);

/* Backs out the unit of work: its puts vanish, its gets return to their places with BackoutCount
 * increased. Reasons: 2018, 2009, 2102. */
MQI_API void MQBACK(MQHCONN Hconn, MQLONG* CompCode, MQLONG* Reason);

/* Creates an empty bag. Options: MQCBO_ADMIN_BAG or MQCBO_USER_BAG. Reasons: 2046, 2320 (Bag
 * NULL). */
MQI_API void mqCreateBag(MQLONG Options, MQHBAG* Bag, MQLONG* CompCode, MQLONG* Reason);

/* Deletes a bag made by mqCreateBag and the bags nested in it; *Bag becomes MQHB_UNUSABLE_HBAG.
 * Reasons: 2320, 2322 (a bag nested in a result bag). */
MQI_API void mqDeleteBag(MQHBAG* Bag, MQLONG* CompCode, MQLONG* Reason);

/* Adds a string item; BufferLength is its length or MQBL_NULL_TERMINATED. Trailing blanks are
 * dropped. Reasons: 2320, 2067 (selector not a string selector), 2004, 2005. */
MQI_API void mqAddString(MQHBAG Bag, MQLONG Selector, MQLONG BufferLength, const MQCHAR* Buffer,
                         MQLONG* CompCode, MQLONG* Reason);

/* Adds an integer item. Reasons: 2320, 2067. */
MQI_API void mqAddInteger(MQHBAG Bag, MQLONG Selector, MQLONG ItemValue, MQLONG* CompCode,
                          MQLONG* Reason);

/* Asks for an attribute in the answer of mqExecute. Reasons: 2320, 2326 (not an admin bag),
 * 2067. */
MQI_API void mqAddInquiry(MQHBAG Bag, MQLONG Selector, MQLONG* CompCode, MQLONG* Reason);

/* Runs an administration command, answered by the client from the queue manager; only
 * MQCMD_INQUIRE_Q. AdminBag holds MQCA_Q_NAME (a name, or a generic name ending in '*'),
 * optionally MQIA_Q_TYPE (MQQT_LOCAL, MQQT_MODEL or MQQT_ALL) and the inquiries. ResponseBag is
 * emptied and receives one nested bag (selector MQHA_BAG_HANDLE) per matching queue, holding
 * MQIASY_COMP_CODE, MQIASY_REASON, MQCA_Q_NAME, MQIA_Q_TYPE and the attributes asked for (all of
 * MQIA_CURRENT_Q_DEPTH, MQIA_MAX_Q_DEPTH, MQIA_MAX_MSG_LENGTH when none was asked). OptionsBag
 * must be MQHB_NONE, AdminQ and ResponseQ MQHO_NONE. Reasons: 2018, 2009, 2320, 2326, 2300
 * (other command), 2046, 2309 (no queue name), 3008 (command failed: one nested bag carries
 * completion 2 and the reason, 2085 for no matching queue). */
MQI_API void mqExecute(MQHCONN Hconn, MQLONG Command, MQHBAG OptionsBag, MQHBAG AdminBag,
                       MQHBAG ResponseBag, MQHOBJ AdminQ, MQHOBJ ResponseQ, MQLONG* CompCode,
                       MQLONG* Reason);

/* Counts the items of a selector, or all with MQSEL_ALL_SELECTORS. Reasons: 2320, 2067. */
MQI_API void mqCountItems(MQHBAG Bag, MQLONG Selector, MQLONG* ItemCount, MQLONG* CompCode,
                          MQLONG* Reason);

/* Reads a nested bag handle. ItemIndex: the n-th item of the selector (from 0), or MQIND_NONE
 * when it occurs once. Reasons: 2320, 2309, 2305 (MQIND_NONE but several), 2306, 2314, 2299. */
MQI_API void mqInquireBag(MQHBAG Bag, MQLONG Selector, MQLONG ItemIndex, MQHBAG* ItemValue,
                          MQLONG* CompCode, MQLONG* Reason);

/* Copies a string item into Buffer (BufferLength bytes; 48 hold any name): terminated when it
 * fits, the rest of the buffer zero-filled; *StringLength (may be NULL) receives its length and
 * *CodedCharSetId (may be NULL) 0. A longer string is cut: warning 2307. Reasons: as
 * mqInquireBag, and 2004, 2005. */
MQI_API void mqInquireString(MQHBAG Bag, MQLONG Selector, MQLONG ItemIndex, MQLONG BufferLength,
                             MQCHAR* Buffer, MQLONG* StringLength, MQLONG* CodedCharSetId,
                             MQLONG* CompCode, MQLONG* Reason);

/* Reads an integer item. Reasons: as mqInquireBag. */
MQI_API void mqInquireInteger(MQHBAG Bag, MQLONG Selector, MQLONG ItemIndex, MQLONG* ItemValue,
                              MQLONG* CompCode, MQLONG* Reason);

/* ---- Diagnostics ------------------------------------------------------------------------------- */

/* The client's meaning of a reason code, for a caller's log line: a NUL-terminated text that lives
 * as long as the library; "unknown reason" for a code it does not know. */
MQI_API const char* mqReasonText(MQLONG Reason);

/* The directory of the embedded queue manager QMgrName (NUL-terminated): MQI_STORE_DIR, else
 * ${XDG_STATE_HOME:-$HOME/.local/state}/mqi, followed by "/" and the name. Written NUL-terminated
 * into Buffer when it fits in BufferLength bytes; returns its length without the terminator
 * either way (as snprintf does), or -1 for a NULL name. */
MQI_API MQLONG mqStoreDirectory(const MQCHAR* QMgrName, MQLONG BufferLength, MQCHAR* Buffer);

#ifdef __cplusplus
}
#endif

#endif /* VXLINK_MQI_H */
