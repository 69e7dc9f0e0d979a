/*
 * Looks for gets that returned a message while a better one lay free from before the get began
 * until after it ended. Messages are ranked by commit time within their priority, then the queries
 * are taken by begin time while the free intervals begun by then are entered into the trees. Each
 * query asks the trees of higher priorities first and then its own. Faults come out in order of
 * the queries' begin times, not in the order of the queries given.
 */
#include "tests/mqi/torture/order_check.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <numeric>

namespace torture {
namespace {

constexpr int kPriorities = 10;
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

struct Slot {
  Nanos before = std::numeric_limits<Nanos>::min();
  std::size_t interval = kNone;
};
Slot later(const Slot& a, const Slot& b) { return b.before > a.before ? b : a; }

// The latest-ending free interval over a range of positions, with assignment at a position.
class MaxTree {
 public:
  // Node 1 is the root, the children of node i are 2i and 2i + 1, and the leaves start at size_. A
  // priority without messages still gets one empty leaf, so all() and prefix(0) work on it.
  explicit MaxTree(std::size_t n) : size_(std::bit_ceil(std::max<std::size_t>(n, 1))), nodes_(2 * size_) {}
  void set(std::size_t at, const Slot& slot) {
    at += size_;
    nodes_[at] = slot;
    for (at /= 2; at > 0; at /= 2) nodes_[at] = later(nodes_[2 * at], nodes_[2 * at + 1]);
  }
  const Slot& at(std::size_t position) const { return nodes_[size_ + position]; }
  const Slot& all() const { return nodes_[1]; }
  Slot prefix(std::size_t n) const {  // over [0, n)
    Slot best;
    // Climbs from both ends and takes a node when its parent would reach outside the range. With
    // size_ 4 and n 3, l is 4 and r is 7: node 6 (position 2) is taken, then node 2 (positions 0
    // and 1), and l meets r at 1.
    for (std::size_t l = size_, r = size_ + n; l < r; l /= 2, r /= 2) {
      if (l & 1) best = later(best, nodes_[l++]);
      if (r & 1) best = later(best, nodes_[--r]);
    }
    return best;
  }

 private:
  std::size_t size_;
  std::vector<Slot> nodes_;
};

int clamped(int priority) { return std::clamp(priority, 0, kPriorities - 1); }

}  // namespace

std::vector<OrderFault> find_order_faults(std::span<const OrderMessage> messages, std::vector<FreeInterval> free,
                                          std::span<const OrderQuery> queries) {
  // Each message that is ever free gets a position in its priority's tree, by commit time.
  std::vector<std::size_t> position(messages.size(), kNone);
  std::array<std::vector<std::size_t>, kPriorities> ranked;
  // 0 only marks the message as ever free here; its real position is filled in after the sort by
  // commit time.
  for (const FreeInterval& f : free) position[f.message] = 0;
  for (std::size_t m = 0; m < messages.size(); ++m)
    if (position[m] == 0) ranked[clamped(messages[m].priority)].push_back(m);
  std::array<std::vector<Nanos>, kPriorities> commit_ends;
  std::vector<MaxTree> trees;
  for (int p = 0; p < kPriorities; ++p) {
    std::vector<std::size_t>& r = ranked[p];
    std::sort(r.begin(), r.end(), [&](std::size_t a, std::size_t b) { return messages[a].commit_end < messages[b].commit_end; });
    for (std::size_t i = 0; i < r.size(); ++i) {
      position[r[i]] = i;
      commit_ends[p].push_back(messages[r[i]].commit_end);
    }
    trees.emplace_back(r.size());
  }

  // Slots refer to intervals by their index in this order, so free must not be reordered from here
  // on.
  std::sort(free.begin(), free.end(), [](const FreeInterval& a, const FreeInterval& b) { return a.after < b.after; });
  std::vector<std::size_t> order(queries.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return queries[a].begin < queries[b].begin; });

  std::vector<OrderFault> faults;
  auto report = [&](std::size_t query, const Slot& slot, bool by_priority) {
    const FreeInterval& f = free[slot.interval];
    faults.push_back({query, f.message, f.after, f.before, by_priority});
  };
  std::size_t next = 0;
  for (std::size_t qi : order) {
    const OrderQuery& q = queries[qi];
    // next only moves forward, as the queries come by begin time. A later interval of the same
    // message overwrites its earlier one in the tree.
    for (; next < free.size() && free[next].after < q.begin; ++next) {
      const std::size_t m = free[next].message;
      trees[clamped(messages[m].priority)].set(position[m], {free[next].before, next});
    }
    const OrderMessage& y = messages[q.message];
    const int py = clamped(y.priority);
    Slot higher;
    for (int p = py + 1; p < kPriorities; ++p) higher = later(higher, trees[p].all());
    // The comparison is strict: for a get from 10 to 20, an interval (5, 25) is a fault and (5,
    // 20) is not.
    if (higher.before > q.end) report(qi, higher, true);

    const std::vector<Nanos>& ends = commit_ends[py];
    // Counts the messages whose commit ended before y's began; commits that overlap prove no
    // order. With ends 3, 7, 9 and a commit_begin of 7, earlier is 1.
    const auto earlier = static_cast<std::size_t>(std::lower_bound(ends.begin(), ends.end(), y.commit_begin) - ends.begin());
    Slot first = trees[py].prefix(earlier);
    // Messages of y's own unit share its commit, so the prefix misses them; among them the lower
    // index came first. The loop stops as soon as one fault is certain.
    for (std::size_t j = y.unit_first; j < q.message && first.before <= q.end; ++j)
      if (clamped(messages[j].priority) == py && position[j] != kNone) first = later(first, trees[py].at(position[j]));
    if (first.before > q.end) report(qi, first, false);
  }
  return faults;
}

}  // namespace torture
