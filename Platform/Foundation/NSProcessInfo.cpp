/*
 * Answers questions about the running process and its machine by asking the kernel and C library
 * at the time of each call, so apart from the handed-over arguments nothing is cached. That
 * argument list and the unique-string counter are the mutable state; a mutex guards the first, and
 * the second is atomic. Start-up code should call setArguments before anyone asks for arguments or
 * the process name, since until then both come from /proc.
 */
#include "Foundation/NSProcessInfo.h"

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>

#include "ObjC/ObjCClass.h"
#include "System/UsableCPUs.h"

extern char** environ;

OBJC_REGISTER_CLASS(NSProcessInfo, NSObject);

namespace {

std::mutex argumentsLock;
std::vector<std::string>& storedArguments() {
    // Allocated once and never freed, so code running during static destruction can still read it.
    static auto* arguments = new std::vector<std::string>;
    return *arguments;
}

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::shared_ptr<NSProcessInfo> NSProcessInfo::processInfo() {
    static const auto* info = new std::shared_ptr<NSProcessInfo>(std::make_shared<NSProcessInfo>());
    return *info;
}

void NSProcessInfo::setArguments(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    // Stops at argc or at the first null pointer, whichever comes first. The copy is built before
    // locking, so the lock covers just the move.
    for (int i = 0; i < argc && argv && argv[i]; ++i) arguments.emplace_back(argv[i]);
    std::lock_guard lock(argumentsLock);
    storedArguments() = std::move(arguments);
}

std::vector<std::string> NSProcessInfo::arguments() const {
    {
        std::lock_guard lock(argumentsLock);
        // The returned copy is made while the lock is held. A handed-over list that is empty
        // counts as none.
        if (!storedArguments().empty()) return storedArguments();
    }
    // Not handed over (tests, tools): read what the kernel kept.
    std::vector<std::string> arguments;
    // The kernel ends each argument with a NUL, so splitting there keeps spaces and empty
    // arguments intact.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string argument;
    while (std::getline(in, argument, '\0')) arguments.push_back(argument);
    return arguments;
}

std::string NSProcessInfo::processName() const {
    auto args = arguments();
    if (!args.empty() && !args.front().empty()) return baseName(args.front());
    // Linux cuts this name to 15 characters, hence its place as the fallback.
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

int NSProcessInfo::processIdentifier() const { return static_cast<int>(::getpid()); }

std::map<std::string, std::string> NSProcessInfo::environment() const {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text = *entry;
        // Splits at the first '=', so "A=b=c" gives A the value "b=c".
        size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        // emplace keeps the first of duplicate names.
        variables.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return variables;
}

std::string NSProcessInfo::globallyUniqueString() const {
    static std::atomic<uint64_t> counter{0};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char text[160];
    // Nanoseconds stay below 0x3B9ACA00, so eight padded digits always hold them.
    std::snprintf(text, sizeof text, "%s-%d-%llX%08lX-%llX", hostName().c_str(), processIdentifier(),
                  static_cast<unsigned long long>(now.tv_sec), static_cast<unsigned long>(now.tv_nsec),
                  static_cast<unsigned long long>(counter.fetch_add(1)));
    return text;
}

std::string NSProcessInfo::hostName() const {
    char name[256] = {};
    // The byte held back stays zero, which terminates a name that fills the buffer.
    if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
    return name;
}

uint64_t NSProcessInfo::physicalMemory() const {
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

unsigned NSProcessInfo::processorCount() const {
    long count = ::sysconf(_SC_NPROCESSORS_CONF);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

unsigned NSProcessInfo::activeProcessorCount() const { return usableCPUCount(); }

NSOperatingSystemVersion NSProcessInfo::operatingSystemVersion() const {
    NSOperatingSystemVersion version;
    utsname name;
    if (::uname(&name) != 0) return version;
    long long parts[3] = {0, 0, 0};
    const char* p = name.release;
    for (int i = 0; i < 3 && *p; ++i) {
        char* end = nullptr;
        parts[i] = std::strtoll(p, &end, 10);
        // "6.1.0-18-amd64" gives 6, 1, 0; "6.1-rc2" stops at '-' and leaves the patch at 0.
        if (end == p || *end != '.') break;
        p = end + 1;
    }
    return {parts[0], parts[1], parts[2]};
}

std::string NSProcessInfo::operatingSystemVersionString() const {
    utsname name;
    if (::uname(&name) != 0) return {};
    return std::string(name.sysname) + " " + name.release;
}

bool NSProcessInfo::isOperatingSystemAtLeastVersion(NSOperatingSystemVersion wanted) const {
    NSOperatingSystemVersion v = operatingSystemVersion();
    // The first differing part decides: 6.1 is at least 5.15 because 6 > 5.
    if (v.majorVersion != wanted.majorVersion) return v.majorVersion > wanted.majorVersion;
    if (v.minorVersion != wanted.minorVersion) return v.minorVersion > wanted.minorVersion;
    return v.patchVersion >= wanted.patchVersion;
}

NSTimeInterval NSProcessInfo::systemUptime() const {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    // CLOCK_BOOTTIME also counts time spent suspended.
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}
