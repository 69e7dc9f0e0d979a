#include <cstring>
#include <string>

#include "tests/courier/fixture.hpp"

namespace {

using namespace courier_test;

using Files = CourierTest;

TEST_F(Files, OpenModes) {
  struct Case { int32_t mode; bool exists; int32_t status; const char* after_write; };
  const Case cases[] = {
      {SI_READ, false, tpFILEFAIL, nullptr},     {SI_READ, true, tpSUCCESS, "old\n"},
      {SI_WRITE, true, tpSUCCESS, "new"},         {SI_READ_WRITE, false, tpFILEFAIL, nullptr},
      {SI_READ_WRITE, true, tpSUCCESS, "new\n"},   {SI_CREATE_RW, true, tpSUCCESS, "new"},
      {SI_APPEND, false, tpSUCCESS, "new"},       {SI_APPEND, true, tpSUCCESS, "old\nnew"},
      {999, true, tpSUCCESS, "old\nnew"},
  };
  const std::string prefix = dir().string() + "/";
  for (const Case& c : cases) {
    fs::remove(dir() / "f.txt");
    if (c.exists) write_file(dir() / "f.txt", "old\n");
    FILE* file = reinterpret_cast<FILE*>(&file);
    EXPECT_EQ(siOpenFile(prefix.c_str(), "f.txt", c.mode, &file), c.status) << c.mode;
    if (c.status != tpSUCCESS) {
      EXPECT_EQ(file, nullptr) << c.mode;
      continue;
    }
    if (c.mode != SI_READ) {
      EXPECT_EQ(siWriteFile("new", file), tpSUCCESS) << c.mode;
    }
    EXPECT_EQ(siCloseFile(file), 0) << c.mode;
    EXPECT_EQ(read_file(dir() / "f.txt"), c.after_write) << c.mode;
  }
}

TEST_F(Files, OpenArgumentsAreChecked) {
  FILE* file = reinterpret_cast<FILE*>(&file);
  FILE* const untouched = file;
  EXPECT_EQ(siOpenFile("", "", SI_READ, &file), tpSUCCESS);
  EXPECT_EQ(file, untouched);
  EXPECT_EQ(siOpenFile(nullptr, "f", SI_READ, &file), tpBADPARAM);
  EXPECT_EQ(siOpenFile("", "f", SI_READ, nullptr), tpBADPARAM);
  EXPECT_EQ(siOpenFile(std::string(TP_PATH_SIZE, 'd').c_str(), "f", SI_APPEND, &file), tpBADPARAM);
  EXPECT_EQ(siOpenFile("", std::string(TP_FILE_NAME_SIZE, 'n').c_str(), SI_APPEND, &file), tpBADPARAM);
  EXPECT_EQ(file, untouched);
}

TEST_F(Files, LinesComeWithTheirLineEndAndLongLinesInPieces) {
  write_file(dir() / "f.txt", "one\r\n" + std::string(300, 'x') + "\nlast");
  FILE* file = nullptr;
  ASSERT_EQ(siOpenFile("", "f.txt", SI_READ, &file), tpSUCCESS);
  char line[TP_LINE_SIZE + 1];
  line[TP_LINE_SIZE] = '#';
  const std::string expected[] = {"one\r\n", std::string(255, 'x'), std::string(45, 'x') + "\n", "last"};
  for (const std::string& e : expected) {
    EXPECT_EQ(siReadFile(line, file), tpSUCCESS);
    EXPECT_EQ(std::string(line), e);
  }
  EXPECT_EQ(line[TP_LINE_SIZE], '#');
  EXPECT_EQ(siReadFile(line, file), tpEOF);
  sirewind(file);
  EXPECT_EQ(siReadFile(line, file), tpSUCCESS);
  EXPECT_STREQ(line, "one\r\n");
  EXPECT_EQ(siReadFile(nullptr, file), tpBADPARAM);
  EXPECT_EQ(siCloseFile(file), 0);
  EXPECT_EQ(siCloseFile(nullptr), -1);
}

TEST_F(Files, RecordsAreReadWholeAndWrittenAsOne) {
  FILE* file = nullptr;
  ASSERT_EQ(siOpenFile("", "records.dat", SI_CREATE_RW, &file), tpSUCCESS);
  const std::string seventy(70, 'r');
  EXPECT_EQ(siUpdateFile(seventy.data(), 70, file), tpSUCCESS);
  EXPECT_EQ(siUpdateFile(seventy.data(), 0, file), tpSUCCESS);
  EXPECT_EQ(siUpdateFile(seventy.data(), -1, file), tpBADPARAM);
  sirewind(file);
  char record[33];
  EXPECT_EQ(sifread(record, 33, 1, file), tpSUCCESS);
  EXPECT_EQ(sifread(record, 33, 1, file), tpSUCCESS);
  EXPECT_EQ(sifread(record, 33, 1, file), tpEOF);  // 4 bytes left: not a whole record
  EXPECT_EQ(sifread(record, 0, 1, file), tpBADPARAM);
  EXPECT_EQ(sifread(nullptr, 33, 1, file), tpBADPARAM);
  EXPECT_EQ(siCloseFile(file), 0);
  EXPECT_EQ(fs::file_size(dir() / "records.dat"), 70u);
}

}  // namespace
