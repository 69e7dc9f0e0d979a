/*
 * creditgate: the credit-limit and facility interface. Client, server and IBS-receiver roles over
 * request and response queues; six content records addressed by field numbers. Status codes are
 * those of courier.h.
 *
 * Configuration: "apinit_limit.dat" in the working directory ([APPS] section with CLIENT, SERVER,
 * BRANCH, TRANTYP) and the role's descriptor files there (names ending in _desc.dat: 20-byte
 * records of a 16-character field name, 3 attribute bytes and one ignored byte).
 *
 * Records: one credit request, one credit response with up to LIM_MAX_ROWS facility rows, and four
 * facility records, each a set of fixed-width texts. Setters cut a longer value to the field's
 * width; getters never write past the buffer they are given.
 *
 * Road of a request: the client fills the request record and calls an operation (apcsIssueLimitCr,
 * ...), which attaches on first use, formats the record and sends it to the server's request
 * queue; the server reads and parses it (apsGetNextRequest), fills the response record and answers
 * (apsPutTranResp, apsPutFacQueryResp), then confirms the read (apbsConfirmLimit); the client
 * reads and parses the answer (apcsGetLimitResp) and confirms it. A message that is read but
 * refused stays in the connection's unit of work: the next commit of the connection (a persistent
 * send, an answer, a confirmation) takes it along, so back it out (tpBackoutMsg) or pass it on.
 *
 * Threads: limState, the descriptor tables and the six records are one set for the process, with
 * no lock, over courier's connection: call from one thread at a time, as courier.h says.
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

/* ---- Sizes and codes ------------------------------------------------------------------------- */

#define LIM_MSG_SIZE 25000        /* largest limit message body, terminator included */
#define LIM_DELETE_MSG_SIZE 2000  /* body buffer of a credit delete request */
#define LIM_FORMAT_XML 2          /* the only message format code the format functions accept */
#define LIM_MAX_ROWS 199          /* facility rows of the credit response, numbered 1 to 199 */
#define LIM_ATTACHED 0xffff       /* the interface's attached mark */

/* Reasons of apbsExitLimitClient and apbsExitLimitServer. */
#define LIM_EXIT_ABORT 0
#define LIM_EXIT_NORMAL 2
#define LIM_EXIT_TEMPORARY 3
#define LIM_EXIT_RECONNECT 5 /* client only: lost connection, about to reconnect */

/* States of apbsLimitStateChange. */
#define LIM_STATE_ABORTING 0
#define LIM_STATE_EXITING 2
#define LIM_STATE_RUNNING 11

/* ---- Field numbers of the credit request (apbsSetLimitData, apbsGetLimitData) ----------------- */
/* Width in characters after each; the field holds width + 1 bytes. */
#define LIM_RQADJEXPDATE 1   /*  8 */
#define LIM_RQAMOUNT 2       /* 22 */
#define LIM_RQBORROWER 3     /* 15 */
#define LIM_RQBRANCH 4       /*  4 */
#define LIM_RQCURRENCY 5     /*  3 */
#define LIM_RQDATE 6         /*  8 */
#define LIM_RQEFFDATE 7      /*  8 */
#define LIM_RQMATDATE 8      /*  8; 15 addresses the same field */
#define LIM_RQEXTERNALID 9   /* 30 */
#define LIM_RQFACILITYID 10  /*  8 */
#define LIM_RQFACILITYNUM 11 /* 15 */
#define LIM_RQFXRATE 12      /* 19 */
#define LIM_RQINCDECIND 13   /*  1 */
#define LIM_RQINSTID 14      /* 30 */
#define LIM_RQMATDATE2 15    /*  8 */
#define LIM_RQOVERRIDE 16    /*  1 */
#define LIM_RQOVERPSWRD 17   /* 25; never written to the log */
#define LIM_RQPRICEOPT 18    /*  5 */
#define LIM_RQREQUESTID 19   /* 35 */
#define LIM_RQRESPREQ 20     /*  1 */
#define LIM_RQRISKTYPE 21    /*  5 */
#define LIM_RQTRANTYP 22     /* 10 */
#define LIM_RQSOURCE 23      /*  7 */
#define LIM_RQTIME 24        /*  8 */
#define LIM_RQTRANAMOUNT 25  /* 22 */
#define LIM_RQVALUEDATE 26   /*  8 */

/* ---- Field numbers of the credit response ------------------------------------------------------ */
#define LIM_RSBORROWER 50       /*  15 */
#define LIM_RSBORREFFDATE 51    /*  11, row */
#define LIM_RSBORREXPDATE 52    /*  11, row */
#define LIM_RSBRANCH 53         /*   4 */
#define LIM_RSDATE 54           /*   8 */
#define LIM_RSDUPLICATE 55      /*   1 */
#define LIM_RSEXTERNALID 56     /*  30 */
#define LIM_RSEXPREAS 57        /* 132 */
#define LIM_RSFACAVAIL 58       /*  32, row */
#define LIM_RSFACCOMMAVAIL 59   /*  32, row */
#define LIM_RSFACCURR 60        /*   3, row */
#define LIM_RSFACEXPDATE 61     /*  11, row */
#define LIM_RSFACGBLAMT 62      /*  32, row */
#define LIM_RSFACGBLCURR 63     /*   3, row */
#define LIM_RSFACISSDATE 64     /*  11, row */
#define LIM_RSFACOUTSTANDING 65 /*  32, row */
#define LIM_RSFACPENDAVAIL 66   /*  32, row */
#define LIM_RSFACILITYID 67     /*   8, row */
#define LIM_RSFACILITYNO 68     /*  15, row */
#define LIM_RSMSGTEXT 70        /* 132 */
#define LIM_RSNUMRISKTYP 71     /*   3, row, get only */
#define LIM_RSNUMROWS 72        /*   3; set: also the declared row count ("X" = 0); get: rewinds rows */
#define LIM_RSPARTICIPATED 73   /*   1, row */
#define LIM_RSREJREAS 74        /* 132 */
#define LIM_RSREQUESTID 75      /*  35 */
#define LIM_RSRISKAVAIL 76      /*  32, row */
#define LIM_RSRISKPEND 77       /*  32, row */
#define LIM_RSRISKTYPE 78       /*   5, row */
#define LIM_RSSOURCE 79         /*   7 */
#define LIM_RSSTATE 80          /*  10 */
#define LIM_RSTIME 82           /*   8 */
#define LIM_RSTRANTYP 83        /*  10 */
#define LIM_NEXT_READ_ROW 84    /* get only: the next row to read; returns its number as text */
#define LIM_RSBANKAMT 85        /*  32, row */
#define LIM_RSHOSTAMT 86        /*  32, row */
#define LIM_CLEAR_RESPONSE 100  /* set only: clears the response and its rows */
#define LIM_NO_CHANGE 101       /* set only: does nothing */
#define LIM_NEXT_ROW 102        /* set only: starts the next row ("F001", "F002", ...) */

/* ---- Field numbers of the facility issue and amend records (apSetFacIssData, ...) --------------- */
/* The same numbers as the credit request where the meaning is the same. Issue and amend differ in
 * width where noted (issue / amend); a dash: the record has no such field. */
#define FAC_LIMITAMT 2       /* 28 / AMOUNT 12 */
#define FAC_BORROWER 3       /*  - / 10 */
#define FAC_BRANCH 4         /*  3 */
#define FAC_LIMITCURR 5      /*  3 / - */
#define FAC_DATE 6           /*  8, get only */
#define FAC_EFFDATE 7        /*  8 */
#define FAC_EXPDATE 8        /*  8 */
#define FAC_LIMITNUMBER 11   /* 10 */
#define FAC_OVERRIDE 16      /*  1 */
#define FAC_REQUESTID 19     /* 35 */
#define FAC_RESPREQ 20       /*  1 */
#define FAC_TRANTYPE 22      /* 10, get only */
#define FAC_SOURCE 23        /*  7 */
#define FAC_TIME 24          /*  8, get only */
#define FAC_ADVICEGUIDE 27   /*  1 / - */
#define FAC_TYPE 28          /*  6 */
#define FAC_ISSDATE 29       /*  8 / - */
#define FAC_REVDATE 30       /*  8 */
#define FAC_DRAWDATE 31      /*  8 */
#define FAC_LASTDRAWDATE 32  /*  8 */
#define FAC_LASTUPDDATE 33   /*  8 */
#define FAC_REVOLVEIND 34    /*  4 / - */
#define FAC_POSDUP 35        /*  1 */
#define FAC_CLEAR 104        /* set only, every facility record: clears the whole record */
#define FAC_FIELD_SIZE 36    /* a buffer this large holds any facility field with its terminator */

/* ---- Field numbers of the IBS facility issue record (apSetIBSFacIssData) -------------------------- */
#define IBSISS_ROUTEBRANCH 1  /*  3: selects the destination queue, not put into the message */
#define IBSISS_LIMITNUMBER 2  /* 10 */
#define IBSISS_CAPCURR 3      /*  3 */
#define IBSISS_CAPAMT 4       /* 12 */
#define IBSISS_INTREVDATE 5   /*  6 */
#define IBSISS_GRP 6          /*  1 */
#define IBSISS_ADVICEGUIDE 7  /*  1 */
#define IBSISS_LIMITCURR 8    /*  3 */
#define IBSISS_LIMITAMT 9     /* 12 */
#define IBSISS_REVOLVEIND 10  /*  1 */
#define IBSISS_ISSDATE 11     /*  6 */
#define IBSISS_MATDATE 12     /*  6 */
#define IBSISS_REVDATE 13     /*  6 */
#define IBSISS_DRAWDATE 14    /*  6 */
#define IBSISS_SUBLIMITAMT 15 /* 12 */
#define IBSISS_LASTDRAWDATE 16 /* 6 */
#define IBSISS_EFFDATE 17     /*  6 */
#define IBSISS_SPARE 19       /*  6: not put into the message */

/* ---- Field numbers of the IBS facility outstanding record (apSetIBSFacOutData) -------------------- */
#define IBSOUT_ROUTEBRANCH 1  /*  3: selects the destination queue, not put into the message */
#define IBSOUT_LIMITNUMBER 2  /* 10 */
#define IBSOUT_CURR 8         /*  3 */
#define IBSOUT_MATDATE 12     /*  6 */
#define IBSOUT_EFFDATE 17     /*  6 */
#define IBSOUT_AMOUNT 18      /* 12 */
#define IBSOUT_TYPE 19        /*  6 */
#define IBSOUT_HISTFXRATE 20  /* 12 */
#define IBSOUT_ACTUALRATE 21  /* 12 */
#define IBSOUT_AMTFACCURR 22  /* 12 */
#define IBSOUT_INSTNUMBER 23  /* 15 */
#define IBSOUT_BUSDATE 24     /*  6 */

/* ---- Attach and detach ---------------------------------------------------------------------------- */

/* Attaches as a credit client named by the first 7 characters of name ("LQI": the IBS client):
 * transport connection, the role's descriptor tables, maximum message size LIM_MSG_SIZE, and, on
 * the first attach, the primary queue "<name>_CLNT_PRIM_QUE" for input (tempQueue 0) or a temporary
 * queue (tempQueue not 0), which becomes the reply-to queue of every request.
 * Returns tpSUCCESS; the status of a failing tpInitConn (the transport is then ended, so the next
 * attach starts afresh), of the descriptor loading (tpNODIR, tpFAILURE) or of tpSetMaxMsgSize;
 * tpBADPARAM for a NULL name; tpFAILURE when the primary queue cannot be opened. */
CREDITGATE_API int32_t apbsInitLimitClient(const char *name, int32_t tempQueue);

/* Detaches: logs the reason (LIM_EXIT_*), closes the primary queue, ends the transport connection
 * and the record mapping. Does nothing unless attached. Always returns tpSUCCESS. */
CREDITGATE_API int32_t apbsExitLimitClient(int32_t reason);

/* Reports a process state (LIM_STATE_*) on a transport connection of its own, which it ends
 * again; called while attached it ends that connection too (it then returns tpALREADYINIT).
 * Returns tpSUCCESS, or the status of a failing tpInitConn or tpOpenQ. */
CREDITGATE_API int32_t apbsLimitStateChange(int32_t state);

/* Attaches as a limit server named by the first 10 characters of name; the primary queue is
 * "<name>_<branch>_LIM_PRIM_QUE". Returns as apbsInitLimitClient, and tpBADPARAM when that name
 * would exceed 23 characters (nothing is opened). */
CREDITGATE_API int32_t apbsInitLimitServer(const char *name);

/* Detaches a server (or an IBS receiver): as apbsExitLimitClient. Always returns tpSUCCESS. */
CREDITGATE_API int32_t apbsExitLimitServer(int32_t reason);

/* Attaches as an IBS receiver named by the first 7 characters of name; the primary queue is
 * "<name>_<branch>_LIMIT_PRIM_QUE". Returns as apbsInitLimitServer. */
CREDITGATE_API int32_t apInitIBSReceiver(const char *name);

/* ---- Record access --------------------------------------------------------------------------------- */

/* Sets a field of the credit request (1 to 26) or response (50 to 86) from a terminated text, cut
 * to the field's width. Row fields write the current row; LIM_NEXT_ROW starts the next one.
 * Returns tpSUCCESS; apBADFIELD for a number the setter does not accept (also 71 and 84);
 * tpFAILURE when LIM_NEXT_ROW would pass row LIM_MAX_ROWS, or a row field is set while it has
 * (nothing is written); tpBADPARAM for a NULL value where one is read. */
CREDITGATE_API int32_t apbsSetLimitData(int32_t field, const char *value);

/* Copies a field of the credit request or response into buffer, which holds length bytes (at
 * least 1): at most length - 1 characters, the rest filled with NULs. Row fields read the row of
 * the read cursor: LIM_RSNUMROWS rewinds it, LIM_NEXT_READ_ROW advances it and returns its number.
 * Returns tpSUCCESS; apBADFIELD for a number the getter does not accept (buffer untouched);
 * tpFAILURE when the read cursor has passed row LIM_MAX_ROWS (empty text); tpBADPARAM for a NULL
 * buffer or a length below 1. */
CREDITGATE_API int32_t apbsGetLimitData(int32_t field, char *buffer, int32_t length);

/* Set a field of a facility record from a terminated text, cut to the field's width; FAC_CLEAR
 * clears the record. Return tpSUCCESS, apBADFIELD, or tpBADPARAM for a NULL value. */
CREDITGATE_API int32_t apSetFacIssData(int32_t field, const char *value);
CREDITGATE_API int32_t apSetFacAmdData(int32_t field, const char *value);
CREDITGATE_API int32_t apSetIBSFacIssData(int32_t field, const char *value);
CREDITGATE_API int32_t apSetIBSFacOutData(int32_t field, const char *value);

/* Copy a field of the facility issue or amend record into buffer, which must hold the field's
 * width plus one byte (FAC_FIELD_SIZE holds any). Return tpSUCCESS; apBADFIELD with an empty text
 * in buffer; tpBADPARAM for a NULL buffer. */
CREDITGATE_API int32_t apGetFacIssData(int32_t field, char *buffer);
CREDITGATE_API int32_t apGetFacAmdData(int32_t field, char *buffer);

/* ---- Request formats --------------------------------------------------------------------------------- */

/* Format the credit request record as a "LIMIT" body into out, which holds size bytes: the fields
 * the request's descriptor table lists, in its order. RQSOURCE, RQBRANCH, RQREQUESTID and RQTRANTYP
 * must be set. Callers pass LIM_FORMAT_XML, a buffer of LIM_MSG_SIZE (LIM_DELETE_MSG_SIZE for the
 * delete request) and its size.
 * Return tpSUCCESS; apEMPTYFIELD when a mandatory field is empty (nothing is formatted);
 * tpFAILURE for a format code other than LIM_FORMAT_XML; tpMSGTOOLARGE when the body does not fit
 * size (out holds the empty text); tpBADPARAM for a NULL out or a size below 1. */
CREDITGATE_API int32_t apbsFormatFacQuery(int32_t format, char *out, int32_t size);
CREDITGATE_API int32_t apbsFormatCRIssue(int32_t format, char *out, int32_t size);
CREDITGATE_API int32_t apbsFormatCRAmend(int32_t format, char *out, int32_t size);
CREDITGATE_API int32_t apbsFormatCRActivate(int32_t format, char *out, int32_t size);
CREDITGATE_API int32_t apbsFormatCRDelete(int32_t format, char *out, int32_t size);

/* ---- Response formats ------------------------------------------------------------------------------- */

/* Format the credit response record as a "LIMIT" body into out, which holds size bytes: a
 * transaction response (the fields of "apTResp_desc.dat" in its order), or a facility-query
 * response (the header fields of "apQResp_desc.dat", then one group per declared row, at most
 * LIM_MAX_ROWS, each holding the row fields the descriptor lists; RSSTATE travels only when
 * RSNUMROWS is "X", RSNUMROWS only otherwise). Callers pass LIM_FORMAT_XML, a LIM_MSG_SIZE buffer
 * and its size.
 * Return tpSUCCESS; tpFAILURE for a format code other than LIM_FORMAT_XML; tpMSGTOOLARGE when the
 * body does not fit size (out holds the empty text); tpBADPARAM for a NULL out or a size below 1. */
CREDITGATE_API int32_t apbsFormatTranResp(int32_t format, char *out, int32_t size);
CREDITGATE_API int32_t apbsFormatQueryResp(int32_t format, char *out, int32_t size);

/* ---- Parsing -------------------------------------------------------------------------------------------- */

/* Parse a received body (a text of fewer than LIM_MSG_SIZE characters, read no further than
 * LIM_MSG_SIZE bytes) into the credit request, the credit response (rows in message order, each
 * opened by its RSROWNUM field; rows beyond LIM_MAX_ROWS are ignored with a log line), the
 * facility issue or the facility amend record. The record is cleared first; unknown names are
 * ignored. A body that is refused leaves the record cleared, never holding part of it or the
 * message before: one whose header does not say "XML", one the record mapping does not read, and
 * one with a value longer than its field or holding a control byte other than the tab (a value
 * is never cut).
 * Return tpSUCCESS; tpFAILURE for a refused body (logged with the reason); tpMSGTOOLARGE for a
 * body without a terminator within LIM_MSG_SIZE bytes; tpBADPARAM for NULL. */
CREDITGATE_API int32_t apbsParseLimitReq(const char *body);
CREDITGATE_API int32_t apbsParseLimitResp(const char *body);
CREDITGATE_API int32_t apParseFacIssReq(const char *body);
CREDITGATE_API int32_t apParseFacAmdReq(const char *body);

/* ---- Request/response transport ----------------------------------------------------------------------- */

/* Every limit message is put persistent with priority 0, message type 100 and the header
 * interface "LIMIT", format "XML", versions "01.00" and the interface message key of the
 * operation that sends it. Request queues are named
 * "<first 3 of server>_<first 3 of branch>_<first 5 of queue type>_QUE" and opened on first use
 * (at most 32 of them per attachment). Every '&' of a received text becomes a blank. */

/* Sends a request body (a terminated text) to the request queue of queueType, server and branch.
 * Returns tpSUCCESS; tpCONNFAIL (connection broken); tpRESOURCEFAIL; tpMSGTOOLARGE (refused as
 * too large); tpFAILURE (any other refusal, or no free destination entry); the status of a failing
 * header setter or of the queue's open; tpBADPARAM for a NULL argument. */
CREDITGATE_API int32_t apbsSndLimitReq(const char *body, const char *queueType, const char *server,
                                       const char *branch);

/* Reads the next request of the queue "<server>_<branch>_<queueType>_QUE" (waiting up to 50 ms)
 * into buffer, which holds LIM_MSG_SIZE bytes and is written whole (the text, then zeros). The
 * read stays unconfirmed until apbsConfirmLimit.
 * Returns tpSUCCESS; tpTIMEOUT when no message came; tpFAILURE when the header's interface does
 * not begin with "LIMIT" (the text is delivered all the same) or the read failed; tpMSGTOOLARGE
 * for a text of LIM_MSG_SIZE characters or more (cut to LIM_MSG_SIZE - 1); tpCONNFAIL; the status
 * of the queue's open; tpBADPARAM for a NULL argument. */
CREDITGATE_API int32_t apbsRcvLimitReq(char *buffer, const char *queueType, const char *server,
                                       const char *branch);

/* Answers the sender of the message read last with a response body, committing the read with it.
 * Returns as apbsSndLimitReq. */
CREDITGATE_API int32_t apbsSndLimitResp(const char *body);

/* Reads the next response of the client's primary queue (waiting up to 300 ms) into buffer
 * (LIM_MSG_SIZE bytes). Returns as apbsRcvLimitReq. */
CREDITGATE_API int32_t apbsRcvLimitResp(char *buffer);

/* Confirms the message read last. Returns tpSUCCESS or tpFAILURE (the commit failed). */
CREDITGATE_API int32_t apbsConfirmLimit(void);

/* ---- Client operations --------------------------------------------------------------------------------- */

/* Every client and server operation attaches on first use ("apinit_limit.dat", then the role's
 * attach) and returns the status of the initialization file reader (tpNODIR, tpOPENFAIL,
 * tpFAILURE) or of the attach when that fails. A broken connection is made again, at most three
 * times, and the call repeated; when that fails they return apBADVALUE (a client or server is
 * then detached, and the next operation attaches afresh). */

#define LIM_FACILITY_RESPONSE 140 /* apcsGetLimitResp: a facility-query response was read */
#define LIM_OTHER_RESPONSE 141    /* apcsGetLimitResp: any other response was read */

/* Credit requests from the credit request record: issue (queue type ISS), amend, delete and
 * activate (AMD) and the facility query (INQ), to the queue of the configured server and the
 * record's RQBRANCH. Each sets RQTRANTYP, RQRESPREQ ("Y" unless it begins with "N") and RQTIME.
 * The message key is RQSOURCE, RQBRANCH and RQREQUESTID, cut to 40 characters.
 * Return tpSUCCESS; apEMPTYFIELD when RQSOURCE, RQBRANCH, RQREQUESTID or RQTRANTYP is empty;
 * tpFAILURE when the send failed; apBADVALUE; the statuses of the first use. */
CREDITGATE_API int32_t apcsIssueLimitCr(void);
CREDITGATE_API int32_t apcsAmendLimitCr(void);
CREDITGATE_API int32_t apcsDeleteLimitCr(void);
CREDITGATE_API int32_t apcsActivateLimitCr(void);
CREDITGATE_API int32_t apcsGetFacilities(void);

/* Facility requests: issue and amend from their records (TRANTYPE "FACISS"/"FACAMD", RESPREQ,
 * DATE and TIME set) to the ISS queue of the record's BRANCH; the IBS issue and outstanding
 * requests ("FACISS"/"FACOUT", IBS client role) to the ISS or OUT queue of the routing branch.
 * Return as the credit requests, without apEMPTYFIELD. */
CREDITGATE_API int32_t apIssueFacility(void);
CREDITGATE_API int32_t apAmendFacility(void);
CREDITGATE_API int32_t apIssueIBSFacility(void);
CREDITGATE_API int32_t apOutstandIBSFacility(void);

/* Reads the next response and parses it into the credit response record.
 * Returns LIM_FACILITY_RESPONSE or LIM_OTHER_RESPONSE; tpNOMSG when none came within the wait;
 * tpFAILURE when the read failed, the message is not from the limit interface or its body is
 * refused by apbsParseLimitResp; apBADVALUE; the statuses of the first use. */
CREDITGATE_API int32_t apcsGetLimitResp(void);

/* IBS receiver: reads the next facility request of its queue type into buffer (LIM_MSG_SIZE
 * bytes, written whole); parse it with apParseFacIssReq or apParseFacAmdReq, confirm it with
 * apbsConfirmLimit. Returns tpSUCCESS, tpNOMSG, tpFAILURE, apBADVALUE (the interface stays
 * attached), the statuses of the first use, or tpBADPARAM for NULL. */
CREDITGATE_API int32_t apRcvFacility(char *buffer);

/* ---- Server operations ------------------------------------------------------------------------------------ */

/* Reads the next request of the server's queue type (TRANTYP) and parses it into the credit
 * request record; the program confirms it with apbsConfirmLimit once answered.
 * Returns tpSUCCESS; tpNOMSG when none came within the wait; tpFAILURE when the read failed, the
 * message is not from the limit interface or its body is refused by apbsParseLimitReq (it stays
 * unconfirmed: back it out, or move it aside); apBADVALUE; the statuses of the first use. */
CREDITGATE_API int32_t apsGetNextRequest(void);

/* Answer the request read last from the credit response record: a transaction response
 * (RSTRANTYP set from a CRISSUE, CRAMEND, CRDELETE or CRACTIV request) or a facility-query
 * response ("FACRESP" after a FACQUERY request), RSTIME stamped, the key RSSOURCE, RSBRANCH and
 * RSREQUESTID cut to 40 characters.
 * Return tpSUCCESS; tpFAILURE when the send failed; the status of the format; apBADVALUE; the
 * statuses of the first use. */
CREDITGATE_API int32_t apsPutTranResp(void);
CREDITGATE_API int32_t apsPutFacQueryResp(void);

#ifdef __cplusplus
}
#endif

#endif /* VXLINK_CREDITGATE_H */
