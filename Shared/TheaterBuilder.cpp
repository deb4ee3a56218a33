/*
 * Parses the theaters document, finds its pages and turns theater objects into Theater values. The
 * three list functions share that path: parse, pagesOf, then build for each object they want. They
 * differ in which pages they walk, when they stop and whether they sort. The address and the
 * showings of each theater are delegated to their own builders.
 */
#include "TheaterBuilder.h"

#include "Foundation/NSString.h"
#include "MovieShowingsBuilder.h"
#include "TheaterAddressBuilder.h"

namespace {

std::string theaterText(const Value& theater, std::string_view key) {
    const auto text = Builder::textFor(theater, key);
    return text ? std::string(*text) : std::string();
}

}  // namespace

const Value::Array* TheaterBuilder::pagesOf(const Value& document) {
    const auto* top = document.asArray();
    // Checked before front(), which must not be called on an empty array.
    if (!top || top->empty()) return nullptr;
    return top->front()["pages"].asArray();
}

std::shared_ptr<Theater> TheaterBuilder::build(const Value& object) {
    if (!object.isDictionary()) return nullptr;
    auto theater = std::make_shared<Theater>();
    theater->setUid(theaterText(object, "id"));
    if (const auto screens = textFor(object, "screens")) {
        const int64_t count = NSString::integerValue(*screens);
        // The count is range-checked before it is narrowed: "12" gives 12, while "3000000000" is
        // above INT32_MAX and gives 0 instead of a wrapped number.
        theater->setScreensTotal(count >= INT32_MIN && count <= INT32_MAX ? static_cast<int32_t>(count) : 0);
    }
    theater->setTelephoneNumber(theaterText(object, "tel"));
    theater->setName(replaceHtmlFormattingForDisplay(theaterText(object, "name")));
    // The URL and ticket fields are set only when present, so otherwise Theater's own defaults
    // stay.
    if (const auto url = textFor(object, "url")) theater->setUrl(feedURL(*url));
    if (const auto type = textFor(object, "ticket_type")) theater->setTicketType(std::string(*type));
    if (const auto url = textFor(object, "ticket_url")) theater->setTicketURL(feedURL(*url));
    theater->setAddress(TheaterAddressBuilder::build(object));
    theater->setNowShowing(MovieShowingsBuilder::build_forDate(object["now_showing"], object["show_date"]));
    return theater;
}

Theaters TheaterBuilder::buildTheater_withId(std::string_view text, std::string_view theaterId) {
    auto document = parse(text);
    // `pages` points into `document`, so the document has to stay alive for as long as the pages
    // are read.
    const auto* pages = document ? pagesOf(*document) : nullptr;
    if (!pages) return {};
    for (const Value& page : *pages) {
        const auto* theaters = page.asArray();
        if (!theaters) continue;
        for (const Value& object : *theaters) {
            const auto id = textFor(object, "id");
            // The id is compared before building, so the address and showings of the other
            // theaters are never built.
            if (!id || *id != theaterId) continue;
            if (auto theater = build(object)) return {theater};
        }
    }
    return {};
}

Theaters TheaterBuilder::buildTheaters_limit_sort(std::string_view text, int64_t limit, bool sort, bool* readable) {
    auto document = parse(text);
    const auto* pages = document ? pagesOf(*document) : nullptr;
    // Set before the empty check, so a document whose pages array is empty still counts as
    // readable.
    if (readable) *readable = pages != nullptr;
    if (!pages || pages->empty()) return {};
    // A limit of 0 or -1 becomes 15; a positive one is used as it is, even above 15.
    const size_t wanted = static_cast<size_t>(limit > 0 ? limit : kDefaultLimit);
    Theaters theaters;
    if (const auto* first = pages->front().asArray()) {
        for (const Value& object : *first) {
            if (theaters.size() >= wanted) break;
            if (auto theater = build(object)) theaters.push_back(std::move(theater));
        }
    }
    // Sorting comes after the cut, so it only orders the theaters already kept. With a limit of 5,
    // the first five in the document are sorted, and a sixth is not considered even if it would
    // sort first.
    if (sort) sortTheaters(theaters);
    return theaters;
}

Theaters TheaterBuilder::buildTheaters_forMovie(std::string_view text, std::string_view, bool* readable) {
    auto document = parse(text);
    const auto* pages = document ? pagesOf(*document) : nullptr;
    if (readable) *readable = pages != nullptr;
    Theaters theaters;
    if (!pages) return theaters;
    const size_t wanted = static_cast<size_t>(kDefaultLimit);
    for (const Value& page : *pages) {
        const auto* objects = page.asArray();
        if (!objects) continue;
        for (const Value& object : *objects) {
            if (theaters.size() >= wanted) break;
            if (auto theater = build(object)) theaters.push_back(std::move(theater));
        }
        // The inner break leaves only the current page; this one stops the walk over the remaining
        // pages.
        if (theaters.size() >= wanted) break;
    }
    sortTheaters(theaters);
    return theaters;
}
