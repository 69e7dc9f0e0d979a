#include <cstring>
#include <string>

#include "tests/courier/fixture.hpp"

namespace {

using namespace courier_test;
using vxlink::courier::tpConn;

using Header = CourierTest;

TEST_F(Header, TextSettersAtAndBeyondEachWidth) {
  struct Case { const char* name; int32_t (*set)(const char*); std::size_t offset; std::size_t width; };
  const Case cases[] = {
      {"interface", tpSetHdrInterface, 6, 16},     {"interface version", tpSetHdrInterVers, 22, 6},
      {"format", tpSetHdrMsgFormat, 28, 11},       {"format version", tpSetHdrMsgFrmtVersion, 39, 6},
      {"key", tpSetInterMsgKey, 45, 41},
  };
  for (const Case& c : cases) {
    std::memset(&tpConn.next.outHeader, '#', sizeof tpConn.next.outHeader);
    const auto* bytes = reinterpret_cast<const char*>(&tpConn.next.outHeader);
    const std::string full(c.width, 'F');
    EXPECT_EQ(c.set(full.c_str()), tpSUCCESS) << c.name;
    EXPECT_EQ(std::string(bytes + c.offset, c.width), full) << c.name;
    EXPECT_EQ(c.set((full + "X").c_str()), tpBADPARAM) << c.name;
    EXPECT_EQ(std::string(bytes + c.offset, c.width), full) << c.name;
    EXPECT_EQ(c.set("ab"), tpSUCCESS) << c.name;
    EXPECT_EQ(std::string(bytes + c.offset, 3), std::string("ab\0", 3)) << c.name;
    EXPECT_EQ(c.set(""), tpSUCCESS) << c.name;
    EXPECT_EQ(bytes[c.offset], '\0') << c.name;
    EXPECT_EQ(c.set(nullptr), tpBADPARAM) << c.name;
    // No neighbouring byte changed.
    for (std::size_t i = 0; i < sizeof tpConn.next.outHeader; ++i)
      if (i < c.offset || i >= c.offset + c.width) {
        ASSERT_EQ(bytes[i], '#') << c.name << " byte " << i;
      }
  }
  vxHeader h;
  std::memset(&h, 'h', sizeof h);
  EXPECT_EQ(tpSetvxHeader(&h), tpSUCCESS);
  EXPECT_EQ(std::memcmp(&h, &tpConn.next.outHeader, sizeof h), 0);
  EXPECT_EQ(tpSetvxHeader(nullptr), tpBADPARAM);
}

TEST_F(Header, GettersReadNoFurtherThanTheFieldAndTerminate) {
  std::memset(&tpConn.last.inHeader, 'Z', sizeof tpConn.last.inHeader);  // no field holds a terminator
  auto via = [](int32_t (*get)(char*, int32_t, int32_t, int32_t)) {
    char out[64];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(get(out, 0, 0, 0), tpSUCCESS);
    return std::string(out, sizeof out);
  };
  const std::string interface = via(tpGetHdrInterface);
  EXPECT_EQ(interface.substr(0, 18), std::string(16, 'Z') + '\0' + '#');
  EXPECT_EQ(via(tpGetHdrInterVers).substr(0, 8), std::string(6, 'Z') + '\0' + '#');
  EXPECT_EQ(via(tpGetHdrMsgFormat).substr(0, 13), std::string(11, 'Z') + '\0' + '#');
  char version[8];
  std::memset(version, '#', sizeof version);
  EXPECT_EQ(tpGetHdrMsgFrmtVersion(version), tpSUCCESS);
  EXPECT_EQ(std::string(version, 8), std::string(6, 'Z') + '\0' + '#');
  EXPECT_EQ(tpGetHdrInterface(nullptr, 0, 0, 0), tpBADPARAM);
}

TEST_F(Header, AttributeSetters) {
  write_init(kQueueManager);
  ASSERT_EQ(tpInitConn(), tpSUCCESS);
  struct Case { const char* name; int32_t (*set)(int32_t); int32_t value; int32_t status; const int32_t* member; int32_t stored; };
  const Case cases[] = {
      {"priority 1", tpSetPriority, 1, tpSUCCESS, &tpConn.next.priority, 1},
      {"priority 2", tpSetPriority, 2, tpBADPARAM, &tpConn.next.priority, 1},
      {"delivery 0", tpSetDelivery, 0, tpSUCCESS, &tpConn.next.delivery, 0},
      {"delivery -1", tpSetDelivery, -1, tpBADPARAM, &tpConn.next.delivery, 0},
      {"put time-out 3000", tpSetPutTimeOut, 3000, tpSUCCESS, &tpConn.next.putTimeOut, 3000},
      {"put time-out 3001", tpSetPutTimeOut, 3001, tpFAILURE, &tpConn.next.putTimeOut, 3000},
      {"put time-out 0", tpSetPutTimeOut, 0, tpFAILURE, &tpConn.next.putTimeOut, 3000},
      {"get time-out 1", tpSetGetTimeOut, 1, tpSUCCESS, &tpConn.next.getTimeOut, 1},
      {"get time-out 3001", tpSetGetTimeOut, 3001, tpFAILURE, &tpConn.next.getTimeOut, 1},
      {"msg size max", tpSetMsgSize, 64024, tpSUCCESS, &tpConn.next.msgSize, 64024},
      {"msg size max+1", tpSetMsgSize, 64025, tpFAILURE, &tpConn.next.msgSize, 64024},
      {"msg size 0", tpSetMsgSize, 0, tpFAILURE, &tpConn.next.msgSize, 64024},
      {"max size 64025", tpSetMaxMsgSize, 64025, tpBADPARAM, &tpConn.maxMsgSize, 64024},
      {"max size 0", tpSetMaxMsgSize, 0, tpBADPARAM, &tpConn.maxMsgSize, 64024},
  };
  vxlink::testing::StdoutCapture capture;
  for (const Case& c : cases) {
    EXPECT_EQ(c.set(c.value), c.status) << c.name;
    EXPECT_EQ(*c.member, c.stored) << c.name;
  }
  const std::string printed = capture.text();
  EXPECT_NE(printed.find("Setting msg size iMsgSize = 64025, tpConn.maxMsgSize=64024\n"), std::string::npos);

  struct TypeCase { int32_t value; int32_t status; int16_t stored; };
  const TypeCase types[] = {{65536 + 5, tpSUCCESS, 5}, {40000, tpBADPARAM, 5}, {0, tpBADPARAM, 5}, {32767, tpSUCCESS, 32767}};
  for (const TypeCase& t : types) {
    EXPECT_EQ(tpSetMsgType(t.value), t.status) << t.value;
    EXPECT_EQ(tpConn.next.msgType, t.stored) << t.value;
  }

  const std::string log = daily_log();
  for (const char* text : {"Failed to set priority, bad parameter value", "Failed to set delivery mode,bad parameter value",
                           "Failed to set put time out, invalid param", "Failed to set get time out, invalid param",
                           "Failed to set msg size, invalid param"})
    EXPECT_NE(log.find(text), std::string::npos) << text;
}

TEST_F(Header, MaxMsgSizeResizesBothBuffers) {
  write_init(kQueueManager);
  ASSERT_EQ(tpInitConn(), tpSUCCESS);
  tpConn.msgSendBuffer[2359] = 's';
  tpConn.msgRecBuffer[0] = 'r';
  vxlink::testing::StdoutCapture capture;
  EXPECT_EQ(tpSetMaxMsgSize(2360), tpSUCCESS);
  EXPECT_EQ(tpSetMsgSize(2361), tpFAILURE);
  EXPECT_EQ(tpSetMsgSize(2360), tpSUCCESS);
  const std::string printed = capture.text();
  EXPECT_EQ(tpConn.maxMsgSize, 2360);
  EXPECT_EQ(tpConn.msgSendBuffer.size(), 2360u);
  EXPECT_EQ(tpConn.msgRecBuffer.size(), 2360u);
  EXPECT_EQ(tpConn.msgSendBuffer[2359], 's');
  EXPECT_EQ(tpConn.msgRecBuffer[0], 'r');
  EXPECT_EQ(printed.substr(0, printed.find("Setting msg size iMsgSize")),
            "Setting msg size iMaxMsgSize = 2360, tpConn.maxMsgSize=64024\n"
            "Before realloc in tpSetMaxMsgSize\nAfter realloc in tpSetMaxMsgSize\n");
}

TEST_F(Header, AttributeGettersOfTheLastReceivedMessage) {
  tpConn.settings.vendor = 889;
  tpConn.maxMsgSize = 100;
  int32_t value = -7;
  struct Case { int32_t persistence; int32_t status; int32_t delivery; };
  for (const Case& c : {Case{1, tpSUCCESS, 0}, Case{0, tpSUCCESS, 1}, Case{7, tpFAILURE, 1}}) {
    tpConn.last.receivedPersistence = c.persistence;
    EXPECT_EQ(tpGetDelivery(&value, 0, 0, 0), c.status) << c.persistence;
    EXPECT_EQ(value, c.delivery) << c.persistence;
  }
  struct SizeCase { int32_t length; int32_t status; };
  for (const SizeCase& c : {SizeCase{100, tpSUCCESS}, SizeCase{101, tpMSGTOOLARGE}, SizeCase{0, tpFAILURE}}) {
    tpConn.last.receivedLength = c.length;
    EXPECT_EQ(tpGetMsgSize(&value, 0, 0, 0), c.status) << c.length;
    EXPECT_EQ(value, c.length);
  }
  tpConn.last.receivedPriority = 5;
  EXPECT_EQ(tpGetPriority(&value, 0, 0, 0), tpSUCCESS);
  EXPECT_EQ(value, 1);
  tpConn.last.receivedMsgType = 2;
  int16_t type = 0;
  EXPECT_EQ(tpGetMsgType(&type, 0, 0, 0), tpSUCCESS);
  EXPECT_EQ(type, 2);
  tpConn.last.confirmation = 1;
  EXPECT_EQ(tpGetConfType(&value, 0, 0, 0), tpSUCCESS);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(tpGetPossDup(&value, 0, 0, 0), tpSUCCESS);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(tpGetMsgSeq(nullptr, 0, 0, 0), tpSUCCESS);
  EXPECT_EQ(tpGetPriority(nullptr, 0, 0, 0), tpBADPARAM);
  EXPECT_EQ(tpGetMsgSize(nullptr, 0, 0, 0), tpBADPARAM);
}

}  // namespace
