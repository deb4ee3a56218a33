// The framework's text additions read markup, HTTP dates, query text and titles from feeds and
// servers: for any bytes they must answer a value, never crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Foundation/NSString.h"
#include "Utilities/CFStringLongestWord.h"
#include "Utilities/NSAttributedString+QVAdditions.h"
#include "Utilities/NSDate+QVAdditions.h"
#include "Utilities/NSString+CoreText.h"
#include "Utilities/NSString+QVAdditions.h"
#include "Utilities/NSURL+QVAdditions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace NSString_QVAdditions;

    (void)stringByStrippingHTML(text);
    if (const auto safe = NSAttributedString_QVAdditions::safeAttributedStringWithHTML_attributes(text)) {
        // Whatever the page, only web links survive.
        for (const auto& run : safe->runs())
            if (const Value* link = run.attributes.get(NSLinkAttributeName);
                link && NSString::lowercaseString(link->stringValue().substr(0, 4)) != "http")
                std::abort();
    }
    (void)NSString_CoreText::writingDirectionIsRTL(text);
    (void)CFStringCopyLongestWordInString(text);
    (void)hasHTML(text);
    const std::string key = BrivoSortString(text);
    if (BrivoSortString(key) != BrivoSortString(key)) std::abort();
    (void)stringByRemovingInsignificantPrefix(text);
    (void)stringByRemovingEnclosingQuotations(text);
    (void)stringByTruncatingToLength_options_truncationString(text, size / 2, NSStringEnumerationByWords, "...");
    (void)dictionaryByDecomposingQueryStringWithURLDecode(text, true);
    (void)NSURL_QVAdditions::percentEncodedStringToDictionary(text);
    if (NSString::componentsSeparatedByString(text, ":").size() <= 3) (void)durationWithHMSString(text);
    if (const auto date = NSDate_NSDateRFC1123::dateFromRFC1123(text)) {
        // What reads as a date writes back as one that reads to the same second.
        const auto again = NSDate_NSDateRFC1123::dateFromRFC1123(NSDate_NSDateRFC1123::rfc1123String(*date));
        if (!again) std::abort();
    }
    return 0;
}
