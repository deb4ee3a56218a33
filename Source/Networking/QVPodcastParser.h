#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/NSDate.h"
#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSXMLParser.h"
#include "Foundation/Value.h"
#include "Networking/QVPodcastFeed.h"

class NSDateFormatter;
class NSURL;

inline constexpr const char* kQVUTITypePDF = "com.adobe.pdf";
inline constexpr const char* kQVUTITypeEpub = "public.epub";
inline constexpr const char* kQVUTITypeMovie = "public.movie";
inline constexpr const char* kQVUTITypeAudio = "public.audio";

// Reads a podcast feed, RSS 2.0 or Atom, into a QVPodcastFeed: the plain RSS and Atom elements, the
// store's podcast namespace (author, summary, category, image, duration, explicit flag, episode
// order, provider, new feed URL; three spellings of its URI) and the content module's "encoded"
// text. Text in CDATA sections counts as text. Atom elements count with no namespace or in the Atom
// 1.0 namespace. Only http and https enclosures are kept, and one element's text is kept up to
// 1 MiB. Atom dates apply their zone offset ("Z" is UTC), so a date is the same moment wherever it
// is read. Each parse starts from a clean state; a parser runs one parse at a time and is owned by a
// shared_ptr (it is its XML parser's delegate, held weakly).
//
// A parse error is kept in parseError(), and the feed holds what was read before it (an item cut
// short by the error is kept when it has its title).
class QVPodcastParser : public NSObject, public NSXMLParserDelegate {
public:
    static constexpr size_t kMaxElementTextBytes = 1 << 20;

    QVPodcastParser();
    ~QVPodcastParser() override;

    // Parses a whole document on the calling thread.
    std::shared_ptr<QVPodcastFeed> parseWithData(const Value::Data& feedData);
    // Streams the document from the URL on the main operation queue (its parse runs on a background
    // queue); the block gets the feed on the thread that ends the operation. A failed download or an
    // HTTP status outside 200-299 leaves parseError() set to the transfer's error (also when the
    // parse of what arrived failed first). The parser keeps itself alive until the
    // block has run.
    void parseStreamFromURL_withCompletionBlock(std::shared_ptr<const NSURL> url,
                                                std::function<void(std::shared_ptr<QVPodcastFeed>)> completion);

    const std::shared_ptr<QVPodcastFeed>& parsedFeed() const { return parsedFeed_; }
    const std::optional<NSError>& parseError() const { return parseError_; }

    // NSXMLParserDelegate
    void parser_didStartElement_namespaceURI_qualifiedName_attributes(NSXMLParser&, std::string_view elementName,
                                                                      std::string_view namespaceURI,
                                                                      std::string_view qualifiedName,
                                                                      const NSXMLAttributes& attributes) override;
    void parser_didEndElement_namespaceURI_qualifiedName(NSXMLParser&, std::string_view elementName,
                                                         std::string_view namespaceURI,
                                                         std::string_view qualifiedName) override;
    void parser_foundCharacters(NSXMLParser&, std::string_view characters) override;
    void parser_foundCDATA(NSXMLParser&, std::string_view block) override;
    void parser_parseErrorOccurred(NSXMLParser&, const NSError& error) override;

    std::optional<NSDate> dateFromRSSDateString(std::string_view text) const;
    // "2024-03-01T10:00:00+01:00", "...-0500", "...Z", with optional fractions of a second.
    static std::optional<NSDate> dateFromAtomDateString(std::string_view text);

    static bool isBrivoNamespace(std::string_view uri);
    static bool isContentNamespace(std::string_view uri);
    static std::optional<std::string> UTIByExtension(std::string_view extension);
    static std::optional<std::string> UTIFromMIMEType(std::string_view mimeType);

private:
    enum class Space { plain, podcast, content, other };

    void reset();
    Space spaceOf(std::string_view uri) const;
    void startBufferingElementChars();
    void endBufferingElementChars() { shouldBufferElementChars_ = false; }
    std::string elementCharBufferTrimmed() const;
    void appendText(std::string_view text);

    void rssStart(std::string_view name, Space space, const NSXMLAttributes& attributes);
    void rssEnd(std::string_view name, Space space);
    void atomStart(std::string_view name, Space space, const NSXMLAttributes& attributes);
    void atomEnd(std::string_view name, Space space);
    void parseEnclosureElement(const NSXMLAttributes& attributes, QVPodcastFeedItem& item) const;
    // An element inside an item ends: one level up, or, when it is the item itself, back to the feed
    // level with the item finished.
    void leaveItemLevel(bool itemEnds, const std::shared_ptr<QVPodcastFeedItem>& item);
    void postProcessItemElement(const std::shared_ptr<QVPodcastFeedItem>& item);
    // The item or entry being read: the feed's last one.
    std::shared_ptr<QVPodcastFeedItem> currentItem() const;

    std::unique_ptr<NSDateFormatter> rssDateFormatter_;
    bool inGlobalImageElement_ = false;
    std::optional<NSError> parseError_;
    std::shared_ptr<QVPodcastFeed> parsedFeed_;
    bool shouldBufferElementChars_ = false;
    std::string elementCharBuffer_;
    uint32_t itemElementNestCount_ = 0;
    bool inAuthorElement_ = false;
    std::optional<std::string> feedDescriptionSourceElement_;
    bool preferredFeedCategoryFound_ = false;
    bool preferredItemCategoryFound_ = false;
    int32_t feedType_ = -1;  // -1 unknown, 0 RSS, 1 Atom
};
