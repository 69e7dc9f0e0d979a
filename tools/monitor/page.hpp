// The monitor's pages, rendered on the server from a snapshot, so that they show the data before
// (and without) their script, which only fetches the same page again every 2 seconds and swaps
// its content in. One self-contained document each: styles and script inline, nothing fetched
// from elsewhere. Every text from the queue manager is escaped as HTML: UTF-8 shows as sent,
// control characters and bytes that are no UTF-8 as \xNN.
//   /                 the queues (sortable, a queue at 80% of its MAXDEPTH or more highlighted),
//                     depths and put and get rates over time, the connections, the latest alert
//                     and statistics records
//   /queue/NAME       one queue: its attributes and state, its depth and rates over time, and
//                     its first messages decoded (browsed, never taken)
// Times show as "YYYY-MM-DD HH:MM:SS" in the monitor's local time, the records' own times too.
#pragma once

#include "tools/monitor/browser.hpp"
#include "tools/monitor/sampler.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vxlink::monitor {

// The sorts of the queue table, by the `sort` query value; anything else sorts by name.
inline constexpr std::string_view kSorts[] = {"name", "depth", "full", "puts", "gets", "age"};
// Messages a queue's page shows.
inline constexpr std::size_t kShownMessages = 20;

std::string overview_html(const Snapshot& s, std::string_view sort);

// `messages` as the browser read them; `browse_error` why it could not ("" when it could).
std::string queue_html(const Snapshot& s, const std::string& queue, const std::vector<ShownMessage>& messages,
                       const std::string& browse_error);

}  // namespace vxlink::monitor
