// A second connection of the test itself to queue manager QM1, to put and get around the library.
#pragma once

#include <cstring>
#include <string>

#include "courier.h"
#include "courier/mq_call.hpp"
#include "mqi.h"

namespace courier_test {

class RawQueue {
 public:
  RawQueue(const char* queue, MQLONG options) {
    MQCONN("QM1", &hconn_, &cc_, &rc_);
    MQOD od = {MQOD_DEFAULT};
    vxlink::courier::set_mq_text(od.ObjectName, queue);
    MQOPEN(hconn_, &od, options, &hobj_, &cc_, &rc_);
  }
  ~RawQueue() { MQDISC(&hconn_, &cc_, &rc_); }

  // The next message without syncpoint; reason 2033 when there is none.
  MQLONG get(MQMD& md, std::string& data) {
    char buffer[TP_MAX_MSG_SIZE];
    MQGMO gmo = {MQGMO_DEFAULT};
    gmo.Options = MQGMO_NO_SYNCPOINT;
    MQLONG length = 0;
    MQGET(hconn_, hobj_, &md, &gmo, sizeof buffer, buffer, &length, &cc_, &rc_);
    data.assign(buffer, cc_ == MQCC_OK ? static_cast<std::size_t>(length) : 0);
    return rc_;
  }
  // Puts data outside syncpoint; returns the reason.
  MQLONG put(const std::string& data, MQLONG persistence, const char* replyTo = "") {
    MQMD md = {MQMD_DEFAULT};
    md.Persistence = persistence;
    vxlink::courier::set_mq_text(md.ReplyToQ, replyTo);
    vxlink::courier::set_mq_text(md.ReplyToQMgr, "QM1");
    MQPMO pmo = {MQPMO_DEFAULT};
    pmo.Options = MQPMO_NO_SYNCPOINT;
    MQPUT(hconn_, hobj_, &md, &pmo, static_cast<MQLONG>(data.size()), data.data(), &cc_, &rc_);
    return rc_;
  }

 private:
  MQHCONN hconn_ = 0;
  MQHOBJ hobj_ = 0;
  MQLONG cc_ = 0, rc_ = 0;
};

}  // namespace courier_test
