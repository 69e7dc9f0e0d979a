// The exported MQI calls: argument checks, then the connection's backend session.
#include "mqi/api/guard.hpp"
#include "mqi/core/names.hpp"
#include "mqi/core/registry.hpp"

#include "common/bounded.hpp"

#include <cstddef>

using namespace vxlink;
using namespace vxlink::mqi;

namespace {

constexpr MQLONG kOpenInputs = MQOO_INPUT_AS_Q_DEF | MQOO_INPUT_SHARED | MQOO_INPUT_EXCLUSIVE;
constexpr MQLONG kOpenKnown = kOpenInputs | MQOO_BROWSE | MQOO_OUTPUT | MQOO_INQUIRE |
                              MQOO_FAIL_IF_QUIESCING;
// Context options are accepted and have no effect.
constexpr MQLONG kPutKnown = MQPMO_SYNCPOINT | MQPMO_NO_SYNCPOINT | MQPMO_NEW_MSG_ID |
                             MQPMO_FAIL_IF_QUIESCING | MQPMO_DEFAULT_CONTEXT | MQPMO_NO_CONTEXT;
// Conversion is accepted: messages are handed over as they were put.
constexpr MQLONG kGetKnown = MQGMO_WAIT | MQGMO_SYNCPOINT | MQGMO_NO_SYNCPOINT |
                             MQGMO_BROWSE_FIRST | MQGMO_BROWSE_NEXT | MQGMO_ACCEPT_TRUNCATED_MSG |
                             MQGMO_SYNCPOINT_IF_PERSISTENT | MQGMO_FAIL_IF_QUIESCING | MQGMO_CONVERT;

// The cast makes the count work on the plain bit pattern, whatever the sign. A result above 1
// means that options excluding each other were combined.
int bits(MQLONG value) { return __builtin_popcount(static_cast<unsigned>(value)); }

// Checks run from the descriptor to the options to the names, and the first failure decides the
// reason. None of them needs the connection, so a bad argument is reported even when hconn is
// invalid too.
MQLONG open_queue(MQHCONN hconn, MQOD* od, MQLONG options, MQHOBJ* hobj) {
  if (!od || !struc_is(od->StrucId, "OD  ", od->Version)) return MQRC_OD_ERROR;
  if (!hobj) return MQRC_HOBJ_ERROR;
  if (od->ObjectType != MQOT_Q) return MQRC_OBJECT_TYPE_ERROR;
  // Refuses unknown bits, more than one input mode, and a request without any use of the queue:
  // MQOO_FAIL_IF_QUIESCING alone is an error, and so is MQOO_INPUT_SHARED together with
  // MQOO_INPUT_EXCLUSIVE.
  if ((options & ~kOpenKnown) || bits(options & kOpenInputs) > 1 ||
      !(options & (kOpenInputs | MQOO_BROWSE | MQOO_OUTPUT | MQOO_INQUIRE)))
    return MQRC_OPTIONS_ERROR;
  std::string_view name = name_in_field(od->ObjectName);
  if (!valid_queue_name(name)) return MQRC_OBJECT_NAME_ERROR;
  std::string_view dynamic = name_in_field(od->DynamicQName);
  // MQOO_INPUT_AS_Q_DEF reaches the session as shared input; 0 means that the queue is not opened
  // for input.
  MQLONG input = (options & MQOO_INPUT_EXCLUSIVE) ? MQOO_INPUT_EXCLUSIVE
                 : (options & kOpenInputs)        ? MQOO_INPUT_SHARED
                                                  : 0;
  return on_connection(hconn, [&](Connection& conn) {
    OpenedQueue opened;
    MQLONG rc = conn.session->open(name, dynamic, input, options & MQOO_OUTPUT,
                                   options & MQOO_BROWSE, opened);
    if (rc != MQRC_NONE) return rc;
    // The descriptor gives back the name of the queue that was really opened, which matters when
    // the session made a dynamic one. The field is zeroed first so that no tail of the requested
    // name stays; a name as long as the field leaves no terminator.
    std::memset(od->ObjectName, 0, sizeof od->ObjectName);
    std::memcpy(od->ObjectName, opened.name.data(), std::min(opened.name.size(), sizeof od->ObjectName));
    *hobj = add_object(Object{hconn, opened.id, options});
    // The handle keeps the open options, because put_message and get_message check them on each
    // call.
    return MQRC_NONE;
  });
}

MQLONG put_message(MQHCONN hconn, MQHOBJ hobj, MQMD* md, MQPMO* pmo, MQLONG length,
                   const void* buffer) {
  if (!md || !struc_is(md->StrucId, "MD  ", md->Version)) return MQRC_MD_ERROR;
  if (!pmo || !struc_is(pmo->StrucId, "PMO ", pmo->Version)) return MQRC_PMO_ERROR;
  if ((pmo->Options & ~kPutKnown) ||
      ((pmo->Options & MQPMO_SYNCPOINT) && (pmo->Options & MQPMO_NO_SYNCPOINT)))
    return MQRC_OPTIONS_ERROR;
  if (length < 0) return MQRC_BUFFER_LENGTH_ERROR;
  if (!buffer && length > 0) return MQRC_BUFFER_ERROR;
  // The three persistence values are the consecutive numbers 0 to 2, so a range check covers them.
  if (md->Persistence < MQPER_NOT_PERSISTENT || md->Persistence > MQPER_PERSISTENCE_AS_Q_DEF)
    return MQRC_PERSISTENCE_ERROR;
  if (md->Priority < MQPRI_PRIORITY_AS_Q_DEF) return MQRC_PRIORITY_ERROR;
  return on_connection(hconn, [&](Connection& conn) {
    Object obj;
    if (!find_object(hconn, hobj, obj)) return MQRC_HOBJ_ERROR;
    if (!(obj.options & MQOO_OUTPUT)) return MQRC_NOT_OPEN_FOR_OUTPUT;
    // A priority above 9 does not stop the put. Asked for 12, the session sees 9, the caller's
    // descriptor gets 12 back afterwards, and a put that worked returns
    // MQRC_PRIORITY_EXCEEDS_MAXIMUM. That reason therefore means the message was put; a failed put
    // returns its own reason instead.
    MQLONG asked = md->Priority;
    if (asked > 9) md->Priority = 9;
    MQLONG rc = conn.session->put(obj.queue, *md, pmo->Options & MQPMO_SYNCPOINT,
                                  pmo->Options & MQPMO_NEW_MSG_ID,
                                  {static_cast<const std::byte*>(buffer), static_cast<std::size_t>(length)});
    if (asked > 9) md->Priority = asked;
    if (rc == MQRC_NONE && asked > 9) return MQRC_PRIORITY_EXCEEDS_MAXIMUM;
    return rc;
  });
}

MQLONG get_message(MQHCONN hconn, MQHOBJ hobj, MQMD* md, MQGMO* gmo, MQLONG length, void* buffer,
                   MQLONG* data_length) {
  if (!md || !struc_is(md->StrucId, "MD  ", md->Version)) return MQRC_MD_ERROR;
  if (!gmo || !struc_is(gmo->StrucId, "GMO ", gmo->Version)) return MQRC_GMO_ERROR;
  MQLONG o = gmo->Options;
  bool browse = o & (MQGMO_BROWSE_FIRST | MQGMO_BROWSE_NEXT);
  // At most one syncpoint option and one browse option may be set. Browsing removes nothing from
  // the queue, so it cannot be joined with a unit of work, but MQGMO_NO_SYNCPOINT beside it is
  // accepted.
  if ((o & ~kGetKnown) || bits(o & (MQGMO_SYNCPOINT | MQGMO_NO_SYNCPOINT | MQGMO_SYNCPOINT_IF_PERSISTENT)) > 1 ||
      bits(o & (MQGMO_BROWSE_FIRST | MQGMO_BROWSE_NEXT)) > 1 ||
      (browse && (o & (MQGMO_SYNCPOINT | MQGMO_SYNCPOINT_IF_PERSISTENT))))
    return MQRC_OPTIONS_ERROR;
  // MQWI_UNLIMITED is -1, so it is the only negative interval accepted. Without MQGMO_WAIT the
  // interval is neither checked nor used, and wait_ms becomes 0.
  if ((o & MQGMO_WAIT) && gmo->WaitInterval < MQWI_UNLIMITED) return MQRC_WAIT_INTERVAL_ERROR;
  if (length < 0) return MQRC_BUFFER_LENGTH_ERROR;
  if (!buffer && length > 0) return MQRC_BUFFER_ERROR;
  if (!data_length) return MQRC_DATA_LENGTH_ERROR;
  GetRequest req;
  // The raw options go along because MQGMO_SYNCPOINT_IF_PERSISTENT has no flag of its own below:
  // syncpoint stays false for it, and the session can see it only here.
  req.options = o;
  req.wait_ms = (o & MQGMO_WAIT) ? gmo->WaitInterval : 0;
  req.syncpoint = o & MQGMO_SYNCPOINT;
  req.browse_first = o & MQGMO_BROWSE_FIRST;
  req.browse_next = o & MQGMO_BROWSE_NEXT;
  req.accept_truncated = o & MQGMO_ACCEPT_TRUNCATED_MSG;
  // The connection stays held while the session waits for a message, so any other call on it,
  // MQDISC included, returns MQRC_CALL_IN_PROGRESS until the get ends.
  return on_connection(hconn, [&](Connection& conn) {
    Object obj;
    if (!find_object(hconn, hobj, obj)) return MQRC_HOBJ_ERROR;
    // The right needed follows from this call, not from the open alone: a queue opened only for
    // browsing refuses a destructive get, and one opened only for input refuses a browse.
    if (browse && !(obj.options & MQOO_BROWSE)) return MQRC_NOT_OPEN_FOR_BROWSE;
    if (!browse && !(obj.options & kOpenInputs)) return MQRC_NOT_OPEN_FOR_INPUT;
    return conn.session->get(obj.queue, *md, req,
                             {static_cast<std::byte*>(buffer), static_cast<std::size_t>(length)},
                             *data_length);
  });
}

}  // namespace

extern "C" {

// The handle is made unusable before anything can fail, so a failed connect never leaves an old
// value in it.
MQI_API void MQCONN(const MQCHAR* name, MQHCONN* hconn, MQLONG* cc, MQLONG* rc) {
  guarded(cc, rc, [&] {
    if (!hconn) return MQRC_HCONN_ERROR;
    *hconn = MQHC_UNUSABLE_HCONN;
    // Blank padding is dropped before the name is checked: "QM1   " becomes "QM1", and a name of
    // blanks alone becomes empty.
    std::string_view qmgr = bounded_view(name, kMaxNameLength + 1);
    while (!qmgr.empty() && qmgr.back() == ' ') qmgr.remove_suffix(1);
    if (!valid_qmgr_name(qmgr)) return MQRC_Q_MGR_NAME_ERROR;
    Backend* backend = configured_backend();
    if (!backend) return MQRC_Q_MGR_NOT_AVAILABLE;
    // The session belongs to this local until add_connection takes it over, so a failed connect
    // registers no handle.
    std::unique_ptr<Session> session;
    MQLONG reason = backend->connect(qmgr, session);
    if (reason != MQRC_NONE) return reason;
    *hconn = add_connection(std::move(session));
    return MQRC_NONE;
  });
}

MQI_API void MQDISC(MQHCONN* hconn, MQLONG* cc, MQLONG* rc) {
  guarded(cc, rc, [&] {
    if (!hconn) return MQRC_HCONN_ERROR;
    MQLONG reason = on_connection(*hconn, [](Connection& conn) { return conn.session->disconnect(); });
    // These two reasons come from on_connection when the session was not reached, and the handle
    // stays usable. After any other reason, even a failed disconnect, the connection is removed
    // and the handle is spent.
    if (reason == MQRC_HCONN_ERROR || reason == MQRC_CALL_IN_PROGRESS) return reason;
    remove_connection(*hconn);
    *hconn = MQHC_UNUSABLE_HCONN;
    return reason;
  });
}

MQI_API void MQOPEN(MQHCONN hconn, MQOD* od, MQLONG options, MQHOBJ* hobj, MQLONG* cc, MQLONG* rc) {
  guarded(cc, rc, [&] { return open_queue(hconn, od, options, hobj); });
}

MQI_API void MQCLOSE(MQHCONN hconn, MQHOBJ* hobj, MQLONG options, MQLONG* cc, MQLONG* rc) {
  guarded(cc, rc, [&] {
    if (!hobj) return MQRC_HOBJ_ERROR;
    return on_connection(hconn, [&](Connection& conn) {
      Object obj;
      // The handle is looked up before the options are judged, so a bad handle with bad options
      // reports MQRC_HOBJ_ERROR.
      if (!find_object(hconn, *hobj, obj)) return MQRC_HOBJ_ERROR;
      if (options != MQCO_NONE) return MQRC_OPTIONS_ERROR;
      MQLONG reason = conn.session->close(obj.queue);
      // After a failed close the object stays registered and the caller's handle stays valid, so
      // the close can be repeated.
      if (reason == MQRC_NONE) {
        remove_object(*hobj);
        *hobj = MQHO_UNUSABLE_HOBJ;
      }
      return reason;
    });
  });
}

MQI_API void MQPUT(MQHCONN hconn, MQHOBJ hobj, MQMD* md, MQPMO* pmo, MQLONG length, const void* buffer,
                   MQLONG* cc, MQLONG* rc) {
  guarded(cc, rc, [&] { return put_message(hconn, hobj, md, pmo, length, buffer); });
}

MQI_API void MQGET(MQHCONN hconn, MQHOBJ hobj, MQMD* md, MQGMO* gmo, MQLONG length, void* buffer,
                   MQLONG* data_length, MQLONG* cc, MQLONG* rc) {
  guarded(cc, rc, [&] { return get_message(hconn, hobj, md, gmo, length, buffer, data_length); });
}

MQI_API void MQCMIT(MQHCONN hconn, MQLONG* cc, MQLONG* rc) {
  // Commit and backout take no queue handle: the unit of work belongs to the connection's session
  // and spans all its queues.
  guarded(cc, rc, [&] {
    return on_connection(hconn, [](Connection& conn) { return conn.session->commit(); });
  });
}

MQI_API void MQBACK(MQHCONN hconn, MQLONG* cc, MQLONG* rc) {
  guarded(cc, rc, [&] {
    return on_connection(hconn, [](Connection& conn) { return conn.session->backout(); });
  });
}

}  // extern "C"
