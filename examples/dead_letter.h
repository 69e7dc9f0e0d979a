/* The dead-letter path of the example servers and receivers: the first message of a queue, which
 * the interface could not read (refused, or longer than its buffer), moved to a dead-letter queue
 * exactly as it was read (descriptor, header and body), through a connection of its own. The
 * message is read with a buffer of its own length, so that a message too long for the interface
 * moves whole. */
#ifndef VXLINK_EXAMPLES_DEAD_LETTER_H
#define VXLINK_EXAMPLES_DEAD_LETTER_H

#include <courier.h>
#include <mqi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The queue manager the transport connects to: QMGR of its initialization file, found as the
 * transport finds it. Returns 1 with the name in out (MQ_Q_MGR_NAME_LENGTH + 1 bytes). */
static inline int transport_queue_manager(char *out) {
  char name[TP_FILE_NAME_SIZE], dir[TP_PATH_SIZE], line[TP_LINE_SIZE], token[TP_TOKEN_SIZE], value[TP_TOKEN_SIZE];
  FILE *file = NULL;
  if (siGetFileEnv("TPINITFILENAME", name) != tpSUCCESS) snprintf(name, sizeof name, "tpinit_vx.dat");
  if (siGetPathEnv("TPINITFILEDIR", dir) != tpSUCCESS || siOpenFile(dir, name, SI_READ, &file) != tpSUCCESS) return 0;
  int found = 0;
  while (!found && siReadFile(line, file) == tpSUCCESS)
    found = ParseString(line, token, value) == 3 && strncmp(token, "QMGR", 4) == 0 && strlen(value) <= MQ_Q_MGR_NAME_LENGTH;
  siCloseFile(file);
  if (found) memcpy(out, value, strlen(value) + 1); /* its length was checked above */
  return found;
}

static inline void set_queue_name(MQCHAR *field, const char *name) {
  memset(field, 0, MQ_Q_NAME_LENGTH);
  memcpy(field, name, strlen(name) < MQ_Q_NAME_LENGTH ? strlen(name) : MQ_Q_NAME_LENGTH);
}

enum dead_letter_result {
  DEAD_LETTER_MOVED,   /* moved; *length holds its length, header included */
  DEAD_LETTER_NONE,    /* nothing to move: the queue is empty, or its first message was never
                        * refused (another reader took the refused one meanwhile) */
  DEAD_LETTER_FAILED   /* not moved; *reason holds why (the message stays where it was) */
};

/* Gets the first message of `hobj` under syncpoint into a buffer of its length, which it
 * allocates (*body, freed by the caller). Returns the reason of the get. */
static inline MQLONG get_whole(MQHCONN hconn, MQHOBJ hobj, MQMD *md, char **body, MQLONG *length) {
  static const MQMD defaults = {MQMD_DEFAULT};
  MQLONG size = 4096, cc = MQCC_OK, rc = MQRC_NONE;
  for (int attempt = 0; attempt < 3; ++attempt) {
    char *buffer = malloc((size_t)size);
    if (buffer == NULL) return MQRC_STORAGE_NOT_AVAILABLE;
    MQGMO gmo = {MQGMO_DEFAULT};
    gmo.Options = MQGMO_SYNCPOINT | MQGMO_FAIL_IF_QUIESCING;
    *md = defaults;
    MQGET(hconn, hobj, md, &gmo, size, buffer, length, &cc, &rc);
    if (cc != MQCC_FAILED) {
      *body = buffer;
      return rc;
    }
    free(buffer);
    if (rc != MQRC_TRUNCATED_MSG_FAILED || *length <= size) return rc;
    size = *length; /* its true length: read it again with a buffer that holds it */
  }
  return rc;
}

/* Opens `queue` on a connection of its own to the transport's queue manager, for input or
 * output as `options` says. Returns the reason; on success *hconn and *hobj are set. */
static inline MQLONG open_own(const char *queue, MQLONG options, MQHCONN *hconn, MQHOBJ *hobj) {
  char qmgr[MQ_Q_MGR_NAME_LENGTH + 1];
  if (!transport_queue_manager(qmgr) || strlen(queue) > MQ_Q_NAME_LENGTH) return MQRC_UNKNOWN_OBJECT_NAME;
  MQLONG cc = MQCC_OK, rc = MQRC_NONE, ignored = 0;
  MQOD od = {MQOD_DEFAULT};
  set_queue_name(od.ObjectName, queue);
  MQCONN(qmgr, hconn, &cc, &rc);
  if (cc != MQCC_FAILED) MQOPEN(*hconn, &od, options, hobj, &cc, &rc);
  if (cc == MQCC_FAILED && *hconn != MQHC_UNUSABLE_HCONN) MQDISC(hconn, &cc, &ignored);
  return cc == MQCC_FAILED ? rc : MQRC_NONE;
}

/* The length of the first message of `queue`, header included, browsed without taking it: -1
 * when there is none or it cannot be browsed. */
static inline long first_message_length(const char *queue) {
  MQHCONN hconn = MQHC_UNUSABLE_HCONN;
  MQHOBJ hobj = MQHO_UNUSABLE_HOBJ;
  if (open_own(queue, MQOO_BROWSE | MQOO_FAIL_IF_QUIESCING, &hconn, &hobj) != MQRC_NONE) return -1;
  MQMD md = {MQMD_DEFAULT};
  MQGMO gmo = {MQGMO_DEFAULT};
  gmo.Options = MQGMO_BROWSE_FIRST | MQGMO_FAIL_IF_QUIESCING;
  MQLONG cc = MQCC_OK, rc = MQRC_NONE, length = -1;
  char none[1];
  MQGET(hconn, hobj, &md, &gmo, 0, none, &length, &cc, &rc);
  const long found = cc != MQCC_FAILED || rc == MQRC_TRUNCATED_MSG_FAILED ? (long)length : -1;
  MQDISC(&hconn, &cc, &rc);
  return found;
}

/* Moves the first message of `queue` to `deadLetter` in one unit of work. Only a message whose
 * BackoutCount shows that it was refused before (a backout, or a get that failed on its size) is
 * moved. */
static inline enum dead_letter_result move_to_dead_letter(const char *queue, const char *deadLetter,
                                                          MQLONG *length, MQLONG *reason) {
  *length = 0;
  MQHCONN hconn = MQHC_UNUSABLE_HCONN;
  MQHOBJ from = MQHO_UNUSABLE_HOBJ, to = MQHO_UNUSABLE_HOBJ;
  MQLONG cc = MQCC_OK, rc = MQRC_NONE, ignored = 0;
  *reason = open_own(queue, MQOO_INPUT_SHARED | MQOO_FAIL_IF_QUIESCING, &hconn, &from);
  if (*reason != MQRC_NONE) return DEAD_LETTER_FAILED;
  MQOD toOd = {MQOD_DEFAULT};
  if (strlen(deadLetter) > MQ_Q_NAME_LENGTH) {
    cc = MQCC_FAILED;
    rc = MQRC_UNKNOWN_OBJECT_NAME;
  } else {
    set_queue_name(toOd.ObjectName, deadLetter);
    MQOPEN(hconn, &toOd, MQOO_OUTPUT | MQOO_FAIL_IF_QUIESCING, &to, &cc, &rc);
  }
  if (cc == MQCC_FAILED) {
    *reason = rc;
    MQDISC(&hconn, &cc, &ignored);
    return DEAD_LETTER_FAILED;
  }
  MQMD md;
  char *body = NULL;
  enum dead_letter_result result = DEAD_LETTER_MOVED;
  rc = get_whole(hconn, from, &md, &body, length);
  if (rc == MQRC_NO_MSG_AVAILABLE) {
    result = DEAD_LETTER_NONE;
  } else if (body != NULL && md.BackoutCount == 0) {
    MQBACK(hconn, &cc, &ignored);
    result = DEAD_LETTER_NONE;
  } else if (body != NULL) {
    /* The ids stay: a put with a message id keeps it. */
    MQPMO pmo = {MQPMO_DEFAULT};
    pmo.Options = MQPMO_SYNCPOINT | MQPMO_FAIL_IF_QUIESCING;
    MQPUT(hconn, to, &md, &pmo, *length, body, &cc, &rc);
    if (cc != MQCC_FAILED) MQCMIT(hconn, &cc, &rc);
    if (cc == MQCC_FAILED) {
      MQBACK(hconn, &cc, &ignored);
      result = DEAD_LETTER_FAILED;
    }
  } else {
    result = DEAD_LETTER_FAILED;
  }
  free(body);
  if (result == DEAD_LETTER_FAILED) *reason = rc;
  MQDISC(&hconn, &cc, &ignored);
  return result;
}

#endif
