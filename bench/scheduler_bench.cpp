// How exactly the scheduler wakes for a due request, and what its worker costs while idle.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <thread>

#include "firebase/scheduler.h"

namespace {

using Clock = std::chrono::steady_clock;

// Schedules a request `delay` ms ahead and measures how late it starts. The iteration time is the
// lateness alone.
void BM_WakeLateness(benchmark::State& state) {
  firebase::Scheduler scheduler;
  const auto delay = std::chrono::milliseconds(state.range(0));
  double worst_us = 0;
  for (auto _ : state) {
    firebase::Semaphore ran;
    Clock::time_point started;
    Clock::time_point due = Clock::now() + delay;
    scheduler.Schedule([&] {
      started = Clock::now();
      ran.Post();
    }, static_cast<uint64_t>(state.range(0)));
    ran.Wait();
    double late = std::chrono::duration<double>(started - due).count();
    worst_us = std::max(worst_us, late * 1e6);
    state.SetIterationTime(std::max(late, 0.0));
  }
  state.counters["worst_late_us"] = worst_us;
}
BENCHMARK(BM_WakeLateness)->Arg(1)->Arg(5)->Arg(20)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(100);

double ProcessCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// A scheduler whose only request is an hour away, watched for half a second of wall time: the
// CPU time the process spends meanwhile is the worker's idle cost.
void BM_IdleCpu(benchmark::State& state) {
  firebase::Scheduler scheduler;
  scheduler.Schedule([] {}, 3600 * 1000);
  double cpu_ms = 0;
  for (auto _ : state) {
    double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cpu_ms = (ProcessCpuSeconds() - before) * 1e3;
  }
  state.counters["idle_cpu_ms_per_500ms"] = cpu_ms;
}
BENCHMARK(BM_IdleCpu)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
