// Any bytes as an initialization file: the tokenizer on each line, and the reader over the whole
// file. Neither may crash or hang, the tokenizer writes no more than its buffers (allocated at
// their exact sizes) and terminates both, and every text member of the transport record stays
// terminated within its width whatever the file says.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "courier.h"
#include "tests/fuzz/scratch.hpp"

namespace {

using vxlink::fuzz::terminated;

void tokenize_lines(std::string_view text) {
  auto token = std::make_unique<char[]>(TP_TOKEN_SIZE);
  auto value = std::make_unique<char[]>(TP_TOKEN_SIZE);
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string line(text.substr(0, std::min<std::size_t>(end + 1, TP_LINE_SIZE - 1)));
    std::memset(token.get(), 'x', TP_TOKEN_SIZE);
    std::memset(value.get(), 'x', TP_TOKEN_SIZE);
    const std::int32_t kind = ParseString(line.c_str(), token.get(), value.get());
    // A section fills the token, an item the token and the value.
    if ((kind == 2 || kind == 3) && strnlen(token.get(), TP_TOKEN_SIZE) == TP_TOKEN_SIZE) __builtin_trap();
    if (kind == 3 && strnlen(value.get(), TP_TOKEN_SIZE) == TP_TOKEN_SIZE) __builtin_trap();
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

bool record_terminated() {
  const auto& c = vxlink::courier::tpConn;
  if (!(terminated(c.settings.initFileName) && terminated(c.settings.initFileDir) && terminated(c.log.logFileName) &&
        terminated(c.log.logFileDir) && terminated(c.settings.registered) && terminated(c.settings.alerts) &&
        terminated(c.settings.alertQueueName) && terminated(c.settings.location) && terminated(c.settings.serverName) &&
        terminated(c.settings.serverId) && terminated(c.settings.monitorQueues) && terminated(c.settings.qmgrName) &&
        terminated(c.replyQueueName) && terminated(c.last.replyToQueue) && terminated(c.last.replyToQmgr)))
    return false;
  for (const auto& slot : c.InfoMQS.queues)
    if (!terminated(slot.name) || !terminated(slot.statsInterface)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tokenize_lines(bytes);

  vxlink::fuzz::write_scratch("tpinit_vx.dat", bytes);
  vxlink::fuzz::fresh_transport();
  vxlink::copy_bounded(vxlink::courier::tpConn.settings.initFileDir, vxlink::fuzz::scratch_dir());
  vxlink::copy_bounded(vxlink::courier::tpConn.settings.initFileName, "tpinit_vx.dat");
  const std::int32_t status = tpReadInit();
  if (status != tpSUCCESS && status != tpFAILURE && status != tpOPENFAIL) __builtin_trap();
  if (!record_terminated()) __builtin_trap();
  return 0;
}
