// The connection record: everything courier knows about its one queue-manager connection. One
// instance per process, zero until the first tpInitConn. Text members are fixed-width,
// NUL-terminated arrays; every copy into them goes through vxlink::copy_bounded.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "courier.h"
#include "mqi.h"

namespace vxlink::courier {

// Connection states (not statuses).
inline constexpr std::int32_t kStateNever = TP_CONN_NEVER;
inline constexpr std::int32_t kStateInitialized = TP_CONN_INITIALIZED;
inline constexpr std::int32_t kStateExited = TP_CONN_EXITED;

inline constexpr std::int32_t kVendorBmq = 888;
inline constexpr std::int32_t kVendorMqs = 889;

inline constexpr std::int32_t kDefaultMaxMsgSize = TP_MAX_MSG_SIZE;

// Slot types of the queue table.
inline constexpr std::int32_t kSlotFree = -1;
inline constexpr std::int32_t kSlotPrimary = 9;
inline constexpr std::int32_t kSlotLocal = 10;
inline constexpr std::int32_t kSlotRemote = 11;

inline constexpr int kQueueSlots = 64;      // slot 0 is never assigned
inline constexpr int kAlertQueueSlot = 50;  // reserved for "MON_ALERT_QUE"
inline constexpr char kAlertQueueName[] = "MON_ALERT_QUE";

struct QueueSlot {
  char name[48];  // empty: the slot is free
  std::int32_t mqhobj;  // object handle while open, else 0
  std::int32_t received;  // messages read since the last statistics report
  std::int32_t sent;      // messages put since the last statistics report
  std::int32_t failures;  // failed puts and gets
  char statsInterface[16];  // interface name passed with the closing statistics
  std::int32_t slotType;  // kSlotPrimary, kSlotLocal, kSlotRemote or kSlotFree
};

struct QueueTable {
  std::array<QueueSlot, kQueueSlots> queues;
};

// The settings: what the initialization file (and the environment, for the file's own place)
// says. Read by every part of the transport, written only while the file is read.
struct Settings {
  std::int32_t vendor;  // kVendorMqs or kVendorBmq
  char initFileName[TP_FILE_NAME_SIZE];
  char initFileDir[TP_PATH_SIZE];  // ends with "/"
  std::FILE* initFile;  // open only while the file is read
  char qmgrName[256];
  char registered[2];
  char alerts[2];  // "Y" switches alerts on
  std::int32_t alertLevel;
  char alertQueueName[256];
  char location[4];
  char serverName[256];
  char serverId[8];
  char monitorQueues[4];  // queue-depth watch runs when it begins with "Y"
  std::int32_t threshold;
  std::int32_t quePollIncrement;
  std::int32_t sendStats;
  std::int32_t receiveStats;
  std::int32_t guaranteedStats;
  std::int32_t statsIncrement;
  std::int32_t returnStatsStatus;
};

// The log: where it is written and what it lets through.
struct LogState {
  char logFileName[TP_FILE_NAME_SIZE];
  char logFileDir[TP_PATH_SIZE];  // ends with "/"
  std::FILE* logFile;  // the open log, stdout when none could be used, or null
  std::int32_t logLevel;
};

// The attributes the caller sets for the next put (and the wait of the next get), and the
// outgoing header in front of every message it sends.
struct NextPut {
  std::int32_t priority;  // 0 standard, 1 urgent
  std::int32_t delivery;  // 0 persistent under syncpoint, 1 not persistent
  std::int32_t putTimeOut;
  std::int32_t getTimeOut;  // milliseconds
  std::int16_t msgType;
  std::int32_t msgSize;  // body length of the next put
  vxHeader outHeader;
};

// What the last message read carried: its attributes, header and reply context.
struct LastReceived {
  char receivedMsgId[MQ_MSG_ID_LENGTH];
  std::int32_t receivedMsgType;
  std::int32_t receivedLength;  // header included
  std::int32_t receivedPriority;
  std::int32_t receivedPersistence;
  std::int32_t confirmation;  // 1 while a persistent message awaits confirmation
  // A descriptor's name whole (48 characters) and its terminator.
  char replyToQueue[MQ_Q_NAME_LENGTH + 1];
  char replyToQmgr[MQ_Q_MGR_NAME_LENGTH + 1];
  vxHeader inHeader;
};

// The feeds of the monitoring system: the alert queue, the depth watch and the marks that keep
// the alert and statistics senders from recursing.
struct Monitor {
  std::int32_t monitorQueueOpen;  // 0xFFFF once the alert queue is open
  std::int32_t monitorQueueSlot;
  std::int32_t lastDepth;
  std::int32_t pollCounter;
  std::int32_t alertInProgress;
  std::int32_t statsInProgress;
  std::int32_t thresholdLatch;
  std::int32_t unreadableLatch;
};

// The connection itself, and its parts by the job they do. The two message buffers hold
// maxMsgSize bytes each, header included: a put must fit its 86 header bytes and its body in them.
struct ConnRecord {
  std::int32_t connState;
  std::int32_t queueOpened;  // 1 once a queue was opened with an action other than 5: alerts may flow
  std::int32_t hConn;  // queue-manager connection handle, 0 when not connected
  std::int32_t completionCode;  // of the last queue-manager call
  std::int32_t reasonCode;
  std::int32_t maxMsgSize;
  std::vector<char> msgSendBuffer;
  std::vector<char> msgRecBuffer;
  char users[TP_CONN_USERS][TP_USER_NAME_SIZE];  // names holding the connection (tpHoldConn); "" is free
  char replyQueueName[512];  // last queue opened with action 0 or 2: the reply-to queue of every put
  std::int32_t replyQueueHandle;  // cached handle of the last message's reply-to queue, 0 when none
  Settings settings;
  LogState log;
  NextPut next;
  LastReceived last;
  Monitor monitor;
  QueueTable InfoMQS;
};

// The one connection record of the process.
inline ConnRecord tpConn{};

// The invariant of the message buffers: an allocated buffer holds at least maxMsgSize bytes, so a
// put or get of the maximum size stays inside it (tpSetMaxMsgSize lowers the maximum to what a
// buffer that could not grow still holds).
inline bool buffers_hold_max_size() noexcept {
  const auto holds = [](const std::vector<char>& b) {
    return b.empty() || b.size() >= static_cast<std::size_t>(tpConn.maxMsgSize);
  };
  return holds(tpConn.msgSendBuffer) && holds(tpConn.msgRecBuffer);
}

}  // namespace vxlink::courier
