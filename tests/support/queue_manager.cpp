/*
 * Runs the admin program as a child process for each call; making a queue manager takes two runs,
 * the second reading the commands on standard input.
 */
#include "tests/support/queue_manager.hpp"

namespace vxlink::testing {

ProcessResult mqadmin(const std::filesystem::path& store, std::vector<std::string> args, const std::string& input) {
  args.insert(args.begin(), MQADMIN_PATH);
  // MQI_STORE_DIR is set for the child alone, replacing any value the test's own environment has.
  return run({args, {"MQI_STORE_DIR=" + store.string()}, {}, input});
}

::testing::AssertionResult make_queue_manager(const std::filesystem::path& store, const std::string& name,
                                              const std::string& commands) {
  const ProcessResult created = mqadmin(store, {"create", name});
  if (created.exitCode != 0) return ::testing::AssertionFailure() << "mqadmin create: " << created.out;
  // Needs the queue manager created above; a failure here leaves it in the store.
  const ProcessResult defined = mqadmin(store, {"run", name}, commands);
  if (defined.exitCode != 0) return ::testing::AssertionFailure() << "mqadmin run: " << defined.out;
  return ::testing::AssertionSuccess();
}

}  // namespace vxlink::testing
