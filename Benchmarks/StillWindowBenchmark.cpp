// A still window: the program (`movie-browser`, a phone) in its X11 window on a private Xvfb server,
// on a tab that has settled (Calendar, Favorites), left alone. What it costs to wait: the wake-ups of
// every thread of its process a second (each thread's voluntary and involuntary context switches,
// from /proc) and the process's CPU over the measured seconds, as counters. A still window should
// sleep until input, a timer, an animation or an answer comes.
//
// Beside it, the floor: a bare SDL window on the same server, waiting for input in SDL_WaitEvent
// (the libraries' own wait), with none of our code. The floor leaves out everything the program runs
// besides the window (its worker pool, timers, content host, accessibility watcher): all of it
// should be asleep too.
//
// A screen whose only motion is spinners: the first screen waiting on a host that takes the
// connections and never answers (the requests' time-out, 60 s, is beyond the run), its spinners turning. It should
// cost what the spinner's own picture costs; its floor is a bare SDL window of the program's size
// showing a picture of the program's, of which a spinner's square (40 pixels a side at the phone's
// scale of 2) is changed and shown twelve times a second, with none of our code.
//
// Each run starts its process afresh, lets it settle for kSettleSeconds (the launch, the tab's loads
// and the memory give-backs that follow them end within 20 s on a busy machine), then measures for
// kMeasureSeconds (the iteration's time is the measured time); run once (MB_BENCHMARK_ONCE, as CI
// runs every benchmark to see that it runs) a few seconds each. Without Xvfb (Scripts/setup.sh
// installs it) each benchmark fails, saying so.
// MB_STILL_WINDOW_PROGRAM names another build of the program to measure (one before a change).
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BenchmarkRuns.h"
#include "Support/OnlyThread.h"
#include "System/TemporaryFolder.h"

namespace {

const double kSettleSeconds = BenchmarkRuns::once() ? 3 : 20;
const double kMeasureSeconds = BenchmarkRuns::once() ? 1 : 10;

const std::string& scratch() {
    static const auto* folder = new TemporaryFolder("still-window-bench");
    return folder->path();
}

std::string findXvfb() {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/Xvfb";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// A child process running `run` with its output discarded; answers its id (or -1). `run` is any code
// (a window of its own), so this process must have no other thread at the fork.
template <class Body>
pid_t startChild(Body run) {
    if (!onlyThreadOfProcess()) return -1;
    const pid_t child = fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        run();
        _exit(127);
    }
    return child;
}

void stopChild(pid_t child) {
    if (child <= 0) return;
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
}

// A private X server on a display it picks itself (its number written to a pipe once it listens).
class XServer {
public:
    explicit XServer(const std::string& program) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        pid_ = fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, STDERR_FILENO);
            ::execl(program.c_str(), program.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                    "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~XServer() { stopChild(pid_); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Context switches of each thread of a process, by thread id.
std::map<std::string, long> contextSwitches(pid_t process) {
    std::map<std::string, long> switches;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/task", error)) {
        std::ifstream status(task.path() / "status");
        long count = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                count += std::stol(line.substr(line.find(':') + 1));
        }
        switches[task.path().filename().string()] = count;
    }
    return switches;
}

// The process's user and system time, in clock ticks.
long cpuTicks(pid_t process) {
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis; user and system time are the 12th and 13th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long user = 0, system = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        if (i == 12) user = std::stol(field);
        if (i == 13) system = std::stol(field);
    }
    return user + system;
}

bool alive(pid_t process) {
    int status = 0;
    return ::waitpid(process, &status, WNOHANG) == 0;
}

// Starts the process with `start` (given the display), lets it settle, and measures it.
template <class Start>
void measureStill(benchmark::State& state, Start start) {
    const std::string xvfb = findXvfb();
    if (xvfb.empty()) {
        state.SkipWithError("Xvfb is not installed");
        return;
    }
    double wakeUps = 0, busiest = 0, cpu = 0, threads = 0;
    for (auto _ : state) {
        XServer server(xvfb);
        if (server.display().empty()) {
            state.SkipWithError("Xvfb did not start");
            return;
        }
        const pid_t child = start(server.display());
        std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));  // settling, not a condition
        if (child <= 0 || !alive(child)) {
            state.SkipWithError("the process did not start, or ended");
            stopChild(child);
            return;
        }
        const auto before = contextSwitches(child);
        const long ticksBefore = cpuTicks(child);
        const auto began = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(kMeasureSeconds));  // the still time measured
        const auto after = contextSwitches(child);
        const long ticksAfter = cpuTicks(child);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        stopChild(child);
        state.SetIterationTime(seconds);
        long total = 0, most = 0;
        for (const auto& [thread, count] : after) {
            const auto found = before.find(thread);
            const long woke = count - (found == before.end() ? 0 : found->second);
            total += woke;
            most = std::max(most, woke);
        }
        wakeUps += static_cast<double>(total) / seconds;
        busiest += static_cast<double>(most) / seconds;
        cpu += 100.0 * static_cast<double>(ticksAfter - ticksBefore) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
        threads += static_cast<double>(after.size());
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["wakeups_per_s"] = wakeUps / runs;
    state.counters["busiest_thread_per_s"] = busiest / runs;
    state.counters["cpu_percent"] = cpu / runs;
    state.counters["threads"] = threads / runs;
}

std::string program() {
    const char* other = std::getenv("MB_STILL_WINDOW_PROGRAM");
    return other && *other ? other : MOVIE_BROWSER_PROGRAM;
}

void BM_StillWindow(benchmark::State& state, const char* url) {
    state.SetLabel(program());
    measureStill(state, [url](const std::string& display) {
        const std::string home = scratch() + "/home-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        std::filesystem::create_directories(home);
        return startChild([&] {
            ::setenv("DISPLAY", display.c_str(), 1);
            ::setenv("HOME", home.c_str(), 1);
            for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) ::unsetenv(name);
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");  // no desktop accessibility: a bare session
            const std::string path = program();
            ::execl(path.c_str(), path.c_str(), "--open", url, static_cast<char*>(nullptr));
        });
    });
}
BENCHMARK_CAPTURE(BM_StillWindow, calendar, "moviebrowser://tab/calendar")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_StillWindow, favorites, "moviebrowser://tab/favorites")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A host on loopback that takes connections (the kernel completes them) and never answers.
class SilentHost {
public:
    SilentHost() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 256) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    }
    ~SilentHost() {
        if (fd_ >= 0) ::close(fd_);
    }
    SilentHost(const SilentHost&) = delete;
    SilentHost& operator=(const SilentHost&) = delete;
    const std::string& url() const { return url_; }

private:
    int fd_ = -1;
    std::string url_;
};

void BM_StillWindow_Spinner(benchmark::State& state) {
    state.SetLabel(program());
    SilentHost host;
    if (host.url().empty()) {
        state.SkipWithError("no loopback socket");
        return;
    }
    measureStill(state, [&host](const std::string& display) {
        const std::string home = scratch() + "/home-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        std::filesystem::create_directories(home);
        return startChild([&] {
            ::setenv("DISPLAY", display.c_str(), 1);
            ::setenv("HOME", home.c_str(), 1);
            for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) ::unsetenv(name);
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
            const std::string path = program();
            ::execl(path.c_str(), path.c_str(), "--content-host", host.url().c_str(), static_cast<char*>(nullptr));
        });
    });
}
BENCHMARK(BM_StillWindow_Spinner)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The floor: an SDL window of the phone's size, waiting for input.
void BM_StillWindow_Floor(benchmark::State& state) {
    measureStill(state, [](const std::string& display) {
        return startChild([&] {
            ::setenv("DISPLAY", display.c_str(), 1);
            if (SDL_Init(SDL_INIT_VIDEO) != 0) _exit(1);
            SDL_Window* window = SDL_CreateWindow("floor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 375, 667, 0);
            if (!window) _exit(1);
            SDL_Event event;
            while (SDL_WaitEvent(&event)) {
                if (event.type == SDL_QUIT) break;
            }
            _exit(0);
        });
    });
}
BENCHMARK(BM_StillWindow_Floor)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The spinner's floor: the window the program opens for a phone on this display (its picture drawn
// at a scale of 2 and shown at the zoom that fits, as WindowHost::fittingZoom), a streaming texture
// of the whole picture, and twelve times a second a spinner's square of it changed, copied to the
// texture and the frame presented; waiting for input in between.
void BM_StillWindow_SpinnerFloor(benchmark::State& state) {
    measureStill(state, [](const std::string& display) {
        return startChild([&] {
            ::setenv("DISPLAY", display.c_str(), 1);
            if (SDL_Init(SDL_INIT_VIDEO) != 0) _exit(1);
            const int pictureWidth = 750, pictureHeight = 1334;
            SDL_Rect usable{0, 0, 1280, 1024};
            SDL_GetDisplayUsableBounds(0, &usable);
            const double zoom = std::min({2.0, (usable.w - 16) / 375.0, (usable.h - 48) / 667.0});
            SDL_Window* window = SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, static_cast<int>(375 * zoom),
                                                  static_cast<int>(667 * zoom), SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
            if (!window) _exit(1);
            SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
            if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
            if (!renderer) _exit(1);
            SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, pictureWidth, pictureHeight);
            if (!texture) _exit(1);
            std::vector<uint32_t> picture(static_cast<size_t>(pictureWidth) * pictureHeight, 0xFF202020u);
            SDL_UpdateTexture(texture, nullptr, picture.data(), pictureWidth * 4);
            const SDL_Rect square{355, 647, 40, 40};
            std::vector<uint32_t> spoke(static_cast<size_t>(square.w) * square.h);
            for (uint32_t step = 0;; ++step) {
                std::fill(spoke.begin(), spoke.end(), 0xFF000000u | (step % 12) * 0x0A0A0Au);
                SDL_UpdateTexture(texture, &square, spoke.data(), square.w * 4);
                SDL_RenderClear(renderer);
                SDL_RenderCopy(renderer, texture, nullptr, nullptr);
                SDL_RenderPresent(renderer);
                const Uint32 next = SDL_GetTicks() + 1000 / 12;
                SDL_Event event;
                while (!SDL_TICKS_PASSED(SDL_GetTicks(), next)) {
                    if (SDL_WaitEventTimeout(&event, static_cast<int>(next - SDL_GetTicks())) && event.type == SDL_QUIT) _exit(0);
                }
            }
        });
    });
}
BENCHMARK(BM_StillWindow_SpinnerFloor)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
