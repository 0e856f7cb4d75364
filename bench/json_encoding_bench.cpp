// Encoding of an export document dominated by flawed-value records, the shape of a long
// measurement: one sub-measurement holding a million values.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "document/measurement_data_output.h"
#include "text/json_writer.h"

using namespace results_reader;

namespace {

MeasurementDataOutput<> documentOfFlawedValues(std::size_t count) {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> reading(-5.0, 400.0);
  std::uniform_int_distribution<int> mark(0, 9);
  std::uniform_int_distribution<int> decimals(0, 6);

  std::vector<FlawedValue> values;
  values.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Readings as instruments store them: a few decimals, now and then a flaw mark or none.
    double scale = 1.0;
    for (int d = decimals(random); d > 0; --d) scale *= 10.0;
    const double value = static_cast<double>(static_cast<std::int64_t>(reading(random) * scale)) / scale;
    switch (mark(random)) {
      case 0: values.push_back({value, "H"}); break;
      case 1: values.push_back({value, "L"}); break;
      case 2: values.push_back({std::nullopt, std::nullopt}); break;
      default: values.push_back({value, std::nullopt}); break;
    }
  }

  MeasurementData data;
  data.setSubmeasure("Isolationswiderstand", "\xCE\xA9", std::move(values),
                     ValueFormatterInfo{{{{"mega", 2}, {0.5, 400.0}}, {{"kilo", 0}, {0.001, 0.9}}}});
  MeasurementDataOutput<> root;
  root.dbVersion = 2;
  root.measurementData.push_back(std::move(data));
  root.dischargingData = DischargingValue{0.25, 12.5};
  return root;
}

// The writer's own buffer, as the tool prints it.
void BM_WriteMillionFlawedValues(benchmark::State& state) {
  const MeasurementDataOutput<> root = documentOfFlawedValues(1'000'000);
  std::size_t bytes = 0;
  for (auto _ : state) {
    JsonWriter writer;
    writer.write(root);
    bytes = writer.text().size();
    benchmark::DoNotOptimize(writer.text().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["document_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteMillionFlawedValues)->Unit(benchmark::kMillisecond);

// The same text, encoded by encodeJson and copied into one std::string.
void BM_EncodeMillionFlawedValues(benchmark::State& state) {
  const MeasurementDataOutput<> root = documentOfFlawedValues(1'000'000);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text(encodeJson(root).view());
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["document_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeMillionFlawedValues)->Unit(benchmark::kMillisecond);

}  // namespace
