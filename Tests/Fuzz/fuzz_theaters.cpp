// Any bytes as a theaters document: the three theater builders answer lists within their limits,
// every theater has its address and showings, and every showing's showtimes are in order.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "TheaterBuilder.h"

namespace {

// Builds theaters from the same bytes in four ways and aborts when a list breaks its size limit,
// lacks an address or showings, or holds showtimes out of order. Each builder's result goes
// straight into one shared check, which also calls the link and calendar getters just to exercise
// them.
void check(const Theaters& theaters, size_t limit) {
    if (theaters.size() > limit) std::abort();
    for (const auto& theater : theaters) {
        if (!theater || !theater->address() || !theater->nowShowing()) std::abort();
        (void)theater->telephoneAsUrl();
        (void)theater->locationForCalendar();
        for (const auto& showing : theater->nowShowing()->sortedShowings()) {
            if (showing->theater() != theater) std::abort();
            bool untimed = false;
            std::optional<NSDate> previous;
            for (const auto& showtime : showing->times()) {
                if (!showtime->time()) {
                    untimed = true;
                    continue;
                }
                // Equal times pass, and showtimes without a time must come last: 7:00, 7:00, none
                // is accepted, while none, 7:00 aborts.
                if (untimed || (previous && *showtime->time() < *previous)) std::abort();
                previous = showtime->time();
                (void)showing->fandangoAppLinkForDate(*showtime->time());
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A limit of 0 must still give at most 15 theaters.
    check(TheaterBuilder::buildTheaters_limit_sort(text, 0, true), 15);
    check(TheaterBuilder::buildTheaters_limit_sort(text, 3, false), 3);
    check(TheaterBuilder::buildTheaters_forMovie(text, "20001"), 15);
    check(TheaterBuilder::buildTheater_withId(text, "7001"), 1);
    return 0;
}
