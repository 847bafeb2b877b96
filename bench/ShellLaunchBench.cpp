// Launch time as a user pays it: from exec of the real application to its
// first titled window mapped on the X server, watched from outside the
// process. Each launch is a fresh process with its own home and runtime
// folders; run under xvfb-run (no window manager: top-level windows map as
// children of the root). Once the window is up and the launch has settled,
// the process's resident and proportional memory and its thread count are
// read from /proc, as a user's system monitor shows them, with where the
// resident memory is (anonymous, the shader compiler's library, other files)
// and the resident memory again once the launch is long over; so is the CPU
// time its threads ran until the window came, which a loaded machine moves
// less than the wall clock.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

extern char** environ;

namespace {

// Fresh folders for one launch, as a user's first start finds them.
std::vector<std::string> launchEnvironment() {
  std::string root = (std::filesystem::temp_directory_path() / "tolvane-launch-XXXXXX").string();
  if (!mkdtemp(root.data())) return {};
  for (const char* sub : {"/home", "/runtime"}) std::filesystem::create_directories(root + sub);
  std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0) continue;
    env.push_back(entry);
  }
  env.push_back("HOME=" + root + "/home");
  env.push_back("XDG_CONFIG_HOME=" + root + "/home/.config");
  env.push_back("XDG_DATA_HOME=" + root + "/home/.local/share");
  env.push_back("XDG_MUSIC_DIR=" + root + "/home/Music");
  env.push_back("XDG_RUNTIME_DIR=" + root + "/runtime");
  return env;
}

std::string windowTitle(xcb_connection_t* connection, xcb_window_t window) {
  auto cookie = xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
  std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(xcb_get_property_reply(connection, cookie, nullptr),
                                                                    &free);
  if (!reply) return {};
  const int length = xcb_get_property_value_length(reply.get());
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())), length > 0 ? length : 0);
}

struct Footprint {
  double cpuMs = 0;      // every thread's, from exec to the window
  double mainCpuMs = 0;  // the main thread's share of it
  double mainQueuedMs = 0;  // the main thread was ready to run but waited for a core
  double residentMiB = 0;
  double proportionalMiB = 0;
  int threads = 0;
  // Where the resident memory is: anonymous (heap, stacks, the GL driver's
  // buffers), the shader compiler's library, every other mapped file.
  double anonymousMiB = 0;
  double compilerMiB = 0;
  double filesMiB = 0;
  // Resident memory once the launch is long over, after whatever the first
  // seconds redraw.
  double laterResidentMiB = 0;
};

double rollupMiB(const std::string& text, const char* field) {
  const auto at = text.find(std::string("\n") + field + ":");
  return at == std::string::npos ? 0 : std::strtod(text.c_str() + at + std::strlen(field) + 2, nullptr) / 1024.0;
}

// Sums each mapping's resident kilobytes into anonymous, compiler or files.
void breakdownOf(const std::string& proc, Footprint& footprint) {
  std::ifstream smaps(proc + "/smaps");
  std::string line;
  double* into = nullptr;
  while (std::getline(smaps, line)) {
    if (line.empty()) continue;
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
      // "lo-hi perms offset dev inode [path]": a path starting with '/' is a file.
      const auto slash = line.find(" /");
      if (slash == std::string::npos) into = &footprint.anonymousMiB;
      else if (line.find("/libLLVM", slash) != std::string::npos) into = &footprint.compilerMiB;
      else into = &footprint.filesMiB;
      continue;
    }
    if (into && line.rfind("Rss:", 0) == 0) *into += std::strtod(line.c_str() + 4, nullptr) / 1024.0;
  }
}

void memoryOf(pid_t pid, Footprint& footprint) {
  const std::string proc = "/proc/" + std::to_string(pid);
  breakdownOf(proc, footprint);
  std::ifstream rollup(proc + "/smaps_rollup");
  const std::string text((std::istreambuf_iterator<char>(rollup)), std::istreambuf_iterator<char>());
  footprint.residentMiB = rollupMiB(text, "Rss");
  footprint.proportionalMiB = rollupMiB(text, "Pss");
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(proc + "/task", error); !error && it != decltype(it)(); ++it)
    ++footprint.threads;
}

// Milliseconds a thread has run and has waited on a run queue, from its schedstat.
std::pair<double, double> runAndQueuedMs(const std::string& task) {
  std::ifstream schedstat(task + "/schedstat");
  double run = 0, queued = 0;
  schedstat >> run >> queued;
  return {run / 1e6, queued / 1e6};
}

// CPU time, unlike the wall clock, hardly moves with what else the machine runs.
void cpuOf(pid_t pid, Footprint& footprint) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::tie(footprint.mainCpuMs, footprint.mainQueuedMs) = runAndQueuedMs(proc + "/task/" + std::to_string(pid));
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(proc + "/task", error); !error && it != decltype(it)(); ++it)
    footprint.cpuMs += runAndQueuedMs(it->path().string()).first;
}

// The sound font and the engine finish loading after the window shows on a
// slow launch; memory is read once they have had time to.
constexpr auto kSettle = std::chrono::seconds(2);
// A later reading, once the launch's redraws and its memory's return are over.
constexpr auto kLater = std::chrono::seconds(12);

// Milliseconds from exec to the first mapped window with a title; negative on
// failure (no display, no window within 10 s).
double launchOnce(xcb_connection_t* connection, std::string& title, Footprint& footprint) {
  std::vector<std::string> env = launchEnvironment();
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // Another build's application may be measured against this one's.
  const char* other = getenv("TOLVANE_LAUNCH_APP");
  std::string program = other && *other ? other : TOLVANE_APP_PATH;
  char* path = program.data();
  char* argv[] = {path, nullptr};

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, path, nullptr, nullptr, argv, envp.data()) != 0) return -1;
  double result = -1;
  std::vector<xcb_window_t> untitled;
  const int fd = xcb_get_file_descriptor(connection);
  while (result < 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    pollfd wait{fd, POLLIN, 0};
    poll(&wait, 1, 100);
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
      const auto now = std::chrono::steady_clock::now();
      const int type = event->response_type & ~0x80;
      xcb_window_t window = 0;
      if (type == XCB_MAP_NOTIFY) window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
      if (type == XCB_PROPERTY_NOTIFY) {
        auto* changed = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (changed->atom == XCB_ATOM_WM_NAME) window = changed->window;
      }
      free(event);
      if (!window || result >= 0) continue;
      title = windowTitle(connection, window);
      if (!title.empty()) {
        result = std::chrono::duration<double, std::milli>(now - start).count();
        cpuOf(pid, footprint);
      } else if (type == XCB_MAP_NOTIFY) {
        // Mapped before its title came: the title's arrival counts.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
      }
    }
  }
  if (result >= 0) {
    std::this_thread::sleep_for(kSettle);
    memoryOf(pid, footprint);
    std::this_thread::sleep_for(kLater - kSettle);
    Footprint later;
    memoryOf(pid, later);
    footprint.laterResidentMiB = later.residentMiB;
  }
  kill(pid, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    poll(nullptr, 0, 10);
  }
  // Drain what the closing windows sent.
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) free(event);
  return result;
}

void BM_ExecToTitledWindow(benchmark::State& state) {
  xcb_connection_t* connection = getenv("DISPLAY") ? xcb_connect(nullptr, nullptr) : nullptr;
  if (!connection || xcb_connection_has_error(connection)) {
    state.SkipWithError("needs an X display (xvfb-run)");
    if (connection) xcb_disconnect(connection);
    return;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection);
  std::string title;
  std::vector<double> launches, cpu, mainCpu, mainQueued, resident, proportional, threads, anonymous, compiler, files,
      later;
  for (auto _ : state) {
    Footprint footprint;
    const double ms = launchOnce(connection, title, footprint);
    if (ms < 0) {
      state.SkipWithError("no titled window within 10 s");
      break;
    }
    state.SetIterationTime(ms / 1e3);
    launches.push_back(ms);
    cpu.push_back(footprint.cpuMs);
    mainCpu.push_back(footprint.mainCpuMs);
    mainQueued.push_back(footprint.mainQueuedMs);
    resident.push_back(footprint.residentMiB);
    proportional.push_back(footprint.proportionalMiB);
    threads.push_back(footprint.threads);
    anonymous.push_back(footprint.anonymousMiB);
    compiler.push_back(footprint.compilerMiB);
    files.push_back(footprint.filesMiB);
    later.push_back(footprint.laterResidentMiB);
  }
  auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  if (!launches.empty()) {
    state.counters["median_ms"] = median(launches);
    state.counters["min_ms"] = *std::min_element(launches.begin(), launches.end());
    state.counters["max_ms"] = *std::max_element(launches.begin(), launches.end());
    state.counters["cpu_ms"] = median(cpu);
    state.counters["main_cpu_ms"] = median(mainCpu);
    state.counters["main_queued_ms"] = median(mainQueued);
    state.counters["rss_MiB"] = median(resident);
    state.counters["pss_MiB"] = median(proportional);
    state.counters["threads"] = median(threads);
    state.counters["rss_anon_MiB"] = median(anonymous);
    state.counters["rss_llvm_MiB"] = median(compiler);
    state.counters["rss_files_MiB"] = median(files);
    state.counters["rss_12s_MiB"] = median(later);
  }
  state.SetLabel("first window: " + title);
  xcb_disconnect(connection);
}
BENCHMARK(BM_ExecToTitledWindow)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
