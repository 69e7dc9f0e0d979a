// Each test runs in a fresh temporary directory that is also the working directory and the
// directory of the initialization and log files; the connection record is exited and cleared
// afterwards, so tests do not see each other's state even when they share a process.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "courier/conn_record.hpp"
#include "courier.h"
#include "tests/support/queue_manager.hpp"
#include "tests/support/scratch_test.hpp"
#include "tests/support/stdout_capture.hpp"

namespace courier_test {

namespace fs = std::filesystem;

using vxlink::testing::log_entry;
using vxlink::testing::read_file;
using vxlink::testing::write_file;

// The section that connects to the test's queue manager QM1.
inline constexpr char kQueueManager[] = "[LOCAL_QUEUES]\nQMGR=qm1\n";

class CourierTest : public vxlink::testing::ScratchTest<> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(make_scratch("courier-test"));
    scratch().enter();
    scratch().point_transport_here();
    ASSERT_TRUE(vxlink::testing::make_queue_manager(store(), "QM1",
                                                    "DEFINE QLOCAL(FX_IN)\nDEFINE QLOCAL(FX_OUT)\nDEFINE QLOCAL(OTHER)\n"
                                                    "DEFINE QLOCAL(MON_ALERT_QUE)\n"));
  }

  void TearDown() override {
    tpExitConn();
    vxlink::courier::tpConn = vxlink::courier::ConnRecord{};
    ScratchTest::TearDown();
  }

  // Writes the default initialization file.
  void write_init(std::string_view content) const { write_file(dir() / "tpinit_vx.dat", content); }
  void copy_init(const char* sample) const {
    fs::copy_file(fs::path(COURIER_TEST_DATA) / sample, dir() / "tpinit_vx.dat");
  }

  // Time stamps, the temporary directory and the date in the daily file name made constant.
  std::string normalised(std::string text) const {
    static const std::regex time(
        "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] "
        "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]");
    static const std::regex daily("VX[0-9]{8}\\.log");
    text = std::regex_replace(text, time, "Www Mmm dd hh:mm:ss");
    text = std::regex_replace(text, daily, "VXmmddyyyy.log");
    for (std::size_t at; (at = text.find(dir().string() + "/")) != std::string::npos;)
      text.replace(at, dir().string().size() + 1, "<DIR>/");
    return text;
  }
};

}  // namespace courier_test
