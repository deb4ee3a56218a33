#include "Utilities/NSString+HTMLEscaping.h"

#include <array>
#include <cstdint>

namespace NSString_HTMLEscaping {

std::string stringByEscapingHTML(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    appendEscapingHTML(out, text);
    return out;
}

namespace {

// For each byte, the place of its replacement in kReplacements (0: none).
constexpr std::array<uint8_t, 256> kReplacementOf = [] {
    std::array<uint8_t, 256> table{};
    table[uint8_t('&')] = 1, table[uint8_t('<')] = 2, table[uint8_t('>')] = 3, table[uint8_t('"')] = 4, table[uint8_t('\'')] = 5;
    table[uint8_t('\n')] = 6;
    return table;
}();
constexpr std::string_view kReplacements[] = {"", "&amp;", "&lt;", "&gt;", "&quot;", "&#39;", "<br>\n"};

}  // namespace

void appendEscapingHTML(std::string& out, std::string_view text, bool lineBreaks) {
    // Runs of plain characters are appended whole; a byte is told plain by one table read, as a
    // document of many notes passes every character of every note through here.
    const char* plain = text.data();
    const char* const end = plain + text.size();
    for (const char* p = plain; p != end; ++p) {
        const uint8_t replacement = kReplacementOf[static_cast<uint8_t>(*p)];
        if (replacement == 0 || (replacement == 6 && !lineBreaks)) continue;
        out.append(plain, static_cast<size_t>(p - plain));
        out.append(kReplacements[replacement]);
        plain = p + 1;
    }
    out.append(plain, static_cast<size_t>(end - plain));
}

}  // namespace NSString_HTMLEscaping
