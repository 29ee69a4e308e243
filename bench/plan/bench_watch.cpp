// What watching a running program costs: one sample (the reads of /proc and
// its memory, the place on the road, one line of --watch output), and what a
// watch pays once (opening the process, playing the road). The program
// watched is the release build, started here on the example text with its
// output thrown away, and killed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "plan/run_road.h"
#include "proc/proc_reader.h"
#include "watch/watch_position.h"
#include "watch/watch_report.h"

namespace {

pid_t program = -1;

void stop_program() {
  if (program > 0) {
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
  }
}

pid_t running_program() {
  if (program < 0) {
    program = fork();
    if (program == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      execl(QUILL_PROGRAM, QUILL_PROGRAM, QUILL_EXAMPLE_TEXT, static_cast<char*>(nullptr));
      _exit(127);
    }
    std::atexit(stop_program);
    usleep(200000);  // past its start, into the opening sleep
  }
  return program;
}

RunPlan plan;
const Road& road = plan.road;
WatchedProcess watched;
ProcScratch scratch;

void BM_OneSample(benchmark::State& state) {
  int error = 0;
  if (open_process(running_program(), watched, error, scratch) != OpenOutcome::ok ||
      !plan_run(plan, QUILL_EXAMPLE_TEXT)) {
    state.SkipWithError("cannot open the program started here");
    return;
  }
  std::FILE* sink = std::fopen("/dev/null", "w");
  WatchView view{};
  view.run = RunMatch::same;
  ProcSample s{};
  for (auto _ : state) {
    if (!sample_process(watched, s)) {
      state.SkipWithError("the program ended");
      break;
    }
    view.state = s.stat.state;
    view.real_now = s.real_seconds;
    view.cpu_s = static_cast<double>(s.schedstat.cpu_ns) / 1e9;
    view.exact = s.counter_ok;
    view.counter = s.counter;
    view.rate = 1e9;
    view.interval_rate = NAN;
    view.position = locate(road, {s.counter, static_cast<std::int64_t>(s.io.syscw), s.stat.state,
                                  s.boot_seconds - view.cpu_s});
    print_watch_line(sink, road, view);
  }
  std::fclose(sink);
  close_process(watched);
}
BENCHMARK(BM_OneSample)->Unit(benchmark::kMicrosecond);

void BM_OpenProcess(benchmark::State& state) {
  int error = 0;
  for (auto _ : state) {
    if (open_process(running_program(), watched, error, scratch) != OpenOutcome::ok) {
      state.SkipWithError("cannot open the program started here");
      break;
    }
    close_process(watched);
  }
}
BENCHMARK(BM_OpenProcess)->Unit(benchmark::kMicrosecond);

void BM_PlayRoad(benchmark::State& state) {
  for (auto _ : state) {
    if (!plan_run(plan, QUILL_EXAMPLE_TEXT)) {
      state.SkipWithError("cannot divert the run's output");
      break;
    }
  }
}
BENCHMARK(BM_PlayRoad)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
