// The message-queue calls for the fuzz targets of the interface libraries: no queue manager is
// ever there (2059), so the parsers and readers are fuzzed without a store or a broker.
#include "mqi.h"

namespace {
// Sets the completion and reason codes as a pair, so a caller that tests either one sees the
// failure. Each pointer is checked on its own, and a caller may pass null for one or both.
void refuse(MQLONG* cc, MQLONG* rc) {
  if (cc) *cc = MQCC_FAILED;
  if (rc) *rc = MQRC_Q_MGR_NOT_AVAILABLE;
}
}  // namespace

extern "C" {
const char* mqReasonText(MQLONG) { return "queue manager not available"; }
// Gives an empty string and returns 0. The terminator needs one byte, so a null buffer or a length
// of 0 or less is left untouched.
MQLONG mqStoreDirectory(const MQCHAR*, MQLONG BufferLength, MQCHAR* Buffer) {
  if (Buffer && BufferLength > 0) Buffer[0] = '\0';
  return 0;
}
void MQCONN(const MQCHAR*, MQHCONN* h, MQLONG* cc, MQLONG* rc) {
  // The handle gets a defined value even though the call fails, so a caller that passes it on to a
  // later call does not read an uninitialized variable.
  if (h) *h = MQHC_UNUSABLE_HCONN;
  refuse(cc, rc);
}
void MQDISC(MQHCONN*, MQLONG* cc, MQLONG* rc) { refuse(cc, rc); }
void MQOPEN(MQHCONN, MQOD*, MQLONG, MQHOBJ*, MQLONG* cc, MQLONG* rc) { refuse(cc, rc); }
void MQCLOSE(MQHCONN, MQHOBJ*, MQLONG, MQLONG* cc, MQLONG* rc) { refuse(cc, rc); }
void MQPUT(MQHCONN, MQHOBJ, MQMD*, MQPMO*, MQLONG, const void*, MQLONG* cc, MQLONG* rc) { refuse(cc, rc); }
// Buffer and data length stay as the caller had them; only the two codes tell that nothing
// arrived. The same goes for the handles and values of the open, bag and inquire calls.
void MQGET(MQHCONN, MQHOBJ, MQMD*, MQGMO*, MQLONG, void*, MQLONG*, MQLONG* cc, MQLONG* rc) { refuse(cc, rc); }
void MQCMIT(MQHCONN, MQLONG* cc, MQLONG* rc) { refuse(cc, rc); }
void MQBACK(MQHCONN, MQLONG* cc, MQLONG* rc) { refuse(cc, rc); }
void mqCreateBag(MQLONG, MQHBAG*, MQLONG* cc, MQLONG* rc) { refuse(cc, rc); }
void mqDeleteBag(MQHBAG*, MQLONG* cc, MQLONG* rc) { refuse(cc, rc); }
void mqAddString(MQHBAG, MQLONG, MQLONG, const MQCHAR*, MQLONG* cc, MQLONG* rc) { refuse(cc, rc); }
void mqAddInteger(MQHBAG, MQLONG, MQLONG, MQLONG* cc, MQLONG* rc) { refuse(cc, rc); }
void mqAddInquiry(MQHBAG, MQLONG, MQLONG* cc, MQLONG* rc) { refuse(cc, rc); }
void mqExecute(MQHCONN, MQLONG, MQHBAG, MQHBAG, MQHBAG, MQHOBJ, MQHOBJ, MQLONG* cc, MQLONG* rc) { refuse(cc, rc); }
void mqCountItems(MQHBAG, MQLONG, MQLONG*, MQLONG* cc, MQLONG* rc) { refuse(cc, rc); }
void mqInquireBag(MQHBAG, MQLONG, MQLONG, MQHBAG*, MQLONG* cc, MQLONG* rc) { refuse(cc, rc); }
void mqInquireString(MQHBAG, MQLONG, MQLONG, MQLONG, MQCHAR*, MQLONG*, MQLONG*, MQLONG* cc, MQLONG* rc) {
  refuse(cc, rc);
}
void mqInquireInteger(MQHBAG, MQLONG, MQLONG, MQLONG*, MQLONG* cc, MQLONG* rc) { refuse(cc, rc); }
}
