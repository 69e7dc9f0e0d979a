// Filling, validating and formatting one FX rate through the interface, beside the same four
// fields formatted with the record-mapping library directly, measured in the same run. Prints the
// medians' ratio at the end: what the record, its checks and the descriptor table cost on top.
//
//   quotefeed_bench [benchmark flags]             timings and the ratio
//   quotefeed_bench --instructions CASE COUNT     runs one case COUNT times, untimed, for callgrind
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "fieldmap.h"
#include "quotefeed/lifecycle.hpp"
#include "quotefeed.h"

#include "bench/support/figures.hpp"

namespace {

void fieldmap_alone(char* out) {
  dmStartFormat(AP_FX_BODY_SIZE, "FXRAT");
  dmPutNextField("CURRCODE", "USD");
  dmPutNextField("RATEDATE", "20240315");
  dmPutNextField("SPOTRATE", "0000000001.08250000");
  dmPutNextField("INCURRFLAG", "N");
  dmEndFormat(out, "FXRAT");
}

void through_the_record(char* out) {
  apSetFXData(AP_FX_CURRCODE, "USD");
  apSetFXData(AP_FX_RATEDATE, "20240315");
  apSetFXData(AP_FX_SPOTRATE, "0000000001.08250000");
  apSetFXData(AP_FX_INCURRFLAG, "N");
  apValidFXRate();
  apFormatFXRate(AP_FX_FORMAT_XML, AP_FX_BODY_SIZE, out);
}

void BM_FieldmapAlone(benchmark::State& state) {
  char out[AP_FX_BODY_SIZE];
  for (auto _ : state) {
    fieldmap_alone(out);
    benchmark::DoNotOptimize(out);
  }
}

void BM_RecordFormat(benchmark::State& state) {
  char out[AP_FX_BODY_SIZE];
  for (auto _ : state) {
    through_the_record(out);
    benchmark::DoNotOptimize(out);
  }
}

BENCHMARK(BM_FieldmapAlone);
BENCHMARK(BM_RecordFormat);

int run_untimed(const char* which, long count) {
  char out[AP_FX_BODY_SIZE];
  const bool record = std::strcmp(which, "record") == 0;
  if (!record && std::strcmp(which, "fieldmap") != 0) {
    std::fprintf(stderr, "cases: fieldmap, record\n");
    return 2;
  }
  for (long i = 0; i < count; ++i) record ? through_the_record(out) : fieldmap_alone(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The descriptor table of the sample configuration names the four fields in record order.
  if (chdir(FX_SAMPLES) != 0 || vxlink::quotefeed::load_descriptors() != tpSUCCESS) {
    std::fprintf(stderr, "cannot load %s/apFXRate_desc.dat\n", FX_SAMPLES);
    return 1;
  }
  if (argc == 4 && std::strcmp(argv[1], "--instructions") == 0) return run_untimed(argv[2], std::atol(argv[3]));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vxlink::bench::FigureReporter figures;
  benchmark::RunSpecifiedBenchmarks(&figures);
  vxlink::bench::print_ratio("FX rate set+validate+format / fieldmap format alone", figures.time("BM_RecordFormat"),
                             figures.time("BM_FieldmapAlone"), "reported");
  benchmark::Shutdown();
  return 0;
}
