/*
 * Collects the findings of a run and prints them with its figures as plain text. Report::add
 * counts a fault and keeps a few examples, failed() decides the verdict from the counts, and
 * print_report goes from the faults injected through messages, calls and times to the faults
 * found. The name tables are indexed by enum value, as are the findings and the longest calls.
 */
#include "tests/mqi/torture/report.hpp"

#include <cstdio>

namespace torture {
namespace {

// Must follow the order of Fault. A name too many does not compile, but one too few does and
// leaves the last kind with an empty name.
constexpr std::array<std::string_view, kFaultKinds> kFaultNames = {
    "lost",
    "committed twice",
    "phantom",
    "BackoutCount too low",
    "BackoutCount too low across a replaced shared file (by design)",
    "order: passed over a higher priority",
    "order: passed over an earlier arrival",
    "unexplained 2195",
    "worker ended by itself",
    "call over the stall limit",
    "persistent commit over the syncer bound",
};

constexpr std::array<std::string_view, kCallKinds> kCallKindNames = {
    "MQCONN", "MQOPEN", "MQPUT", "MQGET", "MQGET waiting", "MQCMIT", "MQBACK", "MQDISC"};

std::string ms(Nanos ns) {
  char text[32];
  // Rounded to a tenth: 1234567 ns becomes "1.2 ms".
  std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(ns) / 1e6);
  return text;
}

void print_longest(std::ostream& out, std::string_view what, const LongestCall& call) {
  out << "  " << what << ": ";
  // A negative duration stands for no call recorded; 0 is a call like any other and is printed.
  if (call.duration < 0) {
    out << "none\n";
    return;
  }
  out << ms(call.duration) << " (" << call.where << ")";
  if (call.during_writer_stall) out << ", overlapping a stopped writer-lock holder";
  if (call.during_syncer_stall) out << ", overlapping a stopped syncer";
  out << '\n';
}

}  // namespace

std::string_view fault_name(Fault fault) { return kFaultNames[static_cast<std::size_t>(fault)]; }

// The one kind that is counted and printed without failing the run, since a replaced shared file
// brings it about by design.
bool fault_fails(Fault fault) { return fault != Fault::backout_after_replaced_file; }

std::string_view call_kind_name(CallKind kind) { return kCallKindNames[static_cast<std::size_t>(kind)]; }

void Report::add(Fault fault, std::string example) {
  Finding& f = findings[static_cast<std::size_t>(fault)];
  // The count goes on after the examples are full, so the number printed is the total even when
  // fewer examples follow it.
  ++f.count;
  if (f.examples.size() < kExamples) f.examples.push_back(std::move(example));
}

bool Report::failed() const {
  for (std::size_t i = 0; i < kFaultKinds; ++i)
    if (findings[i].count > 0 && fault_fails(static_cast<Fault>(i))) return true;
  return false;
}

void print_report(const Report& report, std::ostream& out) {
  const Figures& f = report.figures;
  out << "run: " << static_cast<double>(f.seconds_ns) / 1e9 << " s, processes started: " << f.producers
      << " producers, " << f.consumers << " consumers, " << f.drains << " drain\n";
  // Added up beforehand because the total is printed ahead of the rates: 5 fast and 3 slow kills
  // give a total of 8.
  int kills = 0;
  for (const auto& [rate, n] : f.kills) kills += n;
  out << "faults injected:\n  kills: " << kills;
  for (const auto& [rate, n] : f.kills) out << ", " << rate << " " << n;
  out << " (" << f.bursts << " bursts)\n";
  out << "  stop/starts of the queue manager: " << f.stop_starts << '\n';
  // Index 0 is the writer-lock holder and 1 the syncer, in both arrays; whoever fills them has to
  // keep to that.
  out << "  SIGSTOPs of the writer-lock holder: " << f.stalls_hit[0] << " stopped a real holder (of "
      << f.stalls_sent[0] << " sent)\n";
  out << "  SIGSTOPs of the syncer: " << f.stalls_hit[1] << " stopped a real syncer (of " << f.stalls_sent[1]
      << " sent)\n";
  out << "  shared file replaced: " << f.replaced_deleted + f.replaced_copied << " (deleted " << f.replaced_deleted
      << ", replaced by a copy " << f.replaced_copied << ")\n";
  out << "messages: committed " << f.committed << ", in doubt " << f.in_doubt << " (delivered " << f.in_doubt_delivered
      << ")\n";
  out << "deliveries: " << f.deliveries << " (consumed " << f.consumed << ", in doubt " << f.consumed_in_doubt
      << ", backed out " << f.backed_out << ", broken " << f.broken << ", killed " << f.killed << ")\n";
  // Without a known depth the line is left out, which differs from an empty queue: that prints 0.
  if (f.depth_after_drain) out << "depth left after the drain: " << *f.depth_after_drain << '\n';
  out << "gets checked for order: " << f.gets_checked_for_order
      << " (skipped: " << f.gets_skipped_for_order
      << ", overlapping a stop or a replaced shared file, or on a connection made before one)\n";
  if (f.unparsed_lines > 0) out << "log lines cut by a kill or unreadable: " << f.unparsed_lines << '\n';
  out << "reasons other than 0:";
  if (f.reasons.empty()) out << " none";
  for (const auto& [key, n] : f.reasons) out << "  " << key.first << " " << key.second << " x" << n;
  out << "\nlongest calls:\n";
  for (std::size_t i = 0; i < kCallKinds; ++i) print_longest(out, call_kind_name(static_cast<CallKind>(i)), f.longest[i]);
  // These two lie outside the table by kind: the same call may appear here and above.
  print_longest(out, "longest call with no stopped writer-lock holder (waiting gets aside)", f.longest_unstalled);
  print_longest(out, "longest persistent MQCMIT past a stopped syncer", f.longest_syncer_commit);
  out << "faults found:\n";
  // A kind without findings is printed with 0 as well, so the reports of two runs can be compared
  // line by line.
  for (std::size_t i = 0; i < kFaultKinds; ++i) {
    const Finding& finding = report.findings[i];
    out << "  " << fault_name(static_cast<Fault>(i)) << ": " << finding.count << '\n';
    for (const std::string& example : finding.examples) out << "      " << example << '\n';
  }
  // The verdict comes last and rests on failed(), so a run whose only findings are of the kind
  // allowed by design still ends in "passed".
  out << (report.failed() ? "FAILED" : "passed") << '\n';
}

}  // namespace torture
