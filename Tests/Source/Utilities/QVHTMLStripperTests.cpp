#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Utilities/QVHTMLStripper.h"

namespace {

TEST(QVHTMLStripper, TagsBecomeLineBreaksThatNeverPileUpAndFourEntitiesAreDecoded) {
    struct Case {
        const char* html;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"<p>one</p><p>two</p>", "one\ntwo"},
        {"a<br>b", "a\nb"},
        {"a<br/>b", "ab"},  // self-closing counts as an end tag
        {"<div><div>word</div></div>", "word"},
        {"fish &amp; chips", "fish & chips"},
        {"caf&eacute; &lt;b&gt;", "caf&eacute; <b>"},
        {"&amp;lt;", "&lt;"},  // "&amp;" last: an escaped entity stays escaped
        {"a&nbsp;b", "a b"},
        {"<P>upper</P>x", "upperx"},  // names are matched in lower case only
        {"<script>alert(1)</script>ok", "alert(1)ok"},
        {"before <unclosed tag and the rest", "before"},
        {"<>empty tag", "empty tag"},
        {"<img src=\"x\">caption", "caption"},
        {"<p class=\"x\">styled</p>", "styled"},
        {"", ""},
    };
    for (const Case& c : cases) {
        QVHTMLStripper stripper;
        EXPECT_EQ(stripper.stripHTMLString(c.html), c.text) << c.html;
    }
}

TEST(QVHTMLStripper, BodyExtractionAndNestedListTracking) {
    EXPECT_EQ(QVHTMLStripper::extractPlainTextBody("<html><head><title>T</title></head><body><p>Hi</p></body></html>"), "Hi");
    EXPECT_EQ(QVHTMLStripper::extractPlainTextBody("<b>fragment</b>"), "fragment");
    EXPECT_EQ(QVHTMLStripper::htmlBody("<body>one</body>x<body>two"), "onetwo");

    QVHTMLStripper stripper;
    stripper.setConvertListItems(true);
    EXPECT_EQ(stripper.stripHTMLString("<ul><li>a<ol><li>b<li>c</ol>d</ul>e"), "a\nb\nc\nd\ne");
    EXPECT_TRUE(stripper.enclosingListTags().empty());
    EXPECT_EQ(stripper.orderedListItemCount(), 2u);
    // An end tag that is not the innermost list leaves the stack alone and adds nothing.
    EXPECT_EQ(stripper.stripHTMLString("<ul><ol>x</ul>y"), "xy");
    EXPECT_EQ(stripper.enclosingListTags(), (std::vector<std::string>{"ul", "ol"}));
}

}  // namespace
