// One process using both interface libraries through their shared libraries, as an application
// does: they share the process's one transport connection, and one detaching leaves it, with what
// it carries, to the other.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "courier.h"
#include "creditgate.h"
#include "tests/support/process.hpp"
#include "tests/support/queue_manager.hpp"
#include "quotefeed.h"
#include "tests/support/scratch_test.hpp"

namespace {

namespace fs = std::filesystem;
using vxlink::testing::write_file;

class SharedConnection : public vxlink::testing::ScratchTest<> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(make_scratch("shared-connection-test"));
    scratch().enter();
    scratch().point_transport_here("/");
    ASSERT_TRUE(vxlink::testing::make_queue_manager(
        store(), "QM1",
        "DEFINE QLOCAL(ZRH_FDF_PRIM_QUE)\nDEFINE QLOCAL(ZRH_FDF_QUE)\nDEFINE QLOCAL(LDN_FDF_QUE)\n"
        "DEFINE QLOCAL(LIM_001_LIM_PRIM_QUE)\nDEFINE QLOCAL(LIM_001_ISS_QUE)\nDEFINE QLOCAL(CRD_CLNT_PRIM_QUE)\n"));
    // The queues this process reads from are local: they open for input.
    write_file(dir() / "tpinit_vx.dat",
               "[LOGGING]\nLOGLEVEL=2\n[LOCAL_QUEUES]\nQMGR=QM1\nQUEUE=ZRH_FDF_QUE\nQUEUE=LIM_001_ISS_QUE\n");
    for (const char* sample : {"apFXRate_desc.dat", "apinit_fxrate.dat"})
      fs::copy_file(fs::path(FX_CONFIG) / sample, dir() / sample);
    for (const auto& entry : fs::directory_iterator(LIMIT_CONFIG))
      fs::copy_file(entry.path(), dir() / entry.path().filename());
    fs::create_directory(dir() / "putter");
    write_file(dir() / "putter" / "tpinit_vx.dat", "[LOGGING]\nLOGLEVEL=0\n[LOCAL_QUEUES]\nQMGR=QM1\n");
  }

  void TearDown() override {
    apExitFXRate(AP_FX_EXIT_NORMAL);
    apbsExitLimitServer(LIM_EXIT_NORMAL);
    tpExitConn();
    ScratchTest::TearDown();
  }

  // Puts body on queue from another process, with the header interface given and, when reply is
  // not empty, that reply-to queue.
  void put(const std::string& queue, const std::string& interface, const std::string& body,
           const std::string& reply = {}) const {
    const fs::path putter = dir() / "putter";
    write_file(putter / "body", body);
    std::vector<std::string> argv{LIMIT_PUT, queue, interface, "XML", (putter / "body").string()};
    if (!reply.empty()) argv.push_back(reply);
    const std::string env = putter.string() + "/";
    const auto result = vxlink::testing::run({argv, {"TPINITFILEDIR=" + env, "TPLOGFILEDIR=" + env}, env, {}});
    ASSERT_EQ(result.exitCode, 0) << result.out;
  }

  // CURDEPTH of a queue, as the admin tool shows it; -1 when it cannot be read.
  int depth(const std::string& queue) const {
    const auto shown =
        vxlink::testing::mqadmin(store(), {"run", "QM1"}, "DISPLAY QLOCAL(" + queue + ") CURDEPTH\n");
    std::smatch m;
    if (!std::regex_search(shown.out, m, std::regex("CURDEPTH\\(([0-9]+)\\)"))) return -1;
    return std::stoi(m[1]);
  }

  // The FX-rate interface reads a rate from its queue and sends one to a branch.
  void fx_reads_and_sends() const {
    put("ZRH_FDF_QUE", "FXRAT", "<FXRAT><CURRCODE>USD</CURRCODE></FXRAT>");
    char body[AP_FX_RECEIVE_SIZE];
    ASSERT_EQ(apReceiveFXRate("ZRH", body), tpSUCCESS);
    EXPECT_NE(std::string(body).find("USD"), std::string::npos) << body;
    ASSERT_EQ(apConfirmFXRate(), tpSUCCESS);
    for (const auto& [field, value] : {std::pair{AP_FX_CURRCODE, "CHF"}, std::pair{AP_FX_RATEDATE, "20240315"},
                                       std::pair{AP_FX_SPOTRATE, "0000000001.08250000"},
                                       std::pair{AP_FX_INCURRFLAG, "N"}})
      ASSERT_EQ(apSetFXData(field, value), tpSUCCESS);
    ASSERT_EQ(apPutFXRate("LDN"), tpSUCCESS);
    EXPECT_EQ(depth("ZRH_FDF_QUE"), 0);
    EXPECT_EQ(depth("LDN_FDF_QUE"), 1);
  }

  // The limit server reads a request and answers it on its reply-to queue.
  void limits_read_and_answer() const {
    put("LIM_001_ISS_QUE", "LIMIT",
        "<LIMIT><RQSOURCE>SRC</RQSOURCE><RQBRANCH>001</RQBRANCH><RQREQUESTID>R7</RQREQUESTID>"
        "<RQTRANTYP>CRISSUE</RQTRANTYP></LIMIT>",
        "CRD_CLNT_PRIM_QUE");
    ASSERT_EQ(apsGetNextRequest(), tpSUCCESS);
    ASSERT_EQ(apsPutTranResp(), tpSUCCESS);
    ASSERT_EQ(apbsConfirmLimit(), tpSUCCESS);
    EXPECT_EQ(depth("LIM_001_ISS_QUE"), 0);
    EXPECT_EQ(depth("CRD_CLNT_PRIM_QUE"), 1);
  }
};

TEST_F(SharedConnection, OneInterfaceDetachingLeavesTheConnectionToTheOther) {
  for (const bool fxLeavesFirst : {true, false}) {
    SCOPED_TRACE(fxLeavesFirst ? "the FX-rate interface leaves first" : "the limit interface leaves first");
    ASSERT_EQ(apInitFXRate("ZRH"), tpSUCCESS);
    ASSERT_EQ(apsGetNextRequest(), tpNOMSG);  // attaches the limit server on first use
    if (fxLeavesFirst) {
      ASSERT_EQ(apExitFXRate(AP_FX_EXIT_NORMAL), tpSUCCESS);
      ASSERT_EQ(tpGetConnState(), TP_CONN_INITIALIZED);
      limits_read_and_answer();
      ASSERT_EQ(apbsExitLimitServer(LIM_EXIT_NORMAL), tpSUCCESS);
    } else {
      ASSERT_EQ(apbsExitLimitServer(LIM_EXIT_NORMAL), tpSUCCESS);
      ASSERT_EQ(tpGetConnState(), TP_CONN_INITIALIZED);
      fx_reads_and_sends();
      ASSERT_EQ(apExitFXRate(AP_FX_EXIT_NORMAL), tpSUCCESS);
    }
    // The last one to leave ends the connection.
    EXPECT_EQ(tpGetConnState(), TP_CONN_EXITED);
  }
}

}  // namespace
