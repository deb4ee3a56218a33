/*
 * Converts small HTML snippets to attributed strings and checks the text, fonts, links and
 * paragraph styles that come out. Two helpers read the attributes at a character index, so those
 * checks depend on the exact converted text.
 */
#include <gtest/gtest.h>

#include <string>

#include "UIKit/NSAttributedStringHTML.h"
#include "UIKit/NSParagraphStyle.h"
#include "UIKit/UIFont.h"

namespace {

std::shared_ptr<UIFont> fontAt(const NSAttributedString& s, size_t index) {
    const NSAttributes attributes = s.attributesAtIndex_effectiveRange(index);
    const Value* font = attributes.get(NSFontAttributeName);
    return font ? font->asObject<UIFont>() : nullptr;
}

// A missing link attribute yields an empty string, which lets a test assert that a character has
// no link.
std::string linkAt(const NSAttributedString& s, size_t index) {
    const NSAttributes attributes = s.attributesAtIndex_effectiveRange(index);
    const Value* link = attributes.get(NSLinkAttributeName);
    return link ? link->stringValue() : "";
}

} // namespace

TEST(NSAttributedStringHTML, TextBreaksFontsAndLinks) {
    auto s = NSAttributedStringFromHTML(
        "<html><head><title>T</title><style>b{}</style></head><body>\n  <h1>Head</h1>"
        "<p>one   <b>two</b>\n<i>three</i><br>four <a href=' /x '>five</a></p><script>six()</script>"
        "<ul><li>a</li><li>b &amp; c</li></ul></body></html>");
    // Stops the test on null, since the lines below dereference s.
    ASSERT_TRUE(s);
    // Offsets used below count from here: "Head" is 0-3, its newline 4, "one" starts at 5, "two"
    // at 9, "three" at 13.
    EXPECT_EQ(s->string(), "Head\none two three\nfour five\na\nb & c");
    EXPECT_EQ(fontAt(*s, 0)->weight(), UIFont::Weight::Bold);       // heading
    EXPECT_EQ(fontAt(*s, 9)->weight(), UIFont::Weight::Bold);       // <b>two</b>
    EXPECT_TRUE(fontAt(*s, 13)->isItalic());                        // <i>three</i>
    EXPECT_EQ(fontAt(*s, 5)->weight(), UIFont::Weight::Regular);
    EXPECT_EQ(linkAt(*s, s->string().find("five")), "/x");          // as written, trimmed
    EXPECT_EQ(linkAt(*s, s->string().find("four")), "");
    for (const auto& run : s->runs()) EXPECT_TRUE(run.attributes.contains(NSParagraphStyleAttributeName));

    EXPECT_EQ(NSAttributedStringFromHTML("")->string(), "");
    // Neither the text nor the breaks inside the template may appear.
    EXPECT_EQ(NSAttributedStringFromHTML("x<template><p>hidden</p><br></template>y")->string(), "xy");
    EXPECT_EQ(NSAttributedStringFromHTML("<a href='u'><b>in</b> out</a>")->runs().size(), 2u);  // the link spans both fonts
    // Index 3 is the "o" of "out", past the bold part.
    EXPECT_EQ(linkAt(*NSAttributedStringFromHTML("<a href='u'><b>in</b> out</a>"), 3), "u");
}
