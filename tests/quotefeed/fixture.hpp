// Each test runs in a fresh temporary directory that is the working directory and the directory of
// the initialization and log files, with the sample FX files and a queue manager QM1 of its own.
// The interface and the transport are detached and cleared afterwards.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "fieldmap.h"
#include "tests/support/queue_manager.hpp"
#include "quotefeed.h"
#include "tests/support/scratch_test.hpp"
#include "quotefeed/state.hpp"

namespace quotefeed_test {

namespace fs = std::filesystem;

using vxlink::testing::log_entry;
using vxlink::testing::read_file;
using vxlink::testing::write_file;

class QuotefeedTest : public vxlink::testing::ScratchTest<> {
 public:
  // Fills the record with valid values.
  static void fill_record(const char* ccy = "USD", const char* date = "20240315",
                          const char* rate = "0000000001.08250000", const char* flag = "N") {
    ASSERT_EQ(apSetFXData(AP_FX_CURRCODE, ccy), tpSUCCESS);
    ASSERT_EQ(apSetFXData(AP_FX_RATEDATE, date), tpSUCCESS);
    ASSERT_EQ(apSetFXData(AP_FX_SPOTRATE, rate), tpSUCCESS);
    ASSERT_EQ(apSetFXData(AP_FX_INCURRFLAG, flag), tpSUCCESS);
  }

  static std::string field(int32_t number) {
    char value[AP_FX_FIELD_SIZE];
    apGetFXData(number, value);
    return value;
  }

 protected:
  void SetUp() override {
    ASSERT_TRUE(make_scratch("quotefeed-test"));
    scratch().enter();
    scratch().point_transport_here("/");
    ASSERT_TRUE(vxlink::testing::make_queue_manager(
        store(), "QM1",
        "DEFINE QLOCAL(ZRH_FDF_PRIM_QUE)\nDEFINE QLOCAL(ZRH_FDF_QUE)\n"
        "DEFINE QLOCAL(ZR_FDF_QUE)\nDEFINE QLOCAL(LDN_FDF_QUE)\nDEFINE QLOCAL(LDN_FDF_PRIM_QUE)\n"));
    write_file(dir() / "tpinit_vx.dat",
               "[LOCAL_QUEUES]\nQMGR=QM1\nQUEUE=ZRH_FDF_QUE\n"
               "[LOGGING]\nLOGLEVEL=2\n");
    fs::create_directory(dir() / "sender");
    write_file(dir() / "sender" / "tpinit_vx.dat", "[LOCAL_QUEUES]\nQMGR=QM1\n[LOGGING]\nLOGLEVEL=2\n");
    for (const char* sample : {"apFXRate_desc.dat", "apinit_fxrate.dat"}) {
      fs::copy_file(fs::path(QUOTEFEED_SAMPLES) / sample, dir() / sample);
      fs::copy_file(fs::path(QUOTEFEED_SAMPLES) / sample, dir() / "sender" / sample);
    }
  }

  void TearDown() override {
    apExitFXRate(2);
    tpExitConn();
    dmExit();
    vxlink::quotefeed::fxState = {};
    ScratchTest::TearDown();
  }

  // CURDEPTH of a queue, as the admin tool reports it; -1 when it cannot be read.
  int depth(const std::string& queue) const {
    const auto shown = vxlink::testing::mqadmin(store(), {"run", "QM1"}, "DISPLAY QLOCAL(" + queue + ") CURDEPTH\n");
    std::smatch m;
    if (!std::regex_search(shown.out, m, std::regex("CURDEPTH\\(([0-9]+)\\)"))) return -1;
    return std::stoi(m[1]);
  }

  // Runs `send` in a child process working in the directory "sender", whose transport lists no local
  // queue, so that every rate queue opens for output there. Returns the child's exit code, which
  // is send's result unless a failed put ended the child first. Call it before this process connects:
  // the child must not share a connection.
  int send_from_child(const std::function<int()>& send) const {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      const std::string sender = (dir() / "sender").string() + "/";
      setenv("TPINITFILEDIR", sender.c_str(), 1);
      setenv("TPLOGFILEDIR", sender.c_str(), 1);
      const int code = chdir(sender.c_str()) == 0 ? send() : 99;
      std::fflush(nullptr);
      _exit(code);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

}  // namespace quotefeed_test
