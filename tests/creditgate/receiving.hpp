// Tests that read messages as a limit server or client does: another process (limit_put) puts a
// message with the header of the test's choice, and the test process reads it through the
// library, so that the header it parses against is the one of a real received message.
#pragma once

#include <string>
#include <string_view>

#include "tests/creditgate/fixture.hpp"
#include "tests/support/process.hpp"

namespace creditgate_test {

// The transport settings of the reading side: the request queues are declared, so they open for
// input.
inline constexpr char kServerInit[] =
    "[LOGGING]\nLOGLEVEL=2\n[LOCAL_QUEUES]\nQMGR=QM1\nQUEUE=LIM_001_ISS_QUE\nQUEUE=LIM_001_AMD_QUE\n"
    "QUEUE=LIM_001_INQ_QUE\n";

// The printable column of a hex dump, joined: the message as text, '.' for other bytes.
inline std::string dumped_text(const std::string& dump) {
  std::string text;
  for (std::size_t at = dump.find("  |"); at != std::string::npos; at = dump.find("  |", at + 1)) {
    const std::size_t end = dump.find("|\n", at + 3);
    text += dump.substr(at + 3, end - at - 3);
  }
  return text;
}

// The messages of a queue as text (header bytes included), taken off the queue.
inline std::string take_messages(const fs::path& store, const std::string& queue) {
  return dumped_text(vxlink::testing::mqadmin(store, {"get", "--hex", "QM1", queue}).out);
}

// The current depth of a queue, as mqadmin shows it.
inline std::string depth(const fs::path& store, const std::string& queue) {
  const auto shown = vxlink::testing::mqadmin(store, {"run", "QM1"}, "DISPLAY QLOCAL(" + queue + ") CURDEPTH\n");
  const std::size_t at = shown.out.find("CURDEPTH(");
  return at == std::string::npos ? shown.out : shown.out.substr(at + 9, shown.out.find(')', at) - at - 9);
}

class ReceivingTest : public LimitQueueTest {
 protected:
  void SetUp() override {
    LimitQueueTest::SetUp();
    write("tpinit_vx.dat", kServerInit);
    fs::create_directories(dir() / "putter");
    write_file(dir() / "putter" / "tpinit_vx.dat", "[LOGGING]\nLOGLEVEL=0\n[LOCAL_QUEUES]\nQMGR=QM1\n");
  }

  // Puts body on queue from another process; reply names the reply-to queue (none when empty).
  void put(std::string_view queue, std::string_view body, std::string_view interface = "LIMIT",
           std::string_view format = "XML", std::string_view reply = {}) const {
    const fs::path file = dir() / "putter" / "body";
    write_file(file, body);
    const std::string putter = (dir() / "putter").string() + "/";
    std::vector<std::string> argv{LIMIT_PUT, std::string(queue), std::string(interface), std::string(format), file.string()};
    if (!reply.empty()) argv.emplace_back(reply);
    const auto result = vxlink::testing::run(
        {argv, {"TPINITFILEDIR=" + putter, "TPLOGFILEDIR=" + putter, "MQI_STORE_DIR=" + store().string()}, putter, {}});
    ASSERT_EQ(result.exitCode, 0) << result.out;
  }
};

}  // namespace creditgate_test
