// Each test runs in a fresh temporary working directory holding the sample limit configuration
// (apinit_limit.dat and the thirteen descriptor files). LimitQueueTest adds a real queue manager
// QM1 with the interface's queues and a transport initialization file whose log goes to that
// directory. The library's state is cleared after every test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/bounded.hpp"
#include "creditgate/content/descriptors.hpp"
#include "creditgate/content/records.hpp"
#include "courier.h"
#include "creditgate.h"
#include "fieldmap.h"
#include "creditgate/operations/state.hpp"
#include "tests/support/queue_manager.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/scratch_test.hpp"
#include "tests/support/stdout_capture.hpp"

namespace creditgate_test {

namespace fs = std::filesystem;
namespace cg = vxlink::creditgate;

using vxlink::testing::read_file;
using vxlink::testing::write_file;

// One 20-byte descriptor record: the name padded with blanks, three attribute bytes, a line end.
inline std::string desc_record(std::string_view name, std::string_view attributes = "000") {
  std::string record(name.substr(0, 16));
  record.resize(16, ' ');
  record += std::string(attributes.substr(0, 3));
  record.resize(19, ' ');
  return record + "\n";
}

inline std::string desc_file(const std::vector<std::string_view>& names) {
  std::string out;
  for (std::string_view name : names) out += desc_record(name);
  return out;
}

// The names of a loaded table, empty slots included.
inline std::vector<std::string> slot_names(cg::DescTable table) {
  std::vector<std::string> names;
  for (const cg::LimFieldDesc& slot : cg::descriptor_slots(table)) names.emplace_back(cg::slot_name(slot));
  return names;
}

inline void clear_library_state() {
  cg::limState = cg::LimState{};
  cg::records = cg::Records{};
  for (const cg::DescFile& file : cg::descriptor_files())
    for (cg::LimFieldDesc& slot : cg::descriptor_slots(file.table)) slot = cg::LimFieldDesc{};
}

class LimitTest : public vxlink::testing::ScratchTest<> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(make_scratch("creditgate-test"));
    scratch().enter();
    for (const auto& entry : fs::directory_iterator(CREDITGATE_CONFIG)) fs::copy_file(entry.path(), dir() / entry.path().filename());
    clear_library_state();
  }

  void TearDown() override {
    tpExitConn();
    dmExit();
    clear_library_state();
    ScratchTest::TearDown();
  }

  void write(std::string_view name, std::string_view content) const { write_file(dir() / name, content); }
};

// The queues of the sample configuration: primary queues of every role, and the request queues.
inline constexpr char kQueues[] =
    "DEFINE QLOCAL(CRD_CLNT_PRIM_QUE)\nDEFINE QLOCAL(LQI_CLNT_PRIM_QUE)\nDEFINE QLOCAL(LIM_001_LIM_PRIM_QUE)\n"
    "DEFINE QLOCAL(IBS_001_LIMIT_PRIM_QUE)\nDEFINE QLOCAL(LIM_001_ISS_QUE)\nDEFINE QLOCAL(LIM_001_AMD_QUE)\n"
    "DEFINE QLOCAL(LIM_001_INQ_QUE)\nDEFINE QLOCAL(LIM_001_OUT_QUE)\n";

class LimitQueueTest : public LimitTest {
 protected:
  void SetUp() override {
    LimitTest::SetUp();
    scratch().point_transport_here();
    write("tpinit_vx.dat", "[LOGGING]\nLOGLEVEL=2\n[LOCAL_QUEUES]\nQMGR=qm1\n");
    ASSERT_TRUE(vxlink::testing::make_queue_manager(store(), "QM1", kQueues));
  }
};

// The bytes of one log entry after its time stamp.
inline std::string entry(std::string_view tag, char msgClass, char action, std::string_view text) {
  return vxlink::testing::log_entry(tag, std::string{msgClass, ':', action}, text);
}

inline std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace creditgate_test
