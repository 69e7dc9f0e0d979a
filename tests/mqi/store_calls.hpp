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

// A persistent put under syncpoint and its commit; the reason of the first that failed.
inline MQLONG put_and_commit(MQHCONN h, MQHOBJ o, const std::string& body) {
  MQMD md = {MQMD_DEFAULT};
  MQPMO pmo = {MQPMO_DEFAULT};
  md.Persistence = MQPER_PERSISTENT;
  pmo.Options = MQPMO_SYNCPOINT;
  MQLONG cc, rc;
  MQPUT(h, o, &md, &pmo, static_cast<MQLONG>(body.size()), const_cast<char*>(body.data()), &cc, &rc);
  if (cc != MQCC_FAILED) MQCMIT(h, &cc, &rc);
  return rc;
}

// A get of a body of up to 256 bytes with the get options `options`.
inline MQLONG get_body(MQHCONN h, MQHOBJ o, std::string& body, MQLONG options, MQLONG wait_ms = 0) {
  MQMD md = {MQMD_DEFAULT};
  MQGMO gmo = {MQGMO_DEFAULT};
  gmo.Options = options;
  gmo.WaitInterval = wait_ms;
  char buf[256];
  MQLONG length = 0, cc, rc;
  MQGET(h, o, &md, &gmo, sizeof buf, buf, &length, &cc, &rc);
  body.assign(buf, cc == MQCC_FAILED ? 0 : static_cast<std::size_t>(length));
  return rc;
}

}  // namespace storetest
