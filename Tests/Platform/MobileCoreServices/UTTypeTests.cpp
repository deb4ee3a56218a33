/*
 * Checks lookups from filename extensions and MIME types to type identifiers, then percent
 * escaping of strings in Latin-1. The type checks run a table of tags first and then ask about
 * conformance and the reverse lookup. The escaping checks go both ways, and text that cannot be
 * converted is expected as an empty optional, not an exception.
 */
#include <gtest/gtest.h>

#include "Foundation/NSString.h"
#include "MobileCoreServices/UTType.h"

namespace {

TEST(UTType, TagsFindTheirTypesAndTypesConformThroughTheirParents) {
    struct Case {
        const char* tagClass;
        const char* tag;
        std::optional<std::string> type;
    };
    // Matching ignores case, so "M4A" is found, and MIME parameters are dropped: "Video/MP4;
    // codecs=avc1" is looked up as video/mp4. An unknown tag or tag class gives nullopt.
    const std::vector<Case> cases = {
        {kUTTagClassMIMEType, "audio/mpeg", "public.mp3"},
        {kUTTagClassMIMEType, "Video/MP4; codecs=avc1", "public.mpeg-4"},
        {kUTTagClassMIMEType, "application/pdf", "com.adobe.pdf"},
        {kUTTagClassMIMEType, "application/epub+zip", "public.epub"},
        {kUTTagClassFilenameExtension, "M4A", "public.mpeg-4-audio"},
        {kUTTagClassFilenameExtension, "mov", "com.apple.quicktime-movie"},
        {kUTTagClassMIMEType, "application/x-unknown", std::nullopt},
        {"public.unknown-class", "mp3", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(UTTypeCreatePreferredIdentifierForTag(c.tagClass, c.tag), c.type);
    }
    EXPECT_TRUE(UTTypeConformsTo("public.mp3", kUTTypeAudio));
    EXPECT_TRUE(UTTypeConformsTo("com.apple.quicktime-movie", kUTTypeAudiovisualContent));
    EXPECT_FALSE(UTTypeConformsTo("public.mp3", kUTTypeMovie));
    // An undeclared identifier conforms to nothing, not even the general data type.
    EXPECT_FALSE(UTTypeConformsTo("com.example.unknown", kUTTypeData));
    // The third argument asks for a type that conforms to movie, and the audio tag still yields
    // one.
    EXPECT_EQ(UTTypeCreatePreferredIdentifierForTag(kUTTagClassMIMEType, "audio/3gpp", std::string_view(kUTTypeMovie)),
              "public.3gpp");
    EXPECT_EQ(UTTypeCopyPreferredTagWithClass("public.jpeg", kUTTagClassFilenameExtension), "jpeg");
}

TEST(NSStringLatin1Escapes, EscapesAreSingleLatin1BytesBothWays) {
    using NSString::stringByAddingPercentEscapesUsingEncoding;
    using NSString::stringByReplacingPercentEscapesUsingEncoding;
    EXPECT_EQ(stringByAddingPercentEscapesUsingEncoding("café au lait.mp3", NSISOLatin1StringEncoding),
              "caf%E9%20au%20lait.mp3");
    // The snowman is U+2603, above the 0xFF limit of Latin-1, so the whole call fails.
    EXPECT_EQ(stringByAddingPercentEscapesUsingEncoding("snow ☃", NSISOLatin1StringEncoding), std::nullopt);
    EXPECT_EQ(stringByReplacingPercentEscapesUsingEncoding("caf%E9%20%41", NSISOLatin1StringEncoding), "café A");
    // UTF-8 escapes read as Latin-1 give their bytes as characters, and escaping again restores them.
    const auto latin = stringByReplacingPercentEscapesUsingEncoding("caf%C3%A9", NSISOLatin1StringEncoding);
    ASSERT_TRUE(latin);
    EXPECT_EQ(stringByAddingPercentEscapesUsingEncoding(*latin, NSISOLatin1StringEncoding), "caf%C3%A9");
    EXPECT_EQ(stringByReplacingPercentEscapesUsingEncoding("bad%2", NSISOLatin1StringEncoding), std::nullopt);
    EXPECT_EQ(stringByReplacingPercentEscapesUsingEncoding("bad%zz", NSISOLatin1StringEncoding), std::nullopt);
}

}  // namespace
