// How exactly the scheduler wakes for a due request, and what its worker costs while idle, each
// beside a plain condition-variable wait for the same time (the anchor).
//
// Row labels ("row:…|anchor:…|value:…") tell scripts/bench.sh which figures to pair.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "firebase/scheduler.h"

namespace {

using Clock = std::chrono::steady_clock;

// Schedules a request `delay` ms ahead and measures how late it starts. The iteration time is the
// lateness alone.
void BM_WakeLateness(benchmark::State& state) {
  state.SetLabel("row:scheduler wake-up lateness, " + std::to_string(state.range(0)) +
                 " ms|anchor:BM_CondVarWakeLateness/" + std::to_string(state.range(0)) +
                 "/iterations:100/manual_time");
  firebase::Semaphore ran;
  Clock::time_point started;
  firebase::Scheduler scheduler;  // goes first: no callback outlives what it uses
  const auto delay = std::chrono::milliseconds(state.range(0));
  double worst_us = 0;
  for (auto _ : state) {
    Clock::time_point due = Clock::now() + delay;
    scheduler.Schedule(
        [&] {
          started = Clock::now();
          ran.Post();
        },
        static_cast<uint64_t>(state.range(0)));
    if (!ran.TimedWait(30000)) {
      state.SkipWithError("the scheduled request did not run within 30 s");
      break;
    }
    double late = std::chrono::duration<double>(started - due).count();
    worst_us = std::max(worst_us, late * 1e6);
    state.SetIterationTime(std::max(late, 0.0));
  }
  state.counters["worst_late_us"] = worst_us;
}
BENCHMARK(BM_WakeLateness)
    ->Arg(1)
    ->Arg(5)
    ->Arg(20)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(100);

// The anchor: a thread waiting on a condition variable until the same due time.
void BM_CondVarWakeLateness(benchmark::State& state) {
  const auto delay = std::chrono::milliseconds(state.range(0));
  std::mutex mutex;
  std::condition_variable never;
  for (auto _ : state) {
    Clock::time_point due = Clock::now() + delay;
    std::unique_lock<std::mutex> lock(mutex);
    never.wait_until(lock, due);
    double late = std::chrono::duration<double>(Clock::now() - due).count();
    state.SetIterationTime(std::max(late, 0.0));
  }
}
BENCHMARK(BM_CondVarWakeLateness)
    ->Arg(1)
    ->Arg(5)
    ->Arg(20)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(100);

double ProcessCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// A scheduler whose only request is an hour away, watched for half a second of wall time: the
// CPU time the process spends meanwhile is the worker's idle cost.
void BM_IdleCpu(benchmark::State& state) {
  state.SetLabel(
      "row:scheduler idle CPU|anchor:BM_IdleNothing/iterations:3|value:idle_cpu_ms_per_500ms");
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

// The anchor: the same half second with no scheduler.
void BM_IdleNothing(benchmark::State& state) {
  double cpu_ms = 0;
  for (auto _ : state) {
    double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cpu_ms = (ProcessCpuSeconds() - before) * 1e3;
  }
  state.counters["idle_cpu_ms_per_500ms"] = cpu_ms;
}
BENCHMARK(BM_IdleNothing)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
