// The process's connection and object handles. Handles are small positive integers from one
// counter, so a connection handle passed as an object handle (or the reverse) is refused too.
// A connection belongs to the process that made it: after fork() the child gets 2018 on it.
#pragma once

#include "mqi/core/backend.hpp"

#include <memory>
#include <mutex>
#include <sys/types.h>

namespace vxlink::mqi {

struct Connection {
  std::unique_ptr<Session> session;
  pid_t pid = 0;
  std::mutex busy;  // held for the length of a call: a second thread gets 2219
  // A child of fork() leaves its parent's session alone: closing the parent's database
  // connection from the child could disturb the parent's locks and files.
  ~Connection();
};

struct Object {
  MQHCONN hconn = 0;
  std::int64_t queue = 0;  // the backend's reference
  MQLONG options = 0;      // open options
};

MQHCONN add_connection(std::unique_ptr<Session> session);
// The connection of a handle of this process, or nullptr (2018).
std::shared_ptr<Connection> find_connection(MQHCONN hconn);
// Removes the connection and the objects opened on it.
void remove_connection(MQHCONN hconn);

MQHOBJ add_object(const Object& object);
// The object of a handle opened on `hconn`, or false (2019).
bool find_object(MQHCONN hconn, MQHOBJ hobj, Object& out);
void remove_object(MQHOBJ hobj);

}  // namespace vxlink::mqi
