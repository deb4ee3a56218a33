/*
 * Checks small helpers for text, images, sounds, status bar and memory figures against hand-worked
 * results. The largest group covers attributed strings: trimming, filling templates and turning
 * untrusted HTML into text that keeps web links and paragraph styles. The helpers at the top
 * reduce a string's runs to plain vectors so that whole results can be compared. Several tests
 * change process-wide state such as the locale, the main bundle or the status bar, and they
 * confine the change or put the old value back before they end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Utilities/CFStringLongestWord.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSString.h"
#include "Utilities/NSAttributedString+QVAdditions.h"
#include "Utilities/NSData+Base64.h"
#include "Utilities/NSString+CoreText.h"
#include "Utilities/QVMemoryStatistics.h"
#include "Utilities/QVSound.h"
#include "Support/MainBundleAt.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "Utilities/UIApplication+QVAdditions.h"
#include "Utilities/UIApplication+QVCompatibility.h"
#include "Utilities/UIImage+Base64.h"
#include "UIKit/NSParagraphStyle.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImage.h"

namespace {

namespace AS = NSAttributedString_QVAdditions;

// One character but three bytes in UTF-8. Ranges in these strings count bytes, so it moves
// whatever follows by 3.
const char* const kObjectReplacement = "\xEF\xBF\xBC";

NSAttributes colored(const std::shared_ptr<UIColor>& color) {
    NSAttributes attributes;
    attributes.set(NSForegroundColorAttributeName, Value(color));
    return attributes;
}

// The link of every run that has one, in order.
std::vector<std::string> links(const NSAttributedString& string) {
    // Works run by run and does not merge neighbours, so the size of the result is also the number
    // of linked runs.
    std::vector<std::string> out;
    for (const auto& run : string.runs())
        if (const Value* link = run.attributes.get(NSLinkAttributeName)) out.push_back(link->stringValue());
    return out;
}

// The attribute names used anywhere in the string.
std::vector<std::string> attributeNames(const NSAttributedString& string) {
    // Duplicates are dropped and the names sorted, which makes the result independent of the order
    // of runs and of attributes within a run.
    std::vector<std::string> names;
    for (const auto& run : string.runs())
        for (const auto& [key, value] : run.attributes)
            if (std::find(names.begin(), names.end(), key) == names.end()) names.push_back(key);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// The expected paths lie under the temporary directory, so that object must exist before the first
// path is asked for.
TEST(UIApplicationAdditions, StandardDirectoriesAndStatusBarHeight) {
    TemporaryDirectory directory;
    EXPECT_EQ(UIApplication_QVCompatibility::applicationCacheDirectory(), directory.path() + "/cache/moviebrowser");
    EXPECT_EQ(UIApplication_QVCompatibility::applicationDocumentsDirectory(), directory.path() + "/data/moviebrowser/Documents");
    EXPECT_TRUE(std::filesystem::is_directory(UIApplication_QVCompatibility::applicationCacheDirectory()));

    // The shared application outlives this test, so its orientation and visibility are noted here
    // and put back at the end.
    auto application = UIApplication::sharedApplication();
    const auto orientation = application->statusBarOrientation();
    const bool hidden = application->isStatusBarHidden();
    application->setStatusBarHidden(false);
    EXPECT_EQ(UIApplication_QVAdditions::statusBarHeight(*application), 20);
    application->setStatusBarOrientation(UIInterfaceOrientationLandscapeLeft);  // a wide, 20-point-high frame
    EXPECT_GT(application->statusBarFrame().size.width, 20);
    EXPECT_EQ(UIApplication_QVAdditions::statusBarHeight(*application), 20);
    // A hidden bar has an empty frame, yet the height stays 20: the helper cannot simply return
    // the height of the current frame.
    application->setStatusBarHidden(true);
    EXPECT_TRUE(CGRectEqualToRect(application->statusBarFrame(), CGRectZero));
    EXPECT_EQ(UIApplication_QVAdditions::statusBarHeight(*application), 20);
    application->setStatusBarHidden(hidden);
    application->setStatusBarOrientation(orientation);
}

TEST(NSAttributedStringAdditions, Trimming) {
    auto blank = AS::attributedStringByTrimmingWhitespaceNewlinesAndObjectReplacementCharacters(
        NSAttributedString("  \n", colored(UIColor::redColor())));
    // When nothing is left there must be no runs either, not one empty run that still carries the
    // red colour.
    EXPECT_EQ(blank->string(), "");
    EXPECT_TRUE(blank->runs().empty());

    // The word keeps its own attributes, the trimmed edges had others.
    NSAttributedString text(std::string(kObjectReplacement) + " text " + kObjectReplacement, colored(UIColor::blueColor()));
    // Byte 4 is where the word begins: three bytes for the replacement character and one for the
    // space. The four bytes from there are exactly "text".
    text.addAttributes_range(colored(UIColor::redColor()), {4, 4});
    auto trimmed = AS::attributedStringByTrimmingWhitespaceNewlinesAndObjectReplacementCharacters(text);
    EXPECT_EQ(trimmed->string(), "text");
    // A single run shows that the blue edges are gone completely and left no empty runs behind.
    ASSERT_EQ(trimmed->runs().size(), 1u);
    EXPECT_TRUE(trimmed->runs()[0].attributes == colored(UIColor::redColor()));

    // Another set, with characters of several bytes kept whole.
    NSAttributedString accented("xxéa\xF0\x9F\x8E\xACxx", colored(UIColor::redColor()));
    // The remaining text is seven bytes for three characters: two for the accented letter, one for
    // "a" and four for the emoji. Trimming has to stop between characters, never inside one.
    auto inner = AS::attributedStringByTrimmingCharactersInCharacterSet(accented, NSCharacterSet::characterSetWithCharactersInString("x"));
    EXPECT_EQ(inner->string(), "éa\xF0\x9F\x8E\xAC");
    EXPECT_TRUE(inner->runs()[0].attributes == colored(UIColor::redColor()));
    EXPECT_EQ(AS::attributedStringByTrimmingCharactersInCharacterSet(NSAttributedString(""), NSCharacterSet::whitespaceCharacterSet())->string(), "");
}

TEST(NSAttributedStringAdditions, TemplateFillsPlaceholdersInOrder) {
    const NSAttributes base = colored(UIColor::blackColor());
    NSAttributes snippet = colored(UIColor::redColor());
    // The colour is set in both attribute sets and the kerning just here, so the test covers
    // overriding as well as adding.
    snippet.set(NSKernAttributeName, Value(2.0));
    // There are three snippets for two placeholders; the surplus "Cy" is ignored and not appended.
    auto filled = AS::attributedStringWithTemplateString_baseAttributes_snippetAttributes_snippets("%@ loves %@.", base, snippet,
                                                                                                   {"Ann", "Bob", "Cy"});
    EXPECT_EQ(filled->string(), "Ann loves Bob.");
    // The four runs are "Ann", " loves ", "Bob" and ".", so filled-in and literal text alternate.
    ASSERT_EQ(filled->runs().size(), 4u);
    // The expected mix starts from the base and sets the snippet attributes on top, so red
    // replaces black and the kerning is added.
    NSAttributes merged = base;
    for (const auto& [key, value] : snippet) merged.set(key, value);
    EXPECT_EQ(filled->runs()[0].range.length, 3u);
    EXPECT_TRUE(filled->runs()[0].attributes == merged);
    EXPECT_TRUE(filled->runs()[1].attributes == base);
    EXPECT_TRUE(filled->runs()[2].attributes == merged);
    EXPECT_TRUE(filled->runs()[3].attributes == base);

    // No placeholder: unchanged. Empty base attributes: the snippet attributes alone.
    auto plain = AS::attributedStringWithTemplateString_baseAttributes_snippetAttributes_snippets("no holes", base, snippet, {"x"});
    EXPECT_EQ(plain->string(), "no holes");
    EXPECT_TRUE(plain->runs()[0].attributes == base);
    // The literal bracket gets no attributes at all here: those of the snippet must not spill over
    // to its neighbours.
    auto bare = AS::attributedStringWithTemplateString_baseAttributes_snippetAttributes_snippets("[%@]", {}, snippet, {"é"});
    EXPECT_EQ(bare->string(), "[é]");
    EXPECT_TRUE(bare->runs()[0].attributes.empty());
    EXPECT_TRUE(bare->runs()[1].attributes == snippet);
}

TEST(NSAttributedStringAdditions, FrameTagsAreRemovedInAnyCase) {
    // The tags go but the text between them stays, as with "b" in the first case. Spaces may stand
    // before the name, while a name that merely resembles one, such as "ifram", is left alone. In
    // "<<iframe>>" the tag runs from the second "<" to the first ">", which leaves "<>".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a<iframe src=\"x\">b</iframe>c", "abc"},
        {"a<IFRAME SRC='x'>b</IFrame >c", "abc"},
        {"a< \tiframe>b</ iframe>c", "abc"},
        {"a<frame src=x><frameset>b", "ab"},
        {"<i>frame</i>", "<i>frame</i>"},
        {"a<ifram>b", "a<ifram>b"},
        {"a<iframe src=x", "a<iframe src=x"},  // never closed: not a tag
        {"<<iframe>>", "<>"},
    };
    for (const auto& [html, expected] : cases) EXPECT_EQ(AS::stringByRemovingFrameTags(html), expected) << html;
}

TEST(NSAttributedStringAdditions, SafeHTMLKeepsOnlyWebLinksAndParagraphStyles) {
    // Nine links, of which two have an absolute http or https address. The "sneaky" one has a host
    // like a web address, but its scheme in mixed case is still a script; the "schemeless" one has
    // a host and no scheme.
    const std::string html =
        "<p>Read <a href=\"https://example.com/a\">secure</a>, <a href=\"http://example.com/b\">plain</a>, "
        "<a href=\"/relative\">relative</a>, <a href=\"#top\">fragment</a>, <a href=\"javascript:alert(1)\">script</a>, "
        "<a href=\"JavaScript://example.com/%0aalert(1)\">sneaky</a>, <a href=\"//example.com/c\">schemeless</a>, "
        "<a href=\"data:text/html,x\">data</a>, <a href=\"mailto:a@example.com\">mail</a> and <b>bold</b>.</p>"
        "<IFRAME src=\"https://evil.example/\"></IFRAME><script>var secret = 1;</script><style>p { color: red }</style>"
        "<p>Second &amp; last</p>";
    auto safe = AS::safeAttributedStringWithHTML_attributes(html);
    ASSERT_TRUE(safe);
    // A refused link loses its address but keeps its words. The frame, script and style leave no
    // text behind, the entity becomes "&", and the two paragraphs are joined by one newline with
    // none at the end.
    EXPECT_EQ(safe->string(),
              "Read secure, plain, relative, fragment, script, sneaky, schemeless, data, mail and bold.\nSecond & last");
    EXPECT_EQ(links(*safe), (std::vector<std::string>{"https://example.com/a", "http://example.com/b"}));
    // Fonts and colours of the HTML are gone; the paragraph style stays on every character.
    EXPECT_EQ(attributeNames(*safe), (std::vector<std::string>{NSLinkAttributeName, NSParagraphStyleAttributeName}));
    for (const auto& run : safe->runs()) EXPECT_TRUE(run.attributes.contains(NSParagraphStyleAttributeName));

    // Given attributes cover the whole text and win over what the HTML set.
    NSAttributes given = colored(UIColor::greenColor());
    given.set(NSFontAttributeName, Value(UIFont::systemFontOfSize(20)));
    auto styled = AS::safeAttributedStringWithHTML_attributes("<b>x</b> <a href='https://example.com'>y</a>", given);
    ASSERT_TRUE(styled);
    EXPECT_EQ(styled->string(), "x y");
    for (const auto& run : styled->runs()) {
        EXPECT_TRUE(*run.attributes.get(NSForegroundColorAttributeName) == Value(UIColor::greenColor()));
        EXPECT_TRUE(run.attributes.contains(NSFontAttributeName));
    }
    // Laying the given attributes over the whole text must not remove the link that the HTML
    // supplied.
    EXPECT_EQ(links(*styled), std::vector<std::string>{"https://example.com"});
}

TEST(NSAttributedStringAdditions, SafeHTMLReadsNothingBeyondTheString) {
    // External entities and DTDs are neither loaded nor expanded.
    TemporaryDirectory directory;
    const std::string secretPath = directory.pathFor("secret.txt");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before any HTML refers to it.
    std::ofstream(secretPath) << "TOPSECRET";
    // Four routes to the same file: an entity, an external DTD, a parameter entity, and embedded
    // object and image elements. The file really exists, so a parser that followed any of them
    // would have its text to show.
    const std::vector<std::string> hostile = {
        "<!DOCTYPE html [<!ENTITY xxe SYSTEM \"file://" + secretPath + "\">]><p>a&xxe;b</p>",
        "<!DOCTYPE html SYSTEM \"file://" + secretPath + "\"><p>ab</p>",
        "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY % x SYSTEM \"file://" + secretPath + "\"> %x;]><p>ab</p>",
        "<p>a<object data=\"file://" + secretPath + "\"></object><img src=\"file://" + secretPath + "\">b</p>",
    };
    for (const std::string& html : hostile) {
        auto safe = AS::safeAttributedStringWithHTML_attributes(html);
        ASSERT_TRUE(safe) << html;
        EXPECT_EQ(safe->string().find("TOPSECRET"), std::string::npos) << html;
        // The document's own text must survive, so an empty answer does not pass as a refusal to
        // load the file.
        EXPECT_NE(safe->string().find('a'), std::string::npos) << html;
    }
    // Broken and odd input still answers without crashing.
    for (const std::string& odd : {std::string(""), std::string("<"), std::string("\xFF\xFE<p>\xC3</p>"), std::string("</a></p>"),
                                   std::string("\0x<b>y", 6)}) {
        auto safe = AS::safeAttributedStringWithHTML_attributes(odd);
        ASSERT_TRUE(safe);
        // Bytes that are not UTF-8 may go in, as in the third input, but must not come out.
        EXPECT_TRUE(NSString::isValidUTF8(safe->string()));
    }
}

TEST(NSAttributedStringAdditions, SafeHTMLCopesWithHugeAndDeepInput) {
    // Many runs: each link and bold word is its own run; building them must stay linear. Timed
    // against a fifth of the input in the same run: linear work takes about 5 times as long, a
    // quadratic build 25 times, whatever the machine's load.
    const auto runs = [](int count) {
        // Each round adds two characters of text, "x" and "y", and one link. Hence 50,000 rounds
        // give 100,000 characters and 50,000 links.
        std::string html;
        for (int i = 0; i < count; ++i) html += "<b>x</b><a href=\"https://e.example/" + std::to_string(i % 10) + "\">y</a>";
        return html;
    };
    // The string goes out through a pointer so that the caller can check it outside the timed
    // span. A steady clock is used because it cannot jump when the system time is set.
    const auto timed = [](const std::string& html, std::shared_ptr<NSAttributedString>* result) {
        const auto start = std::chrono::steady_clock::now();
        *result = AS::safeAttributedStringWithHTML_attributes(html);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::shared_ptr<NSAttributedString> small, big;
    const double smallSeconds = timed(runs(10000), &small);
    const double bigSeconds = timed(runs(50000), &big);
    ASSERT_TRUE(small);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->string().size(), 100000u);
    EXPECT_EQ(links(*big).size(), 50000u);
    // The factor 15 lies between the 5 of linear work and the 25 of quadratic work, and the half
    // second absorbs noise when the small run is very short. With 0.1 s for the small input the
    // limit is 2 s: linear work takes about 0.5 s and quadratic about 2.5 s.
    EXPECT_LT(bigSeconds, 15 * smallSeconds + 0.5) << smallSeconds << " s for a fifth";

    // Deep nesting and an unclosed-tag flood.
    std::string deep;
    // This opens 200,000 elements, one inside the other, and closes none. Code that recursed once
    // per level could run out of stack here.
    for (int i = 0; i < 100000; ++i) deep += "<div><span>";
    deep += "bottom";
    EXPECT_TRUE(AS::safeAttributedStringWithHTML_attributes(deep));
    // No ">" ever follows, so a search for tags that scanned to the end from each "<" would take
    // quadratic time on two million of them.
    EXPECT_TRUE(AS::safeAttributedStringWithHTML_attributes(std::string(2'000'000, '<') + "iframe"));
}

TEST(NSStringCoreText, WritingDirection) {
    // Digits and punctuation have no strong direction and are passed over: "123" followed by
    // Hebrew is right to left. Text without any strong character, including the empty string,
    // falls back to left to right.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"مرحبا بالعالم", true},       // Arabic
        {"שלום עולם", true},           // Hebrew
        {"Hello world", false},
        {"", false},
        {"Hello שלום", false},          // starts left to right
        {"שלום Hello", true},           // starts right to left
        {"123 שלום", true},             // the first strong character decides
        {"!?", false},
    };
    for (const auto& [text, rtl] : cases) {
        EXPECT_EQ(NSString_CoreText::writingDirectionIsRTL(text), rtl) << text;
        EXPECT_EQ(NSString_CoreText::CSSWritingDirection(text), rtl ? "rtl" : "ltr") << text;
    }
}

TEST(CFStringLongestWord, LongestOfTheFirstTenTokens) {
    // Where words divide can depend on the locale, so the test fixes it to one and puts the old
    // one back at the end.
    const std::string saved = NSLocale::currentLocaleIdentifier();
    NSLocale::setCurrentLocaleIdentifier("en_US");
    // Twelve words: the eleventh is the longest, but only the first ten tokens (five words and the
    // spaces between them) count.
    EXPECT_EQ(CFStringCopyLongestWordInString("a bb c dd eee f g h i j extraordinarily k"), "eee");
    EXPECT_EQ(CFStringCopyLongestWordInString("one two six"), "one");  // ties go to the earliest
    EXPECT_EQ(CFStringCopyLongestWordInString("   "), "   ");          // a run of spaces is a token too
    // Counted in characters "abc" would win by 3 to 2; counted in UTF-16 units the other word wins
    // by 4 to 3.
    EXPECT_EQ(CFStringCopyLongestWordInString("abc \xF0\x9D\x92\x9C\xF0\x9D\x92\x9C"),
              "\xF0\x9D\x92\x9C\xF0\x9D\x92\x9C");  // two letters outside the BMP are four UTF-16 units
    // Without any token there is no answer at all, which callers can tell apart from an empty
    // word.
    EXPECT_EQ(CFStringCopyLongestWordInString(""), std::nullopt);
    NSLocale::setCurrentLocaleIdentifier(saved);
}

TEST(UIImageBase64, NamedImageAsDataURL) {
    TemporaryDirectory directory;
    // With a scale of 1 the image is 3 by 2 pixels, so the size read back from the PNG can be
    // compared directly.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(3, 2), false, 1);
    // The image has to be taken before the context is ended, since ending it removes the context
    // that holds the drawing.
    auto png = UIImagePNGRepresentation(UIGraphicsGetImageFromCurrentImageContext());
    UIGraphicsEndImageContext();
    ASSERT_TRUE(png);
    // Binary mode keeps the PNG bytes unchanged, and the temporary stream closes the file at the
    // end of the statement, before the lookup below.
    std::ofstream(directory.pathFor("base64-probe.png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    std::optional<std::string> url, missing;
    {
        // The main bundle points at the temporary directory just for the two lookups; the results
        // live outside this block so that they can be checked afterwards.
        MainBundleAt bundle(directory.path());
        url = UIImage_Base64::base64ImageNamed("base64-probe");
        missing = UIImage_Base64::base64ImageNamed("base64-missing");
    }

    ASSERT_TRUE(url);
    const std::string prefix = "data:image/png;base64,";
    // Must hold before going on: substr() below throws if the URL is shorter than the prefix.
    ASSERT_EQ(url->compare(0, prefix.size(), prefix), 0);
    auto decoded = NSData_Base64::dataWithBase64EncodedString(url->substr(prefix.size()));
    ASSERT_TRUE(decoded);
    // Decodes the picture and compares its size, not the bytes, so the helper is free to encode
    // the PNG anew.
    auto image = UIImage::imageWithData(*decoded);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), CGSizeMake(3, 2));
    EXPECT_FALSE(missing);
}

TEST(QVSound, SoundsAreRecordedAndDisposedOnTheMainLoop) {
    runMainLoopUntil([] { return false; }, 0.01);  // earlier work out of the way
    QVSound::resetPlayedSounds();
    QVSound::tink();
    QVSound::tock();
    QVSound::click();
    // Neither beep, whatever its count, adds an entry: the list below holds the three named sounds
    // alone.
    QVSoundBeep(3);
    QVSoundBeep(-1);
    EXPECT_EQ(QVSound::playedSounds(), (std::vector<std::string>{"Tink", "Tock", "iPod Click"}));
    // The sounds are released by work on the main loop, so the count reaches 3 while that loop
    // runs and not at the moment of playing.
    EXPECT_TRUE(runMainLoopUntil([] { return QVSound::disposedSoundCount() == 3; }));
    QVSound::resetPlayedSounds();
}

TEST(QVMemoryStatistics, ReadsProcAndSaturatesTheNarrowForm) {
    TemporaryDirectory directory;
    // An imitation of /proc with known contents makes the figures independent of the machine that
    // runs the test.
    const std::string root = directory.path() + "/proc";
    std::filesystem::create_directories(root + "/self");
    // Opening the stream truncates the file, so each call replaces the earlier contents and later
    // steps can swap in bad data.
    auto write = [&](const std::string& name, const std::string& text) { std::ofstream(root + "/" + name) << text; };
    write("self/statm", "1000 200 50 10 0 300 0\n");
    write("meminfo", "MemTotal:        6291456 kB\nMemFree:          524288 kB\nMemAvailable:    1048576 kB\n");

    uint64_t v = 0, r = 0, f = 0, t = 0;
    // The first two numbers of statm are pages: 1000 times 4096 is 4,096,000 bytes, and 200 times
    // 4096 is 819,200. The free figure comes from MemFree, 524288 kB or 512 MiB, and not from the
    // larger MemAvailable.
    ASSERT_TRUE(QVGetMemoryStatisticsFromProc(root, 4096, &v, &r, &f, &t));
    EXPECT_EQ(v, 4096000u);
    EXPECT_EQ(r, 819200u);
    EXPECT_EQ(f, 512ull << 20);
    EXPECT_EQ(t, 6ull << 30);  // beyond 32 bits
    // Six GiB does not fit in 32 bits and is held at the maximum instead of wrapping round to 2
    // GiB; 512 MiB fits and passes unchanged.
    EXPECT_EQ(QVSaturateMemoryFigure(t), std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(QVSaturateMemoryFigure(f), 512u << 20);

    // Failures leave the results alone; what is not asked for is not read.
    uint64_t untouched = 7;
    // The directory does not exist, but with nothing requested no file is opened and the call
    // succeeds. Asking for one figure, as in the next call, makes it fail.
    EXPECT_TRUE(QVGetMemoryStatisticsFromProc(root + "/nowhere", 4096, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(QVGetMemoryStatisticsFromProc(root + "/nowhere", 4096, &untouched, nullptr, nullptr, nullptr));
    EXPECT_TRUE(QVGetMemoryStatisticsFromProc(root, 4096, nullptr, nullptr, nullptr, &untouched));  // statm not needed
    write("self/statm", "garbage\n");
    untouched = 7;
    EXPECT_FALSE(QVGetMemoryStatisticsFromProc(root, 4096, nullptr, &untouched, nullptr, nullptr));
    // A result is written after its value has been read successfully, so a caller's earlier value
    // survives a failure.
    EXPECT_EQ(untouched, 7u);
    // MemFree is now absent. Asking for the free figure fails, while the total can still be had:
    // 100 kB is 102,400 bytes.
    write("meminfo", "MemTotal: 100 kB\n");
    EXPECT_FALSE(QVGetMemoryStatisticsFromProc(root, 4096, nullptr, nullptr, &untouched, nullptr));
    EXPECT_TRUE(QVGetMemoryStatisticsFromProc(root, 4096, nullptr, nullptr, nullptr, &untouched));
    EXPECT_EQ(untouched, 102400u);
    // A number that does not fit in 64 bits counts as unreadable and fails the call; it is not
    // clamped. That differs from the next case, where the number itself fits and just the
    // multiplication overflows.
    write("self/statm", "99999999999999999999 1\n");  // too large to read
    EXPECT_FALSE(QVGetMemoryStatisticsFromProc(root, 4096, &untouched, nullptr, nullptr, nullptr));
    write("self/statm", "18446744073709551615 1\n");  // pages times page size overflows: saturated
    EXPECT_TRUE(QVGetMemoryStatisticsFromProc(root, 4096, &untouched, nullptr, nullptr, nullptr));
    EXPECT_EQ(untouched, std::numeric_limits<uint64_t>::max());

    // This process and machine.
    EXPECT_TRUE(QVGetMemoryStatistics(nullptr, nullptr, nullptr, nullptr));
    uint64_t vv = 0, rr = 0, ff = 0, tt = 0;
    ASSERT_TRUE(QVGetMemoryStatistics64(&vv, &rr, &ff, &tt));
    // Live figures vary, so just relations that must hold are checked: resident memory is part of
    // virtual memory, and free memory is part of the total.
    EXPECT_GT(rr, 0u);
    EXPECT_GE(vv, rr);
    EXPECT_GE(tt, ff);
    uint32_t v32 = 0, r32 = 0, f32 = 0, t32 = 0;
    ASSERT_TRUE(QVGetMemoryStatistics(&v32, &r32, &f32, &t32));
    EXPECT_GT(r32, 0u);
    // The total stays the same between two calls, so it can be compared exactly with the 64-bit
    // figure; the resident size may move and is just checked to be above zero.
    EXPECT_EQ(t32, QVSaturateMemoryFigure(tt));
}
