/*
 * Checks the mail that shares a movie, both as HTML and as plain text. The fixture fixes the hosts
 * that appear in links and replaces the share message fetcher with one that returns message_, so a
 * test picks the message, or none, before asking for a body. The HTML is compared with a stored
 * file, and other tests cover escaping, rejected links and the closing text.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "AppSettings.h"
#include "EmailUtil.h"
#include "ModelTestSupport.h"
#include "Utilities/QVDeviceSettings.h"

namespace {

std::string golden(const std::string& name) {
    // Binary mode keeps line endings as they are, since the comparison is byte for byte. A file
    // that cannot be opened gives an empty string, which then fails the comparison.
    std::ifstream in(std::string(MB_TEST_DATA_DIR) + "/Mail/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class MailBody : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        ASSERT_TRUE(AppSettings::setContentHostRoot("http://127.0.0.1:8642"));
        ASSERT_TRUE(AppSettings::setMakerHost("https://www.example.com"));
        // The lambda captures this and reads message_ at the time of the call, so changes made
        // inside a test take effect. TearDown must clear it, or the static fetcher would point to
        // a destroyed fixture.
        Movie::setEmailMessageFetcher([this](const std::string& uid) -> std::optional<std::string> {
            fetchedUid_ = uid;
            return message_;
        });
    }
    void TearDown() override {
        Movie::setEmailMessageFetcher(nullptr);
        AppSettings::reloadFromEnvironment();
        ModelTest::TearDown();
    }

    static std::shared_ptr<Movie> movie(const std::string& title, const std::string& shareLink) {
        auto m = std::make_shared<Movie>();
        m->setUid("20001");
        m->setTitle(title);
        auto posters = std::make_shared<Posters>();
        posters->setPosterForSize(PosterSizeLarge, NSURL::URLWithString("http://127.0.0.1:8642/images/posters/20001/large.jpg"));
        posters->setPosterForSize(PosterSizePoster, NSURL::URLWithString("http://127.0.0.1:8642/images/posters/20001/poster.jpg"));
        m->setPosters(posters);
        m->setShareLink(NSURL::URLWithString(shareLink));
        return m;
    }

    std::optional<std::string> message_ = "I thought you would like the trailer for <b>The Long Night</b>.";
    std::string fetchedUid_;
};

TEST_F(MailBody, MatchesTheLayout) {
    const std::string body =
        EmailUtil::emailBodyForMovie(*movie("The Long Night", "http://127.0.0.1:8642/trailers/northlight/the-long-night/"));
    EXPECT_EQ(fetchedUid_, "20001");
    // With this variable set, the stored file is replaced by the current body. The temporary
    // stream closes at the end of the statement, so the next line reads back what was just written
    // and the comparison says nothing new in that run.
    if (std::getenv("MB_WRITE_GOLDEN")) std::ofstream(std::string(MB_TEST_DATA_DIR) + "/Mail/email_body.html") << body;
    EXPECT_EQ(body, golden("email_body.html"));

    // Before release 6.0 the body is the bare table markup.
    QVDeviceSettings::setSystemVersion("5.1");
    const std::string bare =
        EmailUtil::emailBodyForMovie(*movie("The Long Night", "http://127.0.0.1:8642/trailers/northlight/the-long-night/"));
    // Only the html wrapper may differ between the two forms.
    EXPECT_EQ("<html>" + bare + "</html>", body);
    EXPECT_EQ(bare.rfind("<table", 0), 0u);
}

TEST_F(MailBody, HostileTitlesAndLinksStayText) {
    const std::string title = "<script>alert(\"x\")</script> & 'Friends' \" onerror=\"x";
    // Without a message the body falls back to a sentence containing the title, so the title is
    // checked both in that text and in the alt attribute.
    message_.reset();
    const std::string body = EmailUtil::emailBodyForMovie(*movie(title, "javascript:alert(1)"));
    EXPECT_EQ(body.find("<script"), std::string::npos);
    EXPECT_EQ(body.find("javascript:"), std::string::npos);
    // A raw quote here would end the alt attribute and turn the rest of the title into an
    // attribute of its own.
    EXPECT_EQ(body.find("\" onerror"), std::string::npos);
    const std::string escaped =
        "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;Friends&#39; &quot; onerror=&quot;x";
    EXPECT_NE(body.find("alt=\"" + escaped + "\""), std::string::npos);
    EXPECT_NE(body.find("<b>Check out the trailer for " + escaped + "</b>"), std::string::npos);
    EXPECT_NE(body.find("<a href=\"\" target=\"_blank\">"), std::string::npos);  // no link rather than a script
}

// The mail a mail program is handed as text: the same words as the page, each link written out
// after its words, the share message's markup dropped and its character references decoded.
TEST_F(MailBody, ThePlainTextFormHasTheSameWordsAndLinksWithoutMarkup) {
    // Covers both kinds of reference, named and numeric: &amp; becomes "&" and &#33; becomes "!".
    message_ = "I thought you would like <b>The Long Night</b> &amp; its <i>sequel</i>&#33;";
    EXPECT_EQ(EmailUtil::emailTextForMovie(*movie("The Long Night", "http://127.0.0.1:8642/trailers/northlight/the-long-night/")),
              "Check out the trailer for The Long Night\n\n"
              "I thought you would like The Long Night & its sequel!\n\n"
              "Watch Now: http://127.0.0.1:8642/trailers/northlight/the-long-night/\n\n"
              "Find more trailers at http://127.0.0.1:8642/, or get the app at http://127.0.0.1:8642/app/.\n\n"
              "Copyright \u00a9 2026 Kestrum. All rights reserved.\n"
              "Terms of Use: https://www.example.com/legal/\n"
              "Privacy Policy: https://www.example.com/privacy/\n");

    // Without a message or a web page, their lines are left out; a title stays as it was written.
    message_.reset();
    const std::string text = EmailUtil::emailTextForMovie(*movie("Night & <Day>", "javascript:alert(1)"));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It shows that the closing follows the heading directly, with no gap left by the missing
    // lines.
    EXPECT_EQ(text.rfind("Check out the trailer for Night & <Day>\n\nFind more trailers at ", 0), 0u) << text;
    EXPECT_EQ(text.find("javascript:"), std::string::npos);
    EXPECT_EQ(text.find("Watch Now"), std::string::npos);
}

TEST_F(MailBody, ClosingLinksToTheContentHost) {
    EXPECT_EQ(EmailUtil::_emailClosing(),
              "Find more trailers at <a href=\"http://127.0.0.1:8642/\" style=\"color:#333333!important; "
              "text-decoration:none!important\">http://127.0.0.1:8642/</a>, or get the app at <a "
              "href=\"http://127.0.0.1:8642/app/\" style=\"color:#333333!important; "
              "text-decoration:none!important\">http://127.0.0.1:8642/app/</a>.");
    // Each character is escaped once: the ampersand that begins "&lt;" must not itself become
    // "&amp;".
    EXPECT_EQ(EmailUtil::escapeHTML("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&#39;");
}

}  // namespace
