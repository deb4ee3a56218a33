/*
 * Decides a text's writing direction by running ICU's bidirectional algorithm over it as one
 * paragraph; an ICU failure counts as left-to-right.
 */
#include "NSString+CoreText.h"

#include <unicode/ubidi.h>
#include <unicode/unistr.h>

#include <memory>

namespace NSString_CoreText {

bool writingDirectionIsRTL(std::string_view string) {
    if (string.empty()) return false;
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(string.data(), static_cast<int32_t>(string.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(ubidi_openSized(text.length(), 0, &status), ubidi_close);
    if (U_FAILURE(status) || !bidi) return false;
    ubidi_setPara(bidi.get(), text.getBuffer(), text.length(), UBIDI_DEFAULT_LTR, nullptr, &status);
    if (U_FAILURE(status)) return false;
    const int32_t runs = ubidi_countRuns(bidi.get(), &status);
    if (U_FAILURE(status) || runs <= 0) return false;
    int32_t start = 0, length = 0;
    const UBiDiDirection direction = ubidi_getVisualRun(bidi.get(), 0, &start, &length);
    // Run 0 is the leftmost on screen. In Hebrew followed by Latin it is the Latin run, itself
    // left-to-right, but it starts past index 0, which gives the right-to-left paragraph away.
    return direction == UBIDI_RTL || start != 0;
}

std::string CSSWritingDirection(std::string_view string) { return writingDirectionIsRTL(string) ? "rtl" : "ltr"; }

}  // namespace NSString_CoreText
