#pragma once

#include <poll.h>
#include <sys/resource.h>

#include <cstddef>
#include <vector>

// The numbers below the process's open-file limit that name an open descriptor (a poll marks those
// that name none, without opening one); for a limit lowered to a few dozen (empty above 4096).
inline std::vector<int> openDescriptorNumbers() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur > 4096) return {};
    std::vector<pollfd> numbers(files.rlim_cur);
    for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = {static_cast<int>(i), 0, 0};
    if (::poll(numbers.data(), numbers.size(), 0) < 0) return {};
    std::vector<int> open;
    for (const pollfd& number : numbers) {
        if ((number.revents & POLLNVAL) == 0) open.push_back(number.fd);
    }
    return open;
}

inline size_t openDescriptorCount() { return openDescriptorNumbers().size(); }
