// Any bytes as a received limit body, through the four parsers, each followed by every getter of
// its record into buffers of exactly the size it needs. A body a parser refuses leaves no field
// of its record behind, neither its own nor one of the message before.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "creditgate/content/records.hpp"
#include "tests/fuzz/limit_records.hpp"
#include "tests/fuzz/scratch.hpp"

namespace {

using namespace vxlink::fuzz;

bool response_empty() {
  if (!limit_fields_empty(cg::kResponseFields)) return false;
  apbsGetLimitData(LIM_RSNUMROWS, std::string(8, 'x').data(), 8);  // the read cursor back to 0
  for (int row = 1; row <= 3; ++row) {  // the rows the fill wrote, and one more
    read_exact(16, [](char* b) { apbsGetLimitData(LIM_NEXT_READ_ROW, b, 16); });
    if (!limit_fields_empty(cg::kRowFields)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fresh_transport();
  // The first byte decides what the header says of the body; the rest is the body.
  std::strcpy(vxlink::courier::tpConn.last.inHeader.vxMsgFormat, data[0] & 1 ? "XML" : "NONE");
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  Values values(body);

  struct Parser {
    std::int32_t (*parse)(const char*);
    bool (*empty)();
  };
  const Parser parsers[] = {
      {apbsParseLimitReq, [] { return limit_fields_empty(cg::kRequestFields); }},
      {apbsParseLimitResp, response_empty},
      {apParseFacIssReq, [] { return facility_fields_empty(cg::kFacIssFields, apGetFacIssData); }},
      {apParseFacAmdReq, [] { return facility_fields_empty(cg::kFacAmdFields, apGetFacAmdData); }},
  };
  for (const Parser& p : parsers) {
    fill_records(values, 2);
    const std::int32_t status = p.parse(body.c_str());
    if (status == tpSUCCESS) {
      p.empty();  // every getter once over what was parsed
    } else {
      if (status != tpFAILURE && status != tpMSGTOOLARGE) __builtin_trap();
      if (!p.empty()) __builtin_trap();
    }
  }
  return 0;
}
