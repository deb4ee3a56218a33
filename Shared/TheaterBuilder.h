#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "Builder.h"
#include "Theater.h"

// Builds theaters from the theaters document that every showtime script answers:
// [{"pages": [[theater object, ...], ...], ...}] (only the first element of the top array is read).
// Text that is not JSON, or a document without pages, gives no theaters.
class TheaterBuilder : public Builder {
public:
    // The most theaters a list holds when no smaller limit is asked for.
    static constexpr int64_t kDefaultLimit = 15;

    // The first theater, over all pages in order, whose "id" is a string equal to theaterId; empty
    // when there is none.
    static Theaters buildTheater_withId(std::string_view text, std::string_view theaterId);
    // The theaters of the first page in document order, at most `limit` (15 when the limit is 0 or
    // less), sorted with sortTheaters when asked. `readable`, when given, says whether the text was a
    // theaters document at all (one with no theater is: nothing is near).
    static Theaters buildTheaters_limit_sort(std::string_view text, int64_t limit, bool sort, bool* readable = nullptr);
    // The theaters of all pages in order, at most 15, always sorted. The movie is not used to filter:
    // the script already kept only its showings. `readable` as above.
    static Theaters buildTheaters_forMovie(std::string_view text, std::string_view movieUid, bool* readable = nullptr);

    // One theater object; nullptr for a value that is not an object.
    static std::shared_ptr<Theater> build(const Value& theater);

private:
    // The "pages" array of the document, or nullptr.
    static const Value::Array* pagesOf(const Value& document);
};
