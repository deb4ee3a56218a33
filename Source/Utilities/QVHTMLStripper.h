#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSObject.h"

// Turns a fragment of simple HTML (descriptions, notes) into plain text without an HTML parser: the
// text between tags is kept, block-like tags (p, br, li, div, img, and list ends) become line feeds
// that never pile up, four entities are decoded ("&nbsp;", "&lt;", "&gt;", then "&amp;" last, so
// "&amp;lt;" stays "&lt;"), and the result is trimmed. Tag names are matched exactly (lower case);
// other markup is dropped but its text stays, script and style text included: the result is plain
// text for display, never markup that is safe to render. A "<" with no ">" after it drops the rest.
class QVHTMLStripper : public NSObject {
public:
    // The plain text of what lies between "<body>" and "</body>" (all of the input when it has no
    // "<body>"), with list tags tracked.
    static std::string extractPlainTextBody(std::string_view html);
    // Every stretch after an exact "<body>" up to the next "</body>" (or the end); the whole input
    // when there is no "<body>".
    static std::string htmlBody(std::string_view html);

    std::string stripHTMLString(std::string_view html);
    // The text a tag stands for ("\n"), or nullopt.
    std::optional<std::string> replacementStringForTag_isStartTag(std::string_view tag, bool isStartTag);

    const std::vector<std::string>& enclosingListTags() const { return enclosingListTags_; }
    uint32_t orderedListItemCount() const { return orderedListItemCount_; }
    bool convertListItems() const { return convertListItems_; }
    void setConvertListItems(bool convert) { convertListItems_ = convert; }

private:
    std::vector<std::string> enclosingListTags_;
    uint32_t orderedListItemCount_ = 0;
    bool convertListItems_ = false;
};
