// What the station costs the machine while the receiver streams at the
// serial line's ceiling (240 channels x 12 sweeps/s, 2,880 samples/s), set
// against a floor: a plain reader that copies the same stream into a file at
// the station's 60-ms rhythm (floor_reader).
//
// Each case starts its own receiver simulator and program, lets it settle,
// then reads /proc over a fixed span:
//   cpu_pct        utime+stime of all threads (/proc/<pid>/stat), % of one core
//   cpu_exact_pct  the same from the scheduler's run time (schedstat), finer
//                  than the 10-ms ticks of the former
//   wakeups_per_s  voluntary+involuntary context switches of all threads
//   ratio_to_floor cpu_pct / the floor's cpu_pct (ratio_exact: the same of
//                  cpu_exact_pct); only when the floor ran first in this run
// and per thread "<name>#<n> cpu_pct" and "<name>#<n> wakeups_per_s" (n
// counts threads of the same name in the order they were created).
//
// Cases: the floor; mervaned recording (pictures on, 15-minute files; it
// starts at the next full minute, so the case waits up to a minute); mervaned
// idle (program loaded, measurement stopped); and, in a build with the
// windows, mervane recording and idle under QT_QPA_PLATFORM=offscreen (its
// plot windows hidden) and mervane --plot-windows recording on an X server of its
// own (Xvfb on a free display; the case is skipped where Xvfb is missing).
//
//   MERVANE_COST_SECONDS=30 build/rel/bench/station_cost_bench
//
// The stations search their sweeps for burst candidates ([detect]=1, as a
// new station does); MERVANE_COST_DETECT=0 runs them without, for what the
// search costs.
//
// Run it on a machine as quiet as can be; the counters are one run's
// figures, so run it two or three times and take the lowest.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kChannels = 240;
constexpr int kSweepsPerSecond = 12;
constexpr auto kWarmUp = std::chrono::seconds(5);

std::chrono::seconds Span() {
  const char* text = std::getenv("MERVANE_COST_SECONDS");
  const int seconds = text ? std::atoi(text) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : 30);
}

std::string ReadText(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// One thread's (or the whole process's) counts at one moment.
struct TaskCounts {
  std::string name;
  double cpuSeconds = 0;       // utime+stime
  double exactSeconds = 0;     // schedstat run time
  long long switches = 0;      // voluntary + involuntary
};

// utime and stime of a /proc stat file, in seconds; the name is in parentheses
// and may hold blanks, so the fields are counted after its closing one.
double StatCpuSeconds(const std::string& stat) {
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TaskCounts ReadTask(const fs::path& task) {
  TaskCounts counts;
  const std::string stat = ReadText(task / "stat");
  if (stat.empty()) return counts;
  counts.name = stat.substr(stat.find('(') + 1, stat.rfind(')') - stat.find('(') - 1);
  counts.cpuSeconds = StatCpuSeconds(stat);
  std::istringstream schedstat(ReadText(task / "schedstat"));
  long long runNs = 0;
  schedstat >> runNs;
  counts.exactSeconds = runNs / 1e9;
  std::istringstream status(ReadText(task / "status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:")) {
      counts.switches += std::stoll(line.substr(line.find(':') + 1));
    }
  }
  return counts;
}

// A process's counts: the whole process from its stat, every thread by id.
struct ProcessCounts {
  double cpuSeconds = 0;
  std::map<int, TaskCounts> threads;
};

ProcessCounts ReadProcess(pid_t pid) {
  const fs::path process = "/proc/" + std::to_string(pid);
  ProcessCounts counts;
  counts.cpuSeconds = StatCpuSeconds(ReadText(process / "stat"));
  std::error_code error;
  for (const auto& task : fs::directory_iterator(process / "task", error)) {
    TaskCounts thread = ReadTask(task.path());
    if (!thread.name.empty()) counts.threads[std::stoi(task.path().filename().string())] = thread;
  }
  return counts;
}

struct Cost {
  double cpuPct = 0;
  double exactPct = 0;
  double wakeupsPerSecond = 0;
};

// Sets the counters of `state` from two readings `seconds` apart.
Cost ReportCost(benchmark::State& state, const ProcessCounts& before, const ProcessCounts& after, double seconds) {
  Cost total;
  total.cpuPct = 100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds;
  std::map<std::string, int> sameName;
  for (const auto& [tid, thread] : after.threads) {  // ids rise with creation
    const auto earlier = before.threads.find(tid);
    const TaskCounts start = earlier != before.threads.end() ? earlier->second : TaskCounts{};
    const double exact = 100.0 * (thread.exactSeconds - start.exactSeconds) / seconds;
    const double wakeups = (thread.switches - start.switches) / seconds;
    total.exactPct += exact;
    total.wakeupsPerSecond += wakeups;
    const std::string label = thread.name + "#" + std::to_string(sameName[thread.name]++);
    state.counters[label + " cpu_pct"] = exact;
    state.counters[label + " wakeups_per_s"] = wakeups;
  }
  state.counters["cpu_pct"] = total.cpuPct;
  state.counters["cpu_exact_pct"] = total.exactPct;
  state.counters["wakeups_per_s"] = total.wakeupsPerSecond;
  return total;
}

// A child program with its own working folder and environment additions;
// ended with SIGTERM (then SIGKILL) when it goes out of scope.
class Child {
 public:
  Child(const std::vector<std::string>& arguments, const fs::path& folder,
        const std::vector<std::string>& environment = {}) {
    pid_ = fork();
    if (pid_ != 0) return;
    if (chdir(folder.c_str()) != 0) _exit(127);
    for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ~Child() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 300; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  bool alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

// A temporary station folder, removed with everything in it.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string name = (fs::temp_directory_path() / "mervane-cost-XXXXXX").string();
    path_ = mkdtemp(name.data());
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string FrequencyProgram() {
  std::string text = "[number_of_measurements_per_sweep]=" + std::to_string(kChannels) + "\n" +
                     "[number_of_sweeps_per_second]=" + std::to_string(kSweepsPerSecond) + "\n" +
                     "[external_lo]=0.0\n[on_line_testpoint_number]=" + std::to_string(kChannels / 2) + "\n";
  for (int k = 1; k <= kChannels; ++k) {
    const int mark = k == 1 ? kSweepsPerSecond : (k == kChannels / 2 || k == kChannels) ? 1 : 0;
    char line[64];
    std::snprintf(line, sizeof line, "[%04d]=%.3f,%d\n", k, 45.0 + (k - 1) * (870.0 - 45.0) / (kChannels - 1), mark);
    text += line;
  }
  return text;
}

// Whether the stations search for burst candidates: unless MERVANE_COST_DETECT=0.
bool Detects() {
  const char* detect = std::getenv("MERVANE_COST_DETECT");
  return detect == nullptr || std::string(detect) != "0";
}

// A station folder recording (autostart) or idle, with pictures and 15-minute files.
void WriteStation(const fs::path& folder, const fs::path& link, bool autostart) {
  for (const char* sub : {"data", "log", "lightcurves", "overview"}) fs::create_directory(folder / sub);
  std::ofstream(folder / "mervane.cfg") << "[rxcomport]=" << link.string() << "\n"
                                        << "[frqfile]=FRQ00001.CFG\n[instrument]=COST\n[origin]=Mervane_cost_bench\n"
                                        << "[clocksource]=1\n[filetime]=900\n[fitsenable]=1\n[quicklook]=1\n"
                                        << "[mmode]=3\n[datapath]=data/\n[logpath]=log/\n[lcpath]=lightcurves/\n"
                                        << "[ovspath]=overview/\n[autostart]=" << (autostart ? 1 : 0) << "\n"
                                        << "[detect]=" << (Detects() ? 1 : 0) << "\n";
  std::ofstream(folder / "FRQ00001.CFG") << FrequencyProgram();
}

bool HostLogHas(const fs::path& folder, const std::string& text) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder / "log", error)) {
    if (ReadText(entry.path()).find(text) != std::string::npos) return true;
  }
  return false;
}

template <typename Predicate>
bool WaitFor(Predicate predicate, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!predicate()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return true;
}

std::optional<Cost> floorCost;  // set by the floor case, for the ratios of the later ones

// Measures `pid` over the span once it is warm; false (and the state skipped) when it died.
std::optional<Cost> Measure(benchmark::State& state, const Child& program) {
  std::this_thread::sleep_for(kWarmUp);
  const ProcessCounts before = ReadProcess(program.pid());
  const auto start = Clock::now();
  std::this_thread::sleep_for(Span());
  const ProcessCounts after = ReadProcess(program.pid());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!program.alive()) {
    state.SkipWithError("the program ended during the measurement");
    return std::nullopt;
  }
  const Cost cost = ReportCost(state, before, after, seconds);
  if (floorCost && floorCost->cpuPct > 0) state.counters["ratio_to_floor"] = cost.cpuPct / floorCost->cpuPct;
  if (floorCost && floorCost->exactPct > 0) state.counters["ratio_exact"] = cost.exactPct / floorCost->exactPct;
  return cost;
}

std::vector<std::string> SimulatorCommand(const fs::path& link) {
  return {MERVANE_RXSIM, "--link", link.string(), "--channels", std::to_string(kChannels), "--sweeps-per-second",
          std::to_string(kSweepsPerSecond)};
}

void BM_FloorReader(benchmark::State& state) {
  for (auto _ : state) {
    TemporaryFolder folder;
    const fs::path link = folder.path() / "rx";
    Child simulator(SimulatorCommand(link), folder.path());
    if (!WaitFor([&] { return fs::exists(link); }, std::chrono::seconds(10))) {
      state.SkipWithError("the simulator made no link");
      return;
    }
    Child reader({FLOOR_READER, link.string(), (folder.path() / "stream.bin").string()}, folder.path());
    if (const std::optional<Cost> cost = Measure(state, reader)) floorCost = cost;
    state.counters["bytes_per_s"] = fs::file_size(folder.path() / "stream.bin") / (kWarmUp + Span()).count();
  }
}

// A station program in a fresh station folder; `started` is the host log
// line after which it is measured.
void StationCase(benchmark::State& state, const char* program, bool autostart, const std::string& started,
                 const std::vector<std::string>& environment = {}, const std::vector<std::string>& options = {}) {
  for (auto _ : state) {
    TemporaryFolder folder;
    const fs::path link = folder.path() / "rx";
    WriteStation(folder.path(), link, autostart);
    Child simulator(SimulatorCommand(link), folder.path());
    if (!WaitFor([&] { return fs::exists(link); }, std::chrono::seconds(10))) {
      state.SkipWithError("the simulator made no link");
      return;
    }
    std::vector<std::string> command{program};
    command.insert(command.end(), options.begin(), options.end());
    Child station(command, folder.path(), environment);
    // A power-on start waits for the next full minute.
    if (!WaitFor([&] { return HostLogHas(folder.path(), started); }, std::chrono::seconds(150))) {
      state.SkipWithError(("the station never logged " + started).c_str());
      return;
    }
    Measure(state, station);
  }
}

void BM_HeadlessRecording(benchmark::State& state) {
  StationCase(state, MERVANED, true, "$HST:Continous measurement");
}

void BM_HeadlessIdle(benchmark::State& state) { StationCase(state, MERVANED, false, "$HST:Parametrisation RCU"); }

#ifdef MERVANE_DESKTOP
void BM_DesktopOffscreenRecording(benchmark::State& state) {
  StationCase(state, MERVANE_DESKTOP, true, "$HST:Continous measurement", {"QT_QPA_PLATFORM=offscreen"});
}

void BM_DesktopOffscreenIdle(benchmark::State& state) {
  StationCase(state, MERVANE_DESKTOP, false, "$HST:Parametrisation RCU", {"QT_QPA_PLATFORM=offscreen"});
}

// The X virtual framebuffer on the search path; empty when it is not installed.
std::string FindXvfb() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/Xvfb";
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// A display number no X server holds (neither its socket nor its lock file exists).
std::optional<int> FreeDisplay() {
  for (int display = 90; display < 190; ++display) {
    const std::string n = std::to_string(display);
    if (!fs::exists("/tmp/.X11-unix/X" + n) && !fs::exists("/tmp/.X" + n + "-lock")) return display;
  }
  return std::nullopt;
}

// The desktop program with its three plot windows shown, drawn by an X server.
void BM_DesktopPlotWindowsXvfbRecording(benchmark::State& state) {
  const std::string xvfb = FindXvfb();
  if (xvfb.empty()) {
    state.SkipWithError("Xvfb is not installed (Debian: apt install xvfb): the shown windows are not measured");
    return;
  }
  const std::optional<int> display = FreeDisplay();
  if (!display) {
    state.SkipWithError("no free X display number from :90 to :189");
    return;
  }
  const std::string name = ":" + std::to_string(*display);
  TemporaryFolder serverFolder;
  Child server({xvfb, name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, serverFolder.path());
  if (!WaitFor([&] { return fs::exists("/tmp/.X11-unix/X" + std::to_string(*display)); }, std::chrono::seconds(10))) {
    state.SkipWithError(("Xvfb did not open display " + name).c_str());
    return;
  }
  StationCase(state, MERVANE_DESKTOP, true, "$HST:Continous measurement", {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + name},
              {"--plot-windows"});
}
#endif

}  // namespace

BENCHMARK(BM_FloorReader)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_HeadlessRecording)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_HeadlessIdle)->Iterations(1)->Unit(benchmark::kSecond);
#ifdef MERVANE_DESKTOP
BENCHMARK(BM_DesktopOffscreenRecording)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_DesktopOffscreenIdle)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_DesktopPlotWindowsXvfbRecording)->Iterations(1)->Unit(benchmark::kSecond);
#endif
BENCHMARK_MAIN();
