// What the analysis of a torture run found: the faults of each kind with a few examples, and the
// figures of the run (faults injected, messages, reasons, longest calls).
#pragma once

#include "tests/mqi/torture/records.hpp"

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace torture {

enum class Fault : std::uint8_t {
  lost,                          // committed by its producer, never consumed
  committed_twice,               // consumed by two commits that returned 0
  phantom,                       // delivered, but never committed by a producer (or before it was)
  backout_too_low,               // delivered again without its BackoutCount moved on
  backout_after_replaced_file,   // the same across a replaced shared file (by design: reported only)
  priority_order,                // a get passed over a free message of higher priority
  arrival_order,                 // a get passed over a free message of its priority that came first
  unexpected_error,              // a call returned 2195
  worker_died,                   // a worker ended by itself, or not cleanly
  over_stall_limit,              // a call longer than --stall-limit-ms, no stopped writer-lock holder to blame
  over_syncer_bound,             // a persistent commit past a stopped syncer longer than --syncer-bound-ms
};
inline constexpr std::size_t kFaultKinds = 11;
std::string_view fault_name(Fault fault);
bool fault_fails(Fault fault);

struct Finding {
  std::size_t count = 0;
  std::vector<std::string> examples;  // the first few
};

// The kinds of call timed; a waiting get apart from a get without wait.
enum class CallKind : std::uint8_t { connect, open, put, get, waiting_get, commit, backout, disconnect };
inline constexpr std::size_t kCallKinds = 8;
std::string_view call_kind_name(CallKind kind);

struct LongestCall {
  Nanos duration = -1;  // -1: none
  std::string where;    // process, when, reason
  bool during_writer_stall = false;  // overlapped a SIGSTOP of the writer-lock holder
  bool during_syncer_stall = false;  // overlapped a SIGSTOP of the process syncing the log
};

struct Figures {
  Nanos seconds_ns = 0;  // from the first worker's start to the last one's end
  std::size_t producers = 0, consumers = 0, drains = 0;  // processes started
  std::map<std::string, int> kills;                       // by rate
  int bursts = 0;
  int stop_starts = 0;
  std::array<int, 2> stalls_sent{};  // SIGSTOPs sent, by Holder
  std::array<int, 2> stalls_hit{};   // of which stopped a real holder
  int replaced_deleted = 0, replaced_copied = 0;

  std::size_t committed = 0;           // messages whose unit's MQCMIT returned 0
  std::size_t in_doubt = 0;            // messages whose producer was killed during MQCMIT
  std::size_t in_doubt_delivered = 0;  // of those, delivered (so committed after all)
  std::size_t deliveries = 0;          // gets that returned a message
  std::size_t consumed = 0;            // deliveries whose MQCMIT returned 0
  std::size_t consumed_in_doubt = 0;   // deliveries whose consumer was killed during MQCMIT
  std::size_t backed_out = 0, broken = 0, killed = 0;  // deliveries ended so
  std::optional<std::int64_t> depth_after_drain;

  std::size_t gets_checked_for_order = 0;
  std::size_t gets_skipped_for_order = 0;  // overlapping a stop or a replaced file, or on a stale connection
  std::map<std::pair<std::string, std::int32_t>, std::size_t> reasons;  // call, reason (not 0)
  std::array<LongestCall, kCallKinds> longest;
  LongestCall longest_unstalled;      // no waiting get, no stopped writer-lock holder, not itself stopped
  LongestCall longest_syncer_commit;  // MQCMIT of persistent work overlapping a stopped syncer
  std::size_t unparsed_lines = 0;
};

struct Report {
  static constexpr std::size_t kExamples = 10;
  std::array<Finding, kFaultKinds> findings;
  Figures figures;

  void add(Fault fault, std::string example);
  std::size_t count(Fault fault) const { return findings[static_cast<std::size_t>(fault)].count; }
  bool failed() const;
};

void print_report(const Report& report, std::ostream& out);

}  // namespace torture
