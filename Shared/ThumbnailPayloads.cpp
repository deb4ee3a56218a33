/*
 * Turns the builders' lists of shared objects into nested Value arrays for the retrieval commands
 * to wrap as results.
 */
#include "ThumbnailPayloads.h"

#include "UIKit/UIDeviceSettings.h"

namespace ThumbnailPayloads {

namespace {
template <class List>
Value objects(const List& list) {
    Value::Array array;
    array.reserve(list.size());
    for (const auto& object : list) {
        // Empty pointers are dropped, so the array can end up shorter than the list.
        if (object) array.emplace_back(object);
    }
    return Value(std::move(array));
}
}  // namespace

Value summaries(const MovieSummaryBuilder::Summaries& list) { return objects(list); }

Value slideshow(const FeaturedBuilder::Slideshow& show) {
    if (UIDeviceSettings::idiom() == UIUserInterfaceIdiomPhone) return objects(show.phone);
    // The two lists are told apart only by position, so landscape must stay first.
    return Value::array({objects(show.landscape), objects(show.portrait)});
}

Value calendar(const std::vector<CalendarThumbBuilder::Group>& groups) {
    Value::Array array;
    array.reserve(groups.size());
    for (const auto& group : groups) array.push_back(Value::array({Value(group.releaseDate), objects(group.movies)}));
    return Value(std::move(array));
}

}  // namespace ThumbnailPayloads
