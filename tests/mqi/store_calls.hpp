// The two calls the store's fault tests and their worker process make over and over, through the
// public interface only.
#pragma once

#include <mqi.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace storetest {

// Opens the queue `name`; MQHO_UNUSABLE_HOBJ on failure, with the reason in `reason`.
inline MQHOBJ open_queue(MQHCONN h, const std::string& name, MQLONG options, MQLONG* reason = nullptr) {
  MQOD od = {MQOD_DEFAULT};
  std::memcpy(od.ObjectName, name.data(), std::min(name.size(), sizeof od.ObjectName));
  MQHOBJ o = MQHO_UNUSABLE_HOBJ;
  MQLONG cc, rc;
  MQOPEN(h, &od, options, &o, &cc, &rc);
  if (reason) *reason = rc;
  return cc == MQCC_FAILED ? MQHO_UNUSABLE_HOBJ : o;
}

// A persistent put under syncpoint; its reason.
inline MQLONG put_in_unit(MQHCONN h, MQHOBJ o, const std::string& body, MQLONG priority = MQPRI_PRIORITY_AS_Q_DEF) {
  MQMD md = {MQMD_DEFAULT};
  MQPMO pmo = {MQPMO_DEFAULT};
  md.Persistence = MQPER_PERSISTENT;
  md.Priority = priority;
  pmo.Options = MQPMO_SYNCPOINT;
  MQLONG cc, rc;
  MQPUT(h, o, &md, &pmo, static_cast<MQLONG>(body.size()), const_cast<char*>(body.data()), &cc, &rc);
  return rc;
}

// A persistent put under syncpoint and its commit; the reason of the first that failed.
inline MQLONG put_and_commit(MQHCONN h, MQHOBJ o, const std::string& body, MQLONG priority = MQPRI_PRIORITY_AS_Q_DEF) {
  MQLONG rc = put_in_unit(h, o, body, priority);
  if (rc != MQRC_NONE) return rc;
  MQLONG cc;
  MQCMIT(h, &cc, &rc);
  return rc;
}

// A get of a body of up to `capacity` bytes with the get options `options`; `got` receives its
// descriptor.
inline MQLONG get_body(MQHCONN h, MQHOBJ o, std::string& body, MQLONG options, MQLONG wait_ms = 0, MQMD* got = nullptr,
                       std::size_t capacity = 256) {
  MQMD md = {MQMD_DEFAULT};
  MQGMO gmo = {MQGMO_DEFAULT};
  gmo.Options = options;
  gmo.WaitInterval = wait_ms;
  std::string buf(capacity, '\0');
  MQLONG length = 0, cc, rc;
  MQGET(h, o, &md, &gmo, static_cast<MQLONG>(buf.size()), buf.data(), &length, &cc, &rc);
  body.assign(buf.data(), cc == MQCC_FAILED ? 0 : static_cast<std::size_t>(length));
  if (got) *got = md;
  return rc;
}

}  // namespace storetest
