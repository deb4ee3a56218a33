/*
 * Puts together one console line from the wall-clock time in the local time zone, the process
 * name, the process and kernel thread ids and the message, and hands it to SystemLog.
 */
#include "Foundation/NSLog.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

#include "System/SystemLog.h"

void NSLogv(std::string_view message) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // strftime writes no milliseconds, so they come from the same clock reading: 1700000000007 ms
    // leaves 7, printed as 007.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    SystemLog::writeStandardError(NSString::stringWithFormat("%s.%03d %@[%d:%x] %@", stamp, static_cast<int>(millis),
                                                             SystemLog::processName(), static_cast<int>(getpid()),
                                                             static_cast<unsigned>(syscall(SYS_gettid)), message));
}
