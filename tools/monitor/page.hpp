// The monitor's page: one self-contained HTML document (styles and script inline, nothing fetched
// from elsewhere) that polls /api/state and draws the queue depths over time as an SVG plot, the
// queues, and the latest alert and statistics records. Texts from the records are set as text,
// never as markup.
#pragma once

#include <string_view>

namespace vxlink::monitor {

std::string_view page_html() noexcept;

}  // namespace vxlink::monitor
