#include "Utilities/NSString+HTMLEscaping.h"

namespace NSString_HTMLEscaping {

std::string stringByEscapingHTML(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    appendEscapingHTML(out, text);
    return out;
}

void appendEscapingHTML(std::string& out, std::string_view text, bool lineBreaks) {
    // Runs of plain characters are appended whole.
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        std::string_view replacement;
        switch (text[i]) {
            case '&': replacement = "&amp;"; break;
            case '<': replacement = "&lt;"; break;
            case '>': replacement = "&gt;"; break;
            case '"': replacement = "&quot;"; break;
            case '\'': replacement = "&#39;"; break;
            case '\n':
                if (lineBreaks) replacement = "<br>\n";
                break;
            default: break;
        }
        if (replacement.empty()) continue;
        out.append(text.data() + plain, i - plain);
        out.append(replacement);
        plain = i + 1;
    }
    out.append(text.data() + plain, text.size() - plain);
}

}  // namespace NSString_HTMLEscaping
