#include "tests/mqi/torture/analyser.hpp"

#include "tests/mqi/torture/order_check.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <span>
#include <string_view>
#include <unordered_map>

namespace torture {
namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr std::int32_t kConnectionBroken = 2009;
constexpr std::int32_t kUnexpectedError = 2195;

enum class Settled : std::uint8_t { open, committed, in_doubt, backed_out, broken, killed };

std::string_view settled_name(Settled s) {
  constexpr std::string_view kNames[] = {"open", "committed", "in doubt (killed in MQCMIT)", "backed out", "broken",
                                         "killed"};
  return kNames[static_cast<std::size_t>(s)];
}

// One get that returned a message, and how its unit of work ended.
struct Delivery {
  std::size_t process = 0;
  const Record* get = nullptr;
  Nanos conn_begin = 0;  // when its connection began to be made
  std::size_t message = kNone;
  Settled settled = Settled::open;
  Nanos hold_end = 0;  // until when it held its message
};

enum class Outcome : std::uint8_t { committed, in_doubt };

// One message of a unit of work that was (or may have been) committed.
struct Message {
  const Record* put = nullptr;
  std::size_t process = 0;
  Nanos commit_begin = 0;
  Nanos commit_end = 0;  // in doubt: when its producer was reaped
  Outcome outcome = Outcome::committed;
  std::size_t unit_first = 0;
  // In the order they took it: by their gets' end, as a waiting get may begin before the message
  // was even put, but each delivery's get returned before it let the message go to the next.
  std::vector<std::size_t> deliveries{};
  bool consumed = false;
};

// Windows merged to be disjoint and sorted, for quick overlap questions.
class Windows {
 public:
  Windows() = default;
  explicit Windows(std::vector<Window> windows) {
    std::sort(windows.begin(), windows.end(), [](const Window& a, const Window& b) { return a.begin < b.begin; });
    for (const Window& w : windows) {
      if (!merged_.empty() && w.begin <= merged_.back().end) merged_.back().end = std::max(merged_.back().end, w.end);
      else merged_.push_back(w);
    }
  }
  // The first window ending at or after `t`; nullptr when none.
  const Window* first_ending_after(Nanos t) const {
    auto it = std::lower_bound(merged_.begin(), merged_.end(), t, [](const Window& w, Nanos v) { return w.end < v; });
    return it == merged_.end() ? nullptr : &*it;
  }
  bool overlaps(Nanos b, Nanos e) const {
    const Window* w = first_ending_after(b);
    return w && w->begin <= e;
  }
  std::span<const Window> from(Nanos t) const {
    const Window* w = first_ending_after(t);
    return w ? std::span<const Window>(w, merged_.data() + merged_.size()) : std::span<const Window>();
  }

 private:
  std::vector<Window> merged_;
};

CallKind call_kind(const Record& r) {
  switch (r.act) {
    case Act::connect: return CallKind::connect;
    case Act::open: return CallKind::open;
    case Act::put: return CallKind::put;
    case Act::get: return r.wait_ms >= 0 ? CallKind::waiting_get : CallKind::get;
    case Act::commit_begins:
    case Act::commit: return CallKind::commit;
    case Act::backout: return CallKind::backout;
    case Act::disconnect: return CallKind::disconnect;
  }
  return CallKind::connect;
}

class Analysis {
 public:
  Analysis(const Run& run, const Limits& limits) : run_(run), limits_(limits) {
    origin_ = std::numeric_limits<Nanos>::max();
    for (const ProcessLog& p : run.processes) origin_ = std::min(origin_, p.spawned);
    if (run.processes.empty()) origin_ = 0;
    index_faults();
  }

  Report report() {
    for (std::size_t p = 0; p < run_.processes.size(); ++p) walk(p);
    link_deliveries();
    check_deliveries();
    check_messages();
    check_order();
    check_workers();
    count_run();
    return std::move(report_);
  }

 private:
  void index_faults() {
    const Faults& f = run_.faults;
    std::vector<Window> breaks = f.stops;
    breaks.insert(breaks.end(), f.replacements.begin(), f.replacements.end());
    breaks_ = Windows(std::move(breaks));
    replacements_ = Windows(f.replacements);
    std::vector<Window> writer, syncer;
    std::unordered_map<pid_t, std::vector<std::size_t>> by_pid;
    for (std::size_t i = 0; i < run_.processes.size(); ++i) by_pid[run_.processes[i].pid].push_back(i);
    std::vector<std::vector<Window>> own(run_.processes.size());
    for (const Stall& s : f.stalls) {
      if (s.hit) (s.holder == Holder::writer ? writer : syncer).push_back(s.window);
      for (std::size_t i : by_pid[s.pid])
        if (run_.processes[i].spawned <= s.window.begin && s.window.begin <= run_.processes[i].reaped)
          own[i].push_back(s.window);
    }
    writer_stalls_ = Windows(std::move(writer));
    syncer_stalls_ = Windows(std::move(syncer));
    for (auto& windows : own) own_stalls_.emplace_back(std::move(windows));
  }

  // Follows one process's units of work through its records.
  void walk(std::size_t pi) {
    const ProcessLog& p = run_.processes[pi];
    Nanos conn = 0;
    std::vector<const Record*> puts;
    std::vector<std::size_t> gets;
    std::optional<Nanos> commit_began;

    auto drop_puts = [&](std::string_view why) {
      for (const Record* r : puts) never_committed_.emplace(r->body, why);
      puts.clear();
    };
    auto settle = [&](Settled how, Nanos at) {
      for (std::size_t d : gets) {
        deliveries_[d].settled = how;
        deliveries_[d].hold_end = at;
      }
      gets.clear();
    };
    auto commit_unit = [&](Nanos begin, Nanos end, Outcome outcome) {
      const std::size_t first = messages_.size();
      for (const Record* r : puts) messages_.push_back({r, pi, begin, end, outcome, first, {}});
      puts.clear();
      settle(outcome == Outcome::committed ? Settled::committed : Settled::in_doubt, end);
    };
    // A stop or a replaced shared file broke the connection: what it held was free again once
    // that ended (or, when none is known, once the break was seen).
    auto break_unit = [&](Nanos seen) {
      drop_puts("broken before its MQCMIT returned 0");
      for (std::size_t d : gets) {
        Delivery& delivery = deliveries_[d];
        const Window* w = breaks_.first_ending_after(delivery.get->begin);
        delivery.settled = Settled::broken;
        delivery.hold_end = w && w->begin <= seen ? w->end : seen;
      }
      gets.clear();
    };
    auto persistent_work = [&] {
      return std::any_of(puts.begin(), puts.end(), [](const Record* r) { return r->persistent; }) ||
             std::any_of(gets.begin(), gets.end(), [&](std::size_t d) { return deliveries_[d].get->persistent; });
    };

    for (const Record& r : p.records) {
      if (r.act != Act::commit_begins) time_call(pi, r, r.act == Act::commit && persistent_work());
      if (r.reason == kConnectionBroken) {
        break_unit(r.end);
        if (r.act == Act::commit) commit_began.reset();
        continue;
      }
      switch (r.act) {
        case Act::connect:
          if (r.reason == 0) conn = r.begin;
          break;
        case Act::open: break;
        case Act::put:
          if (r.reason == 0) puts.push_back(&r);
          break;
        case Act::get:
          if (r.reason == 0) {
            gets.push_back(deliveries_.size());
            deliveries_.push_back({.process = pi, .get = &r, .conn_begin = conn});
          }
          break;
        case Act::commit_begins: commit_began = r.begin; break;
        case Act::commit:
          // Any failure but a broken connection leaves the unit as it was: the worker backs it out.
          commit_began.reset();
          if (r.reason == 0) commit_unit(r.begin, r.end, Outcome::committed);
          break;
        case Act::backout:
          if (r.reason == 0) {
            drop_puts("backed out");
            settle(Settled::backed_out, r.end);
          }
          break;
        case Act::disconnect:
          // MQDISC commits what the unit of work still holds.
          commit_unit(r.begin, r.end, r.reason == 0 ? Outcome::committed : Outcome::in_doubt);
          break;
      }
    }
    // A unit of work still open when the process ended: killed in MQCMIT (in doubt) or before.
    if (commit_began) {
      commit_unit(*commit_began, p.reaped, Outcome::in_doubt);
    } else {
      drop_puts("left open when its producer ended before MQCMIT");
      settle(Settled::killed, p.reaped);
    }
  }

  void time_call(std::size_t pi, const Record& r, bool persistent_commit) {
    Figures& f = report_.figures;
    if (r.reason != 0) ++f.reasons[{std::string(act_name(r.act)), r.reason}];
    if (r.reason == kUnexpectedError) report_.add(Fault::unexpected_error, call_text(pi, r));
    const CallKind kind = call_kind(r);
    const Nanos took = r.end - r.begin;
    const bool writer = writer_stalls_.overlaps(r.begin, r.end);
    const bool syncer = syncer_stalls_.overlaps(r.begin, r.end);
    const bool itself = own_stalls_[pi].overlaps(r.begin, r.end);
    auto note = [&](LongestCall& longest) {
      if (took > longest.duration) longest = {took, call_text(pi, r), writer, syncer};
    };
    note(f.longest[static_cast<std::size_t>(kind)]);
    if (kind == CallKind::waiting_get || itself) return;
    if (!writer) {
      note(f.longest_unstalled);
      if (limits_.stall_limit && took > *limits_.stall_limit) report_.add(Fault::over_stall_limit, call_text(pi, r));
    }
    if (persistent_commit && syncer) {
      note(f.longest_syncer_commit);
      if (limits_.syncer_bound && took > *limits_.syncer_bound)
        report_.add(Fault::over_syncer_bound, call_text(pi, r));
    }
  }

  void link_deliveries() {
    std::unordered_map<std::string_view, std::size_t> message_of;
    message_of.reserve(messages_.size());
    for (std::size_t m = 0; m < messages_.size(); ++m) message_of.emplace(messages_[m].put->body, m);
    for (std::size_t d = 0; d < deliveries_.size(); ++d) {
      auto it = message_of.find(deliveries_[d].get->body);
      if (it == message_of.end()) continue;
      deliveries_[d].message = it->second;
      messages_[it->second].deliveries.push_back(d);
    }
    for (Message& m : messages_)
      std::sort(m.deliveries.begin(), m.deliveries.end(),
                [&](std::size_t a, std::size_t b) { return deliveries_[a].get->end < deliveries_[b].get->end; });
  }

  void check_deliveries() {
    Figures& f = report_.figures;
    for (const Delivery& d : deliveries_) {
      ++f.deliveries;
      switch (d.settled) {
        case Settled::committed: ++f.consumed; break;
        case Settled::in_doubt: ++f.consumed_in_doubt; break;
        case Settled::backed_out: ++f.backed_out; break;
        case Settled::broken: ++f.broken; break;
        case Settled::open:
        case Settled::killed: ++f.killed; break;
      }
      if (d.message == kNone) {
        auto why = never_committed_.find(d.get->body);
        report_.add(Fault::phantom, delivery_text(d) + ": " +
                                        (why == never_committed_.end() ? std::string("put by no producer")
                                                                       : "its unit was " + why->second));
      } else if (d.get->end < messages_[d.message].commit_begin) {
        report_.add(Fault::phantom, delivery_text(d) + ": before its unit's MQCMIT began at " +
                                        at(messages_[d.message].commit_begin));
      }
    }
  }

  void check_messages() {
    Figures& f = report_.figures;
    for (Message& m : messages_) {
      (m.outcome == Outcome::committed ? f.committed : f.in_doubt)++;
      if (m.outcome == Outcome::in_doubt && !m.deliveries.empty()) ++f.in_doubt_delivered;
      std::vector<const Delivery*> commits;
      for (std::size_t d : m.deliveries)
        if (deliveries_[d].settled == Settled::committed) commits.push_back(&deliveries_[d]);
      if (commits.size() >= 2)
        report_.add(Fault::committed_twice, std::string(m.put->body) + " consumed by " + settle_text(*commits[0]) +
                                                " and by " + settle_text(*commits[1]));
      m.consumed = !commits.empty() ||
                   (!m.deliveries.empty() && deliveries_[m.deliveries.back()].settled == Settled::in_doubt);
      if (m.outcome == Outcome::committed && !m.consumed) {
        std::string text = message_text(m) + ", delivered " + std::to_string(m.deliveries.size()) + " times";
        if (!m.deliveries.empty()) text += ", the last " + settle_text(deliveries_[m.deliveries.back()]);
        report_.add(Fault::lost, std::move(text));
      }
      for (std::size_t i = 0; i + 1 < m.deliveries.size(); ++i) {
        const Delivery& d = deliveries_[m.deliveries[i]];
        const Delivery& next = deliveries_[m.deliveries[i + 1]];
        if (d.settled == Settled::committed || next.get->backout_count > d.get->backout_count) continue;
        report_.add(lock_in_replaced_file(d, next) ? Fault::backout_after_replaced_file : Fault::backout_too_low,
                    delivery_text(next) + " with BackoutCount " + std::to_string(next.get->backout_count) + " after " +
                        delivery_text(d) + " with BackoutCount " + std::to_string(d.get->backout_count) + ", " +
                        std::string(settled_name(d.settled)) + ", held until " + at(d.hold_end));
      }
    }
  }

  // Whether the lock of `d` may have lived only in a shared file replaced before `next` began:
  // its connection was made before the replacement, and the store had not backed it out before.
  bool lock_in_replaced_file(const Delivery& d, const Delivery& next) const {
    for (const Window& r : replacements_.from(d.conn_begin)) {
      if (r.begin > next.get->begin) break;
      const bool counted_before =
          (d.settled == Settled::backed_out || d.settled == Settled::broken) && d.hold_end < r.begin;
      if (!counted_before) return true;
    }
    return false;
  }

  void check_order() {
    std::vector<OrderMessage> messages;
    messages.reserve(messages_.size());
    std::vector<FreeInterval> free;
    for (std::size_t mi = 0; mi < messages_.size(); ++mi) {
      const Message& m = messages_[mi];
      messages.push_back({m.put->priority, m.commit_begin, m.commit_end, m.unit_first});
      if (m.outcome != Outcome::committed || !m.consumed) continue;
      Nanos from = m.commit_end;
      int expected = 0;
      for (std::size_t di : m.deliveries) {
        const Delivery& d = deliveries_[di];
        // A BackoutCount above what the logs explain means a delivery no log tells of (its consumer
        // killed inside MQGET) held the message somewhere in the gap: the gap is not free.
        if (d.get->backout_count <= expected && d.get->begin > from) free.push_back({from, d.get->begin, mi});
        from = std::max(from, d.hold_end);
        if (d.settled == Settled::committed) break;
        expected = d.get->backout_count + 1;
      }
    }
    std::vector<OrderQuery> queries;
    std::vector<std::size_t> query_delivery;
    Figures& f = report_.figures;
    for (std::size_t di = 0; di < deliveries_.size(); ++di) {
      const Delivery& d = deliveries_[di];
      if (d.message == kNone || d.get->end < messages_[d.message].commit_begin) continue;
      const Window* replaced = replacements_.first_ending_after(d.conn_begin);
      if (breaks_.overlaps(d.get->begin, d.get->end) || (replaced && replaced->begin <= d.get->end)) {
        ++f.gets_skipped_for_order;
        continue;
      }
      queries.push_back({d.get->begin, d.get->end, d.message});
      query_delivery.push_back(di);
    }
    f.gets_checked_for_order = queries.size();
    for (const OrderFault& fault : find_order_faults(messages, std::move(free), queries)) {
      const Delivery& d = deliveries_[query_delivery[fault.query]];
      report_.add(fault.by_priority ? Fault::priority_order : Fault::arrival_order,
                  delivery_text(d) + " (priority " + std::to_string(messages_[d.message].put->priority) +
                      ", committed at " + at(messages_[d.message].commit_end) + ", ended at " + at(d.get->end) +
                      ") while " + message_text(messages_[fault.ahead]) + " was free from " + at(fault.free_after) +
                      " to " + at(fault.free_before));
    }
  }

  void check_workers() {
    const std::optional<Nanos> end = run_.faults.terminated;
    for (const ProcessLog& p : run_.processes) {
      if (p.killed) continue;
      const bool clean = p.exit_code == 0 && p.signal == 0;
      const bool early = p.role != Role::drain && end && p.reaped < *end;
      if (clean && !early) continue;
      report_.add(Fault::worker_died, p.name + " ended at " + at(p.reaped) +
                                          (p.signal ? " by signal " + std::to_string(p.signal)
                                                    : " with exit code " + std::to_string(p.exit_code)) +
                                          (early ? ", before the end of the run" : ""));
    }
  }

  void count_run() {
    Figures& f = report_.figures;
    const Faults& faults = run_.faults;
    Nanos last = origin_;
    for (const ProcessLog& p : run_.processes) {
      last = std::max(last, p.reaped);
      (p.role == Role::producer ? f.producers : p.role == Role::consumer ? f.consumers : f.drains)++;
    }
    f.seconds_ns = last - origin_;
    f.kills = faults.kills;
    f.bursts = faults.bursts;
    f.stop_starts = static_cast<int>(faults.stops.size());
    for (const Stall& s : faults.stalls) {
      ++f.stalls_sent[static_cast<std::size_t>(s.holder)];
      if (s.hit) ++f.stalls_hit[static_cast<std::size_t>(s.holder)];
    }
    f.replaced_deleted = faults.deleted;
    f.replaced_copied = faults.copied;
    f.depth_after_drain = faults.depth_after_drain;
    f.unparsed_lines = run_.unparsed_lines;
  }

  std::string at(Nanos t) const {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f s", static_cast<double>(t - origin_) / 1e9);
    return text;
  }
  std::string call_text(std::size_t pi, const Record& r) const {
    return run_.processes[pi].name + " " + std::string(call_kind_name(call_kind(r))) + " at " + at(r.begin) +
           ", reason " + std::to_string(r.reason);
  }
  std::string delivery_text(const Delivery& d) const {
    return run_.processes[d.process].name + " got " + d.get->body + " at " + at(d.get->begin);
  }
  std::string settle_text(const Delivery& d) const {
    return run_.processes[d.process].name + " (" + std::string(settled_name(d.settled)) + ", held until " + at(d.hold_end) + ")";
  }
  std::string message_text(const Message& m) const {
    return m.put->body + " (priority " + std::to_string(m.put->priority) + ", committed by " +
           run_.processes[m.process].name + " at " + at(m.commit_end) + ")";
  }

  const Run& run_;
  Limits limits_;
  Report report_;
  Nanos origin_ = 0;
  Windows breaks_;        // stops and replaced shared files
  Windows replacements_;
  Windows writer_stalls_;  // SIGSTOPs that stopped a real holder
  Windows syncer_stalls_;
  std::vector<Windows> own_stalls_;  // per process, every SIGSTOP it got
  std::vector<Message> messages_;
  std::vector<Delivery> deliveries_;
  std::unordered_map<std::string_view, std::string> never_committed_;  // body -> why
};

}  // namespace

Report analyse(const Run& run, const Limits& limits) { return Analysis(run, limits).report(); }

}  // namespace torture
