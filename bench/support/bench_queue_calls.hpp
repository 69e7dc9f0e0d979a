// The MQI calls of the benchmarks' raw sides and queue-manager baselines: a connection that lives
// as long as its object, and open, put, get and commit, each returning its reason code.
#pragma once

#include <mqi.h>

#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace vxlink::bench {

// MQCONN to qmgr for the object's life; reason says how the connect went.
class QueueConnection {
 public:
  explicit QueueConnection(std::string_view qmgr) {
    const std::string name(qmgr);
    MQLONG cc;
    MQCONN(name.c_str(), &h_, &cc, &reason_);
  }
  ~QueueConnection() {
    MQLONG cc, rc;
    if (h_ != MQHC_UNUSABLE_HCONN) MQDISC(&h_, &cc, &rc);
  }
  QueueConnection(const QueueConnection&) = delete;
  QueueConnection& operator=(const QueueConnection&) = delete;

  MQHCONN handle() const { return h_; }
  MQLONG reason() const { return reason_; }

 private:
  MQHCONN h_ = MQHC_UNUSABLE_HCONN;
  MQLONG reason_ = MQRC_NONE;
};

// Opens queue with options; MQHO_UNUSABLE_HOBJ when it fails or the name does not fit.
inline MQHOBJ open_queue(MQHCONN h, std::string_view queue, MQLONG options) {
  MQOD od = {MQOD_DEFAULT};
  if (queue.size() >= sizeof od.ObjectName) return MQHO_UNUSABLE_HOBJ;
  std::memcpy(od.ObjectName, queue.data(), queue.size());
  MQHOBJ o = MQHO_UNUSABLE_HOBJ;
  MQLONG cc, rc;
  MQOPEN(h, &od, options, &o, &cc, &rc);
  return cc == MQCC_FAILED ? MQHO_UNUSABLE_HOBJ : o;
}

// Puts body with the persistence and put options given.
inline MQLONG put_message(MQHCONN h, MQHOBJ o, std::span<const char> body, MQLONG persistence, MQLONG options) {
  MQMD md = {MQMD_DEFAULT};
  MQPMO pmo = {MQPMO_DEFAULT};
  md.Persistence = persistence;
  pmo.Options = options;
  MQLONG cc, rc;
  MQPUT(h, o, &md, &pmo, static_cast<MQLONG>(body.size()), const_cast<char*>(body.data()), &cc, &rc);
  return rc;
}

// Gets the next message into buffer with the get options given, waiting wait_ms when they ask.
inline MQLONG get_message(MQHCONN h, MQHOBJ o, std::span<char> buffer, MQLONG options, MQLONG wait_ms = 0) {
  MQMD md = {MQMD_DEFAULT};
  MQGMO gmo = {MQGMO_DEFAULT};
  gmo.Options = options;
  gmo.WaitInterval = wait_ms;
  MQLONG length = 0, cc, rc;
  MQGET(h, o, &md, &gmo, static_cast<MQLONG>(buffer.size()), buffer.data(), &length, &cc, &rc);
  return rc;
}

inline MQLONG commit(MQHCONN h) {
  MQLONG cc, rc;
  MQCMIT(h, &cc, &rc);
  return rc;
}

}  // namespace vxlink::bench
