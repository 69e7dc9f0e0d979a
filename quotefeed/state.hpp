// The module state of the FX-rate interface: one instance for the process, zero at load. Every
// text member is a fixed, NUL-terminated field written only through copy_bounded.
#pragma once

#include <array>
#include <cstdint>

#include "courier.h"
#include "quotefeed.h"

namespace vxlink::quotefeed {

inline constexpr std::int32_t kAttached = TP_CONN_INITIALIZED;
inline constexpr int kQueueEntries = 64;
inline constexpr int kDescriptorEntries = 35;
// The longest queue name the transport opens; a composed name beyond it is refused, never cut.
inline constexpr std::size_t kQueueNameMax = 47;

struct FxRecord {
  char currCode[4];
  char rateDate[9];
  char spotRate[20];
  char inCurrFlag[2];
};

struct QueueEntry {
  std::int32_t slot;
  char name[260];  // empty while the entry is free
};

// One record of the descriptor file, its columns as texts; only the name is used.
struct DescriptorEntry {
  char first[9];
  char name[17];
  char third[5];
  char fourth[4];
};

struct FxState {
  std::int32_t attached;     // kAttached while attached
  std::int32_t primarySlot;  // transport slot of the primary queue
  char sendBranch[AP_FX_BRANCH_SIZE];
  char queueName[288];       // the queue name composed last
  std::array<QueueEntry, kQueueEntries> queues;  // entry 0: the primary queue
  char initFileName[TP_FILE_NAME_SIZE];
  char initFileDir[TP_PATH_SIZE];
  char descFileName[TP_FILE_NAME_SIZE];
  char descFileDir[TP_PATH_SIZE];
  std::array<DescriptorEntry, kDescriptorEntries> descriptors;
  bool descriptorsLoaded;
  char fxKey[AP_FX_KEY_SIZE];
  char branch[AP_FX_BRANCH_SIZE];
  std::int32_t msgNumber;  // counts sends; shown as Msg# in the failure texts
  FxRecord record;
};

extern FxState fxState;

// Forgets what belonged to a transport connection that has ended: the attached mark and the queue
// table, whose slot numbers would name other queues on the next connection.
void forget_connection() noexcept;

}  // namespace vxlink::quotefeed
