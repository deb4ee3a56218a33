#include "MovieBuilderServices.h"

#include <mutex>

namespace {
std::mutex servicesMutex;
MovieBuilderServices& installed() {
    static MovieBuilderServices services;
    return services;
}
}  // namespace

void MovieBuilderServices::set(MovieBuilderServices services) {
    std::lock_guard lock(servicesMutex);
    installed() = std::move(services);
}

MovieBuilderServices MovieBuilderServices::current() {
    std::lock_guard lock(servicesMutex);
    return installed();
}
