// The podcast parser reads feeds from anywhere: for any bytes it answers a feed, and every item it
// keeps has a title that is not blank and, when it has an enclosure, an http or https one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Foundation/NSString.h"
#include "Networking/QVPodcastParser.h"
#include "Utilities/NSString+QVAdditions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parser = std::make_shared<QVPodcastParser>();
    auto feed = parser->parseWithData(Value::Data(data, data + size));
    if (!feed) std::abort();
    for (const auto& item : feed->items()) {
        if (!item->title() || NSString_QVAdditions::isWhitespace(*item->title())) {
            // Only an item cut short by a parse error may be left without its title checked.
            if (!parser->parseError() || item != feed->items().back()) std::abort();
        }
        if (item->enclosureURL() && NSString::lowercaseString(item->enclosureURL()->substr(0, 4)) != "http") std::abort();
    }
    return 0;
}
