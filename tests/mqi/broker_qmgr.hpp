// A queue manager on the test broker for the broker backend's own tests, made through the backend
// with plain local queues of the names given; the test removes it.
#pragma once

#include "mqi/core/backend.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

namespace mqitest {

inline ::testing::AssertionResult make_broker_qmgr(vxlink::mqi::Backend& backend, const std::string& qm,
                                                   std::initializer_list<const char*> queues) {
  if (MQLONG rc = backend.create_qmgr(qm)) return ::testing::AssertionFailure() << "create: " << rc;
  std::unique_ptr<vxlink::mqi::Session> s;
  if (MQLONG rc = backend.connect(qm, s)) return ::testing::AssertionFailure() << "connect: " << rc;
  for (const char* name : queues) {
    vxlink::mqi::QueueDef def;
    def.name = name;
    if (MQLONG rc = s->define(def, false, false)) return ::testing::AssertionFailure() << "define " << name << ": " << rc;
  }
  if (MQLONG rc = s->disconnect()) return ::testing::AssertionFailure() << "disconnect: " << rc;
  return ::testing::AssertionSuccess();
}

}  // namespace mqitest
