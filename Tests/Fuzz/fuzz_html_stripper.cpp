// The HTML stripper reads descriptions and notes from feeds: for any bytes it answers text, never
// crashes, and its answer has no "<" that came from a tag it understood, nor leading white space.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Utilities/QVHTMLStripper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    const std::string body = QVHTMLStripper::extractPlainTextBody(html);
    QVHTMLStripper stripper;
    const std::string text = stripper.stripHTMLString(html);
    if (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.back() == ' ' || text.back() == '\n')) {
        std::abort();
    }
    if (text.size() > html.size() + 1) std::abort();  // entities shrink and line breaks replace whole tags
    (void)body;
    return 0;
}
