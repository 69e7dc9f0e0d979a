// The interface libraries' readers of their files: lines as ParseString classifies them, and
// fixed-size records with a trailing partial one dropped.
#include "interface/config_files.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.hpp"
#include "tests/support/scratch_files.hpp"

namespace {

using vxlink::interfaces::InitLine;

// Holds one open file per test: a test calls open at most once, since file_ keeps a single handle
// for TearDown to close.
class ConfigFiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(scratch_.path().empty()); }
  std::FILE* open(const std::string& content) {
    vxlink::testing::write_file(scratch_.path() / "file", content);
    file_ = std::fopen((scratch_.path() / "file").c_str(), "r");
    return file_;
  }
  // Runs even when SetUp fails or a test opens no file, and fclose must not be given null.
  void TearDown() override {
    if (file_ != nullptr) std::fclose(file_);
  }

 private:
  vxlink::testing::ScratchDir scratch_{"interface-test"};
  std::FILE* file_ = nullptr;
};

TEST_F(ConfigFiles, InitLinesCarryKindTokenValueAndNumberUntilTheReaderStops) {
  std::vector<std::string> seen;
  vxlink::interfaces::for_each_init_line(open("[apps]\n\nclient = crd\n=x\nstop here\nnever=read\n"),
                                         [&](const InitLine& line) {
                                           seen.push_back(std::to_string(line.number) + ":" +
                                                          std::to_string(line.kind) + ":" + line.token + "=" +
                                                          line.value);
                                           return line.kind != TP_LINE_NO_EQUALS;
                                         });
  // Tokens and values come back in upper case without the blanks around the equals sign. Blank
  // lines count in the numbering, and a line without a token reports no value either, so =x yields
  // an empty pair.
  const std::vector<std::string> expected = {
      "1:" + std::to_string(TP_LINE_SECTION) + ":APPS=",
      "2:" + std::to_string(TP_LINE_BLANK) + ":=",
      "3:" + std::to_string(TP_LINE_ITEM) + ":CLIENT=CRD",
      "4:" + std::to_string(TP_LINE_NO_TOKEN) + ":=",
      "5:" + std::to_string(TP_LINE_NO_EQUALS) + ":=",
  };
  EXPECT_EQ(seen, expected);
}

TEST_F(ConfigFiles, RecordsAreReadWholeAndATrailingPartialOneIsDropped) {
  // The array's size sets the record length: ten bytes in fours give two records, and the last two
  // bytes, cc, are dropped.
  char record[4];
  std::vector<std::string> seen;
  const std::size_t count = vxlink::interfaces::for_each_record(
      open("aaaabbbbcc"), record, [&](std::span<const char> r) { seen.emplace_back(r.begin(), r.end()); });
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(seen, (std::vector<std::string>{"aaaa", "bbbb"}));
}

TEST_F(ConfigFiles, WorkingDirectoryEndsWithASlashOrIsEmptyWhenItDoesNotFit) {
  char dir[TP_PATH_SIZE];
  ASSERT_TRUE(vxlink::interfaces::working_directory(dir));
  EXPECT_EQ(std::string(dir).back(), '/');
  // Filled beforehand, so that the empty string below shows that the failing call itself cleared
  // the buffer.
  char tiny[3] = "xx";
  EXPECT_FALSE(vxlink::interfaces::working_directory(tiny));
  EXPECT_STREQ(tiny, "");
}

}  // namespace
