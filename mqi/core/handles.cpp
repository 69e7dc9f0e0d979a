/*
 * Keeps connections and objects in one process-wide table behind one mutex. A lookup hands out a
 * shared_ptr or a copy made under the lock, so a caller can go on using its result after another
 * thread removes the handle. An object remembers its connection's handle, which ties its lookup to
 * that connection and removes it along with it.
 */
#include "mqi/core/handles.hpp"

#include <map>
#include <unistd.h>

namespace vxlink::mqi {
namespace {

struct Table {
  std::mutex mutex;
  std::map<MQHCONN, std::shared_ptr<Connection>> connections;
  std::map<MQHOBJ, Object> objects;
  MQLONG next = 1;
};

Table& table() {
  static Table t;
  return t;
}

}  // namespace

Connection::~Connection() {
  // release() gives up the pointer without deleting it, so in a forked child the session is left
  // undestroyed.
  if (pid != getpid()) (void)session.release();
}

MQHCONN add_connection(std::unique_ptr<Session> session) {
  auto conn = std::make_shared<Connection>();
  conn->session = std::move(session);
  conn->pid = getpid();
  Table& t = table();
  std::lock_guard lock(t.mutex);
  MQHCONN h = t.next++;
  t.connections[h] = std::move(conn);
  return h;
}

std::shared_ptr<Connection> find_connection(MQHCONN hconn) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.connections.find(hconn);
  if (it == t.connections.end() || it->second->pid != getpid()) return nullptr;
  return it->second;
}

void remove_connection(MQHCONN hconn) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  t.connections.erase(hconn);
  std::erase_if(t.objects, [&](const auto& kv) { return kv.second.hconn == hconn; });
}

MQHOBJ add_object(const Object& object) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  // The counter is shared with connections: if the first connection gets 1, an object added next
  // gets 2.
  MQHOBJ h = t.next++;
  t.objects[h] = object;
  return h;
}

bool find_object(MQHCONN hconn, MQHOBJ hobj, Object& out) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(hobj);
  // An object of another connection is refused like an unknown handle, and out stays untouched.
  if (it == t.objects.end() || it->second.hconn != hconn) return false;
  out = it->second;
  return true;
}

void remove_object(MQHOBJ hobj) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  t.objects.erase(hobj);
}

}  // namespace vxlink::mqi
