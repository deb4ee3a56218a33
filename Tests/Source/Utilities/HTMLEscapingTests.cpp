#include <gtest/gtest.h>

#include <string>

#include "Utilities/NSString+HTMLEscaping.h"

using NSString_HTMLEscaping::appendEscapingHTML;
using NSString_HTMLEscaping::stringByEscapingHTML;

// Every character that means something in HTML text or a quoted attribute is replaced, wherever it
// stands in the text (first, last, side by side); line breaks become markup only when asked.
TEST(HTMLEscaping, ReplacesMarkupCharactersAndOptionallyLineBreaks) {
    struct Case {
        std::string text, escaped, withBreaks;
    };
    const Case cases[] = {
        {"", "", ""},
        {"plain words", "plain words", "plain words"},
        {"<b>\"Tom\" & 'Jerry'</b>", "&lt;b&gt;&quot;Tom&quot; &amp; &#39;Jerry&#39;&lt;/b&gt;",
         "&lt;b&gt;&quot;Tom&quot; &amp; &#39;Jerry&#39;&lt;/b&gt;"},
        {"&&", "&amp;&amp;", "&amp;&amp;"},
        {"one\ntwo\n", "one\ntwo\n", "one<br>\ntwo<br>\n"},
        {"\n<\n", "\n&lt;\n", "<br>\n&lt;<br>\n"},
        {"Caf\xC3\xA9 %@", "Caf\xC3\xA9 %@", "Caf\xC3\xA9 %@"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stringByEscapingHTML(c.text), c.escaped) << c.text;
        std::string out = "kept:";
        appendEscapingHTML(out, c.text);
        EXPECT_EQ(out, "kept:" + c.escaped) << c.text;
        out = "kept:";
        appendEscapingHTML(out, c.text, true);
        EXPECT_EQ(out, "kept:" + c.withBreaks) << c.text;
    }
}
