// Loading and saving a Remote Config store of 10,000 keys, beside a bare FlexBuffers parse of the
// same file (read, walk the nested buffers and build the same maps, without verification). The
// goal: loading takes at most 1.5 times the bare parse.
#include <benchmark/benchmark.h>
#include <flatbuffers/flexbuffers.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "internal/config_store.h"
#include "internal/layered_configs.h"
#include "internal/store_file.h"

namespace {

using firebase::remote_config::internal::ConfigFile;
using firebase::remote_config::internal::LayeredConfigs;
using firebase::remote_config::internal::NamespacedConfigData;

constexpr int kKeys = 10000;

// Fetched and active hold the same 10,000 entries and defaults one, so a load reads 20,001
// entries.
LayeredConfigs Store() {
  LayeredConfigs configs;
  for (int i = 0; i < kKeys; ++i) {
    std::string key = "parameter_" + std::to_string(i);
    std::string value = "value of parameter " + std::to_string(i);
    configs.fetched.config["firebase"][key] = value;
    configs.active.config["firebase"][key] = value;
  }
  configs.defaults.config["firebase"]["greeting"] = "hello";
  configs.fetched.timestamp = configs.active.timestamp = 1765800000000ull;
  return configs;
}

// The first call writes the store and later ones only return its path. The process id in the
// folder name keeps simultaneous runs apart. BM_SaveStore overwrites this same file with equal
// content, so the loading benchmarks find the same data whatever the order.
const std::string& StorePath() {
  static const std::string path = [] {
    std::string folder = (std::filesystem::temp_directory_path() /
                          ("quillamore_rc_bench_" + std::to_string(::getpid())))
                             .string();
    std::filesystem::create_directories(folder);
    std::string file = folder + "/remote_config_data";
    ConfigFile(file).Save(Store());
    return file;
  }();
  return path;
}

NamespacedConfigData BareLayer(const flexbuffers::Reference& bytes) {
  NamespacedConfigData layer;
  flexbuffers::String text = bytes.AsString();
  auto root =
      flexbuffers::GetRoot(reinterpret_cast<const uint8_t*>(text.c_str()), text.size()).AsMap();
  flexbuffers::Map namespaces = root["config_"].AsMap();
  flexbuffers::TypedVector names = namespaces.Keys();
  for (size_t n = 0; n < names.size(); ++n) {
    flexbuffers::Map entries = namespaces.Values()[n].AsMap();
    flexbuffers::TypedVector keys = entries.Keys();
    auto& out = layer.config[names[n].AsKey()];
    for (size_t i = 0; i < keys.size(); ++i) {
      out[keys[i].AsKey()] = entries.Values()[i].AsString().str();
    }
  }
  layer.timestamp = root["timestamp_"].AsUInt64();
  return layer;
}

void BM_LoadStore(benchmark::State& state) {
  state.SetLabel("row:Remote Config store load|anchor:BM_BareFlexBuffersParse");
  // Asking for the path here writes the store, if it is not there yet, before timing starts.
  ConfigFile file(StorePath());
  for (auto _ : state) {
    LayeredConfigs loaded = file.Load();
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_LoadStore)->Unit(benchmark::kMillisecond);

void BM_BareFlexBuffersParse(benchmark::State& state) {
  for (auto _ : state) {
    std::string bytes;
    firebase::remote_config::internal::ReadWholeFile(StorePath(), ConfigFile::kMaxFileSize, &bytes);
    auto root =
        flexbuffers::GetRoot(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()).AsMap();
    LayeredConfigs parsed;
    parsed.fetched = BareLayer(root["fetched"]);
    parsed.active = BareLayer(root["active"]);
    parsed.defaults = BareLayer(root["defaults"]);
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_BareFlexBuffersParse)->Unit(benchmark::kMillisecond);

void BM_SaveStore(benchmark::State& state) {
  // Built once outside the loop, so that only saving is timed.
  LayeredConfigs configs = Store();
  ConfigFile file(StorePath());
  for (auto _ : state) file.Save(configs);
}
BENCHMARK(BM_SaveStore)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
