// Format + parse of a limit query response of about 25000 bytes with 199 groups, through the
// exported calls, beside pugixml parsing the same body alone, measured in the same run. Prints
// the medians' ratio at the end (goal: the round trip within 2x of the parse alone).
//
//   fieldmap_bench [benchmark flags]             timings and the ratio
//   fieldmap_bench --instructions CASE COUNT     runs one case COUNT times, untimed, for
//                                                callgrind (see callgrind.sh)
#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fieldmap.h"

#include "bench/support/figures.hpp"

namespace {

// Serves both as the size given to dmStartFormat and as the length of each output buffer that
// format() writes into, so the two stay equal.
constexpr std::int32_t kSize = 25000;
constexpr int kRows = 199;

struct Row {
  // "F001" to "F199" take five bytes with the terminator, so eight leave room.
  std::array<char, 8> id;
  std::string facility;
};

// Built once on the first call and then shared, so later formatting passes spend no time making
// row texts.
const std::vector<Row>& rows() {
  static const std::vector<Row> all = [] {
    std::vector<Row> out(kRows);
    for (int i = 0; i < kRows; ++i) {
      // The modulo holds the number to three digits: i = 0 gives F001 and i = 198 gives F199.
      // Starting facilities at 100000 likewise keeps each of those texts at the same width.
      std::snprintf(out[i].id.data(), out[i].id.size(), "F%03d", (i + 1) % 1000);
      out[i].facility = "FACILITY-" + std::to_string(100000 + i);
    }
    return out;
  }();
  return all;
}

// The caller's side of a query response: response fields, then one group per row.
void format(char* out) {
  dmStartFormat(kSize, "LIMIT");
  dmPutNextField("RSSOURCE", "LIMSRV1");
  dmPutNextField("RSBRANCH", "ZRH1");
  dmPutNextField("RSREQUESTID", "20240315-0000000000000000000000042");
  dmPutNextField("RSTRANTYP", "FACQUERY");
  dmPutNextField("RSDATE", "03152024");
  dmPutNextField("RSTIME", "14:03:59");
  dmPutNextField("RSREJREAS", "");
  // Written as a literal, so it has to change together with kRows.
  dmPutNextField("RSNUMROWS", "199");
  for (const Row& row : rows()) {
    // The row's id names the group, and the same id must close it below; it also serves as the row
    // number field.
    dmStartGroup(row.id.data());
    dmPutNextField("RSROWNUM", row.id.data());
    dmPutNextField("RSFACILITYID", row.facility.c_str());
    dmPutNextField("RSFACAVAIL", "000001234567.89");
    dmEndGroup(row.id.data());
  }
  dmEndFormat(out, "LIMIT");
}

std::size_t parse(const char* body) {
  dmStartParse(body);
  dmParseMsg();
  // Zeroed before the first call and handed back untouched to each later one, since the walk
  // through the fields is carried in it.
  char state[DM_STATE_SIZE] = {};
  char name[64];
  char value[DM_VALUE_MAX + 1];
  std::size_t fields = 0;
  while (dmGetNextField(state, name, value) == DM_SUCCESS) ++fields;
  dmEndParse();
  return fields;
}

const std::string& body() {
  // Formatted once; the string is built up to the first null byte, so body().size() is the length
  // of the text and not the 25000 bytes of the buffer.
  static const std::string text = [] {
    std::vector<char> out(kSize);
    format(out.data());
    return std::string(out.data());
  }();
  return text;
}

void pugixml_parse_alone(const std::string& text) {
  // The document is local, so freeing its tree is part of the measured cost. load_buffer works on
  // a copy and leaves the shared text intact for the next pass.
  pugi::xml_document doc;
  benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size(), pugi::parse_default,
                                           pugi::encoding_utf8));
}

void BM_PugixmlParseAlone(benchmark::State& state) {
  for (auto _ : state) pugixml_parse_alone(body());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body().size()));
}

void BM_FieldmapFormatAndParse(benchmark::State& state) {
  // Allocated outside the loop, so only formatting and parsing are timed; each pass overwrites the
  // last.
  std::vector<char> out(kSize);
  for (auto _ : state) {
    format(out.data());
    benchmark::DoNotOptimize(parse(out.data()));
  }
  // The body is counted once per iteration although it is written and then read.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body().size()));
}

void BM_FieldmapFormat(benchmark::State& state) {
  std::vector<char> out(kSize);
  for (auto _ : state) {
    format(out.data());
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_FieldmapParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parse(body().c_str()));
}

BENCHMARK(BM_PugixmlParseAlone);
BENCHMARK(BM_FieldmapFormatAndParse);
BENCHMARK(BM_FieldmapFormat);
BENCHMARK(BM_FieldmapParse);

// Runs the same work without the benchmark library's loop, so an instruction count covers exactly
// the requested passes. The case name is checked inside the loop, and an unknown one ends the run
// with status 2.
int run_untimed(const char* which, long count) {
  std::vector<char> out(kSize);
  for (long i = 0; i < count; ++i) {
    if (std::strcmp(which, "pugixml") == 0) {
      pugixml_parse_alone(body());
    } else if (std::strcmp(which, "roundtrip") == 0) {
      format(out.data());
      parse(out.data());
    } else {
      std::fprintf(stderr, "cases: pugixml, roundtrip\n");
      return 2;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Tested before Initialize, because the flag is this program's own and
  // ReportUnrecognizedArguments would refuse it.
  if (argc == 4 && std::strcmp(argv[1], "--instructions") == 0)
    return run_untimed(argv[2], std::atol(argv[3]));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vxlink::bench::FigureReporter figures;
  benchmark::RunSpecifiedBenchmarks(&figures);
  char what[96];
  std::snprintf(what, sizeof what, "body %zu bytes, %d groups: format+parse / pugixml parse alone", body().size(), kRows);
  // Times are compared, not rates, so lower is better: 300 us against 200 us is 1.5, within the
  // goal of 2.
  vxlink::bench::print_ratio(what, figures.time("BM_FieldmapFormatAndParse"), figures.time("BM_PugixmlParseAlone"),
                             "<= 2");
  benchmark::Shutdown();
  return 0;
}
