#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSURL.h"
#include "Foundation/Value.h"
#include "Foundation/ValueView.h"

// Base of the feed builders: classes of static members that turn parsed JSON feeds into model
// objects. Builders test the JSON type of every value they read, treat null as absent, and never
// throw: input that cannot give an object gives nullptr (or is left out of a list).
//
// Everything here is safe to call from several threads at once.
class Builder {
public:
    Builder() = delete;

    // The text with its HTML character entities replaced (for texts shown to the user; never ids,
    // keys or URLs). Texts without "&" are answered unchanged without any work; others are decoded
    // once and kept for the life of the process.
    static std::string replaceHtmlFormattingForDisplay(std::string_view text);
    // The kept result for a text holding "&" (the same object on every call); nullptr for a text
    // without "&", which needs no replacement.
    static std::shared_ptr<const std::string> cachedReplacementForText(std::string_view text);

    // The calling thread's formatter for the feeds' dates: system locale, device time zone. Callers
    // set the pattern they need before each use, because every builder on the thread shares it.
    static NSDateFormatter& dateFormatter();

    // Walks a parsed value, testing the kind of every element (kept for diagnosing feeds).
    static void testReturns(const Value& value);
    static void testDictionary(const Value& dictionary);
    static void testArray(const Value& array);

    // ---- Reading feed values -------------------------------------------------------------------
    // The JSON text parsed; nullopt for text that is not JSON.
    static std::optional<Value> parse(std::string_view text);
    // The string under key of a dictionary (a Value or an element still in the parser's output), or
    // nothing (absent, null, another kind, not a dictionary).
    static std::optional<std::string_view> textFor(ValueView dictionary, std::string_view key) {
        return dictionary[key].asString();
    }
    // A link from a feed: a value beginning with "/" is a path on the content host; any other is a
    // complete URL. Only http and https links are kept: anything else gives nullptr.
    static std::shared_ptr<NSURL> feedURL(std::string_view text);
    // The complete text of the link feedURL would make (a "/" path joined to the content host's
    // root), or nothing where it makes none: for holders that make the URL only when it is asked for.
    static std::optional<std::string> feedLinkText(std::string_view text);
    // The same text as a view, valid until the calling thread reads its next feed link: for a builder
    // that gathers several links into one block of its own.
    static std::optional<std::string_view> feedLinkView(std::string_view text);
    // A store link (a movie's store page, a related store item): a feed link, or a URL of the store's
    // own scheme (SKStoreSettings::kStoreURLScheme), kept as it is. Store links are opened, never
    // fetched; every other scheme gives nullptr.
    static std::shared_ptr<NSURL> storeURL(std::string_view text);
    // The complete text of the link storeURL would make, or nothing where it makes none; valid until
    // the calling thread reads its next feed link (as feedLinkView).
    static std::optional<std::string_view> storeLinkView(std::string_view text);
    // What a log line quotes of a value from a feed: its description, cut after kLogQuoteLimit bytes
    // (at a character boundary) and followed by its full size, so one bad element cannot make a huge line.
    static constexpr size_t kLogQuoteLimit = 256;
    static std::string quotedForLog(const Value& value);
    // The strings of an array value, in order (other elements skipped); nullopt when not an array.
    static std::optional<std::vector<std::string>> stringsOf(ValueView array);
    // Strings joined with ", ".
    static std::string joined(const std::vector<std::string>& parts);
    // The strings of an array value joined with ", " (other elements skipped), without copying them
    // first; nullopt when it is not an array or holds no string.
    static std::optional<std::string> joinedStringsOf(ValueView array);
};
