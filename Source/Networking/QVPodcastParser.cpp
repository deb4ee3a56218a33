/*
 * Turns an RSS or Atom document into a feed object while the XML parser walks through it. The
 * first rss or feed element picks the format, and later start and end events go to that format's
 * pair of handlers. Start handlers read attributes and switch on text buffering; end handlers
 * store the buffered text in the feed or in the last item of its list, the one being read. A depth
 * counter tells an item's direct children from deeper elements. The callbacks share this state, so
 * each parse begins with a reset, and after an error the feed holds what was read so far.
 */
#include "Networking/QVPodcastParser.h"

#include <algorithm>
#include <array>

#include "Foundation/NSCharacterSet.h"
#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSOperationQueue.h"
#include "Foundation/NSString.h"
#include "Foundation/NSURL.h"
#include "MobileCoreServices/UTType.h"
#include "Networking/QVXMLStreamOperation.h"
#include "Utilities/NSString+QVAdditions.h"

namespace {

// The store's podcast namespace, in the three letter cases feeds use.
constexpr std::array<std::string_view, 3> kPodcastNamespaces = {
    "http://www.brivo.com/dtds/podcast-1.0.dtd",
    "http://www.brivo.com/DTDs/Podcast-1.0.dtd",
    "http://www.brivo.com/DTDs/PodCast-1.0.dtd",
};
constexpr std::string_view kContentNamespace = "http://purl.org/rss/1.0/modules/content/";
constexpr std::string_view kAtomNamespace = "http://www.w3.org/2005/Atom";

// Unlike isspace, this does not depend on the locale and accepts negative char values.
bool isASCIISpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Trimmed of white space and line breaks. Feeds are parsed element by element, so the common case
// (ASCII space at the ends) is done here; an end with other characters goes to the full Unicode test.
std::string trimmed(std::string_view text) {
    size_t first = 0, last = text.size();
    while (first < last && isASCIISpace(text[first])) ++first;
    while (last > first && isASCIISpace(text[last - 1])) --last;
    text = text.substr(first, last - first);
    // A byte of 0x80 or more at an end may belong to a Unicode space, such as the no-break space
    // (C2 A0), which the loops above cannot see.
    if (!text.empty() && (uint8_t(text.front()) >= 0x80 || uint8_t(text.back()) >= 0x80)) {
        return NSString::stringByTrimmingCharactersInSet(text, NSCharacterSet::whitespaceAndNewlineCharacterSet());
    }
    return std::string(text);
}

// Only spaces and tabs (or nothing), as isWhitespace answers, without its cost for ASCII text.
bool isSpacesAndTabs(std::string_view text) {
    // Decided at the first telling byte: "  a" is refused at the "a", and a non-ASCII byte met
    // before that hands the whole text to the full test. A line break counts as content here,
    // unlike in trimmed().
    for (char c : text) {
        if (uint8_t(c) >= 0x80) return NSString_QVAdditions::isWhitespace(text);
        if (c != ' ' && c != '\t') return false;
    }
    return true;
}

// A missing attribute gives nullopt, but one that is present and blank gives an empty string.
// Callers that treat these alike use isBlank.
std::optional<std::string> trimmedAttribute(const NSXMLAttributes& attributes, std::string_view name) {
    const std::string* value = attributes.objectForKey(name);
    if (!value) return std::nullopt;
    return trimmed(*value);
}

bool isBlank(const std::optional<std::string>& text) { return !text || isSpacesAndTabs(*text); }

// The usual form of an RSS date, "Tue, 05 Mar 2024 09:30:00 GMT", read without the date formatter;
// nullopt for anything else (the formatter reads it then). The weekday must be the date's own.
std::optional<NSDate> quickRSSDate(std::string_view text);

uint64_t lengthValue(const NSXMLAttributes& attributes) {
    const std::string* text = attributes.objectForKey("length");
    const int64_t length = text ? NSString::longLongValue(*text) : 0;
    return length < 0 ? 0 : uint64_t(length);
}

// The scheme is compared in lower case, so "HTTP" passes. Relative references and addresses
// without a host are refused.
bool isWebURL(const NSURL& url) {
    const auto scheme = url.scheme();
    if (!scheme || !url.host() || url.host()->empty()) return false;
    const std::string lower = NSString::lowercaseString(*scheme);
    return lower == "http" || lower == "https";
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, so that a leap day is the last day of its year. January and
    // February therefore belong to the year before.
    year -= month <= 2;
    // An era is 400 years, after which the calendar repeats. Subtracting 399 first makes the
    // division round down for negative years, so yearOfEra stays within 0 to 399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = unsigned(year - era * 400);
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0 for March,
    // 31 for April, 61 for May. Adding -3 to the unsigned month wraps around to the right value.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 2024-03-05: era 5, year 24, day of year 4, day of era 8770, so 730485 + 8770 - 719468 =
    // 19787.
    return era * 146097 + int64_t(dayOfEra) - 719468;
}

// So 2000 and 2024 are leap years, while 1900 is not.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::optional<NSDate> quickRSSDate(std::string_view text) {
    static constexpr std::string_view kWeekdays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};  // 1970-01-01 was a Thursday
    static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // "Www, DD Mmm YYYY HH:MM:SS GMT": 29 characters.
    if (text.size() < 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
        text[19] != ':' || text[22] != ':' || text.substr(25, 4) != " GMT" || (text.size() > 29 && text[29] != ' ')) {
        // Text after the 29th character is accepted only behind a space: "GMT (x)" is read here,
        // while "GMT+1" is left to the formatter. So is a date with a line break before it, since
        // the fixed positions no longer fit.
        return std::nullopt;
    }
    // Gives -1 at the first character that is not a digit, which the range tests below refuse. The
    // length test above keeps the reads within the text.
    auto number = [&](size_t at, size_t digits) {
        int value = 0;
        for (size_t i = at; i < at + digits; ++i) {
            if (text[i] < '0' || text[i] > '9') return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const int day = number(5, 2), year = number(12, 4), hour = number(17, 2), minute = number(20, 2),
              second = number(23, 2);
    // Zero-based; an unknown name gives 12, the end of the table, which the next test refuses
    // before the table of days is read.
    const auto month = std::find(std::begin(kMonths), std::end(kMonths), text.substr(8, 3)) - std::begin(kMonths);
    // A second of 60 is refused here and goes to the formatter, whereas the Atom reader accepts
    // it.
    if (day < 1 || year < 0 || month >= 12 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59) {
        return std::nullopt;
    }
    if (day > kDaysInMonth[month] + (month == 1 && isLeapYear(year) ? 1 : 0)) return std::nullopt;
    const int64_t days = daysFromCivil(year, unsigned(month + 1), unsigned(day));
    // The remainder is negative before 1970, so 7 is added: day -1, 1969-12-31, gives index 6,
    // "Wed". Day 19787 gives index 5, "Tue".
    if (text.substr(0, 3) != kWeekdays[((days % 7) + 7) % 7]) return std::nullopt;
    // For "Tue, 05 Mar 2024 09:30:00 GMT" this is 19787 * 86400 + 34200 = 1709631000.
    return NSDate::dateWithTimeIntervalSince1970(double(days) * 86400.0 + hour * 3600.0 + minute * 60.0 + second);
}

}  // namespace

QVPodcastParser::QVPodcastParser() : rssDateFormatter_(std::make_unique<NSDateFormatter>()) {
    rssDateFormatter_->setDateFormat("EEE, dd MMM yyyy HH:mm:ss zzz");
    // Fixed to English because feeds write English day and month names, whatever language the
    // device uses.
    rssDateFormatter_->setLocale(NSLocale::localeWithLocaleIdentifier("en"));
    // Makes the first feed object, so that parsedFeed_ can be dereferenced without a null test.
    reset();
}

// Defined here, where NSDateFormatter is a complete type, as unique_ptr needs for deleting it.
QVPodcastParser::~QVPodcastParser() = default;

void QVPodcastParser::reset() {
    inGlobalImageElement_ = false;
    parseError_.reset();
    // A new object rather than a cleared one, so a feed handed out by an earlier parse is not
    // changed by the next.
    parsedFeed_ = std::make_shared<QVPodcastFeed>();
    shouldBufferElementChars_ = false;
    elementCharBuffer_.clear();
    itemElementNestCount_ = 0;
    inAuthorElement_ = false;
    feedDescriptionSourceElement_.reset();
    preferredFeedCategoryFound_ = false;
    preferredItemCategoryFound_ = false;
    // -1 means that no root element has been recognized yet; 0 is RSS and 1 is Atom.
    feedType_ = -1;
}

std::shared_ptr<QVPodcastFeed> QVPodcastParser::parseWithData(const Value::Data& feedData) {
    reset();
    auto parser = NSXMLParser::initWithData(feedData);
    // The handlers compare local names and namespace URIs. Without this, an element written with a
    // prefix would not arrive as a plain "author" with its URI.
    parser->setShouldProcessNamespaces(true);
    // Keeps a document from having the parser load external resources.
    parser->setShouldResolveExternalEntities(false);
    // Needs a parser owned by a shared_ptr.
    parser->setDelegate(std::static_pointer_cast<QVPodcastParser>(shared_from_this()));
    parser->parse();
    // An error already reported through the callback is kept; the parser's own is used only when
    // there is none.
    if (!parseError_ && parser->parserError()) parseError_ = parser->parserError();
    // Returned even after an error, with the feed data and items read up to that point.
    return parsedFeed_;
}

void QVPodcastParser::parseStreamFromURL_withCompletionBlock(std::shared_ptr<const NSURL> url,
                                                             std::function<void(std::shared_ptr<QVPodcastFeed>)> completion) {
    // The state is cleared now, but the callbacks come later, so this parser must not start
    // another parse before the completion block has run.
    reset();
    // The completion block holds this strong reference, which keeps the parser alive while the
    // operation holds the block.
    auto self = std::static_pointer_cast<QVPodcastParser>(shared_from_this());
    auto operation = QVXMLStreamOperation::operationWithURL_parseDelegate(std::move(url), self);
    // The operation owns its completion block, so a strong reference to it inside the block would
    // be a cycle.
    std::weak_ptr<QVXMLStreamOperation> weakOperation = operation;
    operation->setCompletionBlock([self, weakOperation, completion = std::move(completion)] {
        auto ended = weakOperation.lock();
        // A transfer that ended early (the connection cut, the body past its limit, an error status)
        // is why the document stops where it does: its reason, not the parser's about a cut document.
        if (ended && ended->error()) self->parseError_ = ended->error();
        // Called after failures as well, with what was read. An empty function is allowed.
        if (completion) completion(self->parsedFeed_);
    });
    NSOperationQueue::mainQueue()->addOperation(operation);
}

// ---- Text collection -------------------------------------------------------------------------------

void QVPodcastParser::startBufferingElementChars() {
    // Starting anew drops what was collected before, so the buffer holds text only from the latest
    // element that asked for it.
    elementCharBuffer_.clear();
    shouldBufferElementChars_ = true;
}

std::string QVPodcastParser::elementCharBufferTrimmed() const {
    return trimmed(elementCharBuffer_);
}

void QVPodcastParser::appendText(std::string_view text) {
    // Text between elements, and in elements the start handlers did not choose, is dropped here.
    if (!shouldBufferElementChars_) return;
    // The min keeps the unsigned subtraction from wrapping around.
    const size_t room = kMaxElementTextBytes - std::min(kMaxElementTextBytes, elementCharBuffer_.size());
    if (text.size() > room) {
        // Cut on a character boundary, so the text stays UTF-8.
        size_t cut = room;
        while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80) --cut;
        // With room for 4 bytes and "abc€" arriving, byte 4 is inside the three-byte euro sign, so
        // the cut moves back to 3 and "abc" is kept.
        text = text.substr(0, cut);
    }
    elementCharBuffer_.append(text);
}

// Plain characters and CDATA go into one buffer, so an element that mixes the two keeps its text
// in document order.
void QVPodcastParser::parser_foundCharacters(NSXMLParser&, std::string_view characters) { appendText(characters); }

void QVPodcastParser::parser_foundCDATA(NSXMLParser&, std::string_view block) { appendText(block); }

void QVPodcastParser::parser_parseErrorOccurred(NSXMLParser&, const NSError& error) {
    parseError_ = error;
    // The item cut short is finished as it stands: kept when it has a title, like any other.
    if (itemElementNestCount_ > 0) {
        // Lowered first, so that the item no longer counts as open.
        itemElementNestCount_ = 0;
        // The end handler for this item may not be called after the error, so the missing GUID and
        // title are dealt with here.
        if (auto item = currentItem()) postProcessItemElement(item);
    }
}

// ---- Dispatch --------------------------------------------------------------------------------------

QVPodcastParser::Space QVPodcastParser::spaceOf(std::string_view uri) const {
    // Elements without a namespace are plain. Atom's own namespace is plain only in an Atom feed,
    // so an Atom title inside an RSS channel counts as "other" and cannot pass for the channel's
    // title.
    if (isSpacesAndTabs(uri) || (feedType_ == 1 && uri == kAtomNamespace)) return Space::plain;
    if (isBrivoNamespace(uri)) return Space::podcast;
    if (isContentNamespace(uri)) return Space::content;
    return Space::other;
}

std::shared_ptr<QVPodcastFeedItem> QVPodcastParser::currentItem() const {
    const auto& items = parsedFeed_->items();
    // The last item is the open one only while itemElementNestCount_ is above 0; between items it
    // is the one finished last.
    return items.empty() ? nullptr : items.back();
}

void QVPodcastParser::parser_didStartElement_namespaceURI_qualifiedName_attributes(NSXMLParser&, std::string_view elementName,
                                                                                   std::string_view namespaceURI,
                                                                                   std::string_view,
                                                                                   const NSXMLAttributes& attributes) {
    if (feedType_ == -1) {
        // Only the local name is tested. Elements before the recognized one are skipped, and that
        // element itself goes no further than this.
        if (elementName == "rss") feedType_ = 0;
        else if (elementName == "feed") feedType_ = 1;
        return;
    }
    const Space space = spaceOf(namespaceURI);
    if (feedType_ == 0) rssStart(elementName, space, attributes);
    else atomStart(elementName, space, attributes);
}

void QVPodcastParser::parser_didEndElement_namespaceURI_qualifiedName(NSXMLParser&, std::string_view elementName,
                                                                      std::string_view namespaceURI, std::string_view) {
    if (feedType_ == -1) return;
    const Space space = spaceOf(namespaceURI);
    if (feedType_ == 0) rssEnd(elementName, space);
    else atomEnd(elementName, space);
    // Comes after the handlers, which still need the buffer, and applies to each closing element,
    // including a child nested in a buffered one.
    endBufferingElementChars();
}

// ---- RSS -------------------------------------------------------------------------------------------

void QVPodcastParser::rssStart(std::string_view name, Space space, const NSXMLAttributes& attributes) {
    const bool plain = space == Space::plain;
    const bool podcast = space == Space::podcast;
    // Tested before the item branch because the channel image's address is collected outside
    // items, along with the channel's own data.
    if (inGlobalImageElement_ && name == "url") startBufferingElementChars();
    if (itemElementNestCount_ > 0) {
        const std::shared_ptr<QVPodcastFeedItem> item = currentItem();
        // A count of 1 means that only the item itself is open, so this element is its direct
        // child. A title inside some nested group is met at 2 or more and is left alone.
        if (itemElementNestCount_ == 1 && item) {
            if (plain && (name == "title" || name == "pubDate" || name == "description" || name == "guid")) {
                startBufferingElementChars();
            } else if (podcast && (name == "duration" || name == "author" || name == "order" || name == "explicit" ||
                                   name == "summary")) {
                startBufferingElementChars();
            } else if (space == Space::content && name == "encoded") {
                startBufferingElementChars();
            } else if (podcast && name == "category") {
                // Read now because end events carry no attributes. The flag is set at the
                // category's end, so the first one with a text attribute wins and one without it
                // leaves the way open for the next.
                if (!preferredItemCategoryFound_) item->setCategory(trimmedAttribute(attributes, "text"));
            } else if (name == "enclosure") {
                // Accepted in whatever namespace it comes, unlike the other elements here.
                parseEnclosureElement(attributes, *item);
            }
        }
        // Counts ignored elements too, because each of their end events lowers the count again.
        ++itemElementNestCount_;
        return;
    }
    if (plain && name == "item") {
        itemElementNestCount_ = 1;
        preferredItemCategoryFound_ = false;
        // Added at its start so that currentItem() finds it while its children are read. It is
        // taken out again at the end if it has no title.
        parsedFeed_->mutableItems().push_back(std::make_shared<QVPodcastFeedItem>());
    } else if (podcast && name == "category") {
        // No depth is checked here, so a nested category replaces its parent: "Design" inside
        // "Arts" starts before any category has ended, and "Design" is kept. Inside an item the
        // nested one is ignored and "Arts" stays.
        if (!preferredFeedCategoryFound_) parsedFeed_->setCategory(trimmedAttribute(attributes, "text"));
    } else if (podcast && name == "image") {
        parsedFeed_->setImageURL(trimmedAttribute(attributes, "href"));
    } else if (plain && name == "image") {
        // Stays set until the image element ends, so that a "url" is taken only from inside it.
        inGlobalImageElement_ = true;
    } else if (plain && (name == "description" || name == "title")) {
        startBufferingElementChars();
    } else if (podcast && (name == "summary" || name == "new-feed-url" || name == "author" || name == "provider" ||
                           name == "explicit" || name == "title")) {
        startBufferingElementChars();
    }
}

void QVPodcastParser::rssEnd(std::string_view name, Space space) {
    const bool plain = space == Space::plain;
    const bool podcast = space == Space::podcast;
    // Stored before the item and channel branches, neither of which handles "url".
    if (inGlobalImageElement_ && name == "url") {
        parsedFeed_->setGlobalImageURL(elementCharBufferTrimmed());
        endBufferingElementChars();
    }
    if (itemElementNestCount_ > 0) {
        const std::shared_ptr<QVPodcastFeedItem> item = currentItem();
        // The item and the closing element are both still counted, so 2 here matches the 1 tested
        // in rssStart.
        if (itemElementNestCount_ == 2 && item) {
            if (plain && name == "title") {
                item->setTitle(elementCharBufferTrimmed());
            } else if (plain && name == "guid") {
                item->setGuid(elementCharBufferTrimmed());
            } else if (podcast && name == "duration") {
                const size_t parts = size_t(std::count(elementCharBuffer_.begin(), elementCharBuffer_.end(), ':')) + 1;
                // "1:02:03" has three parts and is read; "1:2:3:4" has four, so the duration stays
                // as it was.
                if (parts <= 3) item->setDuration(NSString_QVAdditions::durationWithHMSString(elementCharBuffer_));
            } else if (podcast && name == "author") {
                item->setAuthor(elementCharBufferTrimmed());
            } else if (plain && name == "pubDate") {
                // Becomes nullopt when the text cannot be read as a date. The buffer is passed
                // untrimmed.
                item->setPubDate(dateFromRSSDateString(elementCharBuffer_));
            } else if (podcast && name == "category") {
                if (item->category()) preferredItemCategoryFound_ = true;
            } else if (space == Space::content && name == "encoded") {
                // Full content outranks the summary, and the summary outranks the description, in
                // whatever order they come. With description, encoded, summary, the second
                // replaces the first and the third is refused because the source is then
                // "encoded".
                item->setItemDescription(elementCharBufferTrimmed());
                item->setItemDescriptionSourceElement("encoded");
            } else if (podcast && name == "summary") {
                if (!item->itemDescription() || item->itemDescriptionSourceElement() == "description") {
                    item->setItemDescription(elementCharBufferTrimmed());
                    item->setItemDescriptionSourceElement("summary");
                }
            } else if (plain && name == "description") {
                if (!item->itemDescription()) {
                    item->setItemDescription(elementCharBufferTrimmed());
                    item->setItemDescriptionSourceElement("description");
                }
            } else if (podcast && name == "order") {
                const int64_t order = NSString::integerValue(elementCharBuffer_);
                // Checked before the narrowing to unsigned; a number outside the range leaves the
                // track number unchanged.
                if (order >= 1 && order <= 32767) item->setTrackNum(uint32_t(order));
            } else if (podcast && name == "explicit") {
                // Only "yes" in some letter case, with or without space around it, sets the flag.
                // Other values do not clear it.
                if (NSString::lowercaseString(elementCharBufferTrimmed()) == "yes") item->setIsExplicit(true);
            }
            --itemElementNestCount_;
        } else {
            // Reached when something deeper than a direct child closes, or when the item itself
            // does.
            leaveItemLevel(plain && name == "item" && itemElementNestCount_ == 1, item);
        }
        // Nothing inside an item may reach the channel's fields below, which share many of the
        // same names.
        return;
    }
    auto& feed = *parsedFeed_;
    if (podcast && name == "author") {
        feed.setAuthor(elementCharBufferTrimmed());
    } else if (podcast && name == "provider") {
        feed.setProvider(elementCharBufferTrimmed());
    } else if (podcast && name == "summary") {
        if (!isSpacesAndTabs(elementCharBuffer_) &&
            (!feed.feedDescription() || feedDescriptionSourceElement_ == "description")) {
            // The source is remembered because a summary may replace the plain description but not
            // an earlier summary. The description branch below writes only when nothing is there
            // yet, so the order of the two does not matter.
            feedDescriptionSourceElement_ = "summary";
            feed.setFeedDescription(elementCharBufferTrimmed());
        }
    } else if (podcast && name == "category") {
        if (feed.category()) preferredFeedCategoryFound_ = true;
    } else if (podcast && name == "new-feed-url") {
        feed.setUpdatedFeedURL(elementCharBufferTrimmed());
    } else if (podcast && name == "title") {
        if (!feed.title()) feed.setTitle(elementCharBufferTrimmed());
    } else if (podcast && name == "explicit") {
        if (NSString::lowercaseString(elementCharBufferTrimmed()) == "yes") feed.setIsExplicit(true);
    } else if (plain && name == "description") {
        if (!isSpacesAndTabs(elementCharBuffer_) && !feed.feedDescription()) {
            feedDescriptionSourceElement_ = "description";
            feed.setFeedDescription(elementCharBufferTrimmed());
        }
    } else if (plain && name == "title") {
        std::string title = elementCharBufferTrimmed();
        // An empty title does not take the place, so a later one can still fill it. Otherwise the
        // first title stays.
        if (!title.empty() && !feed.title()) feed.setTitle(std::move(title));
    } else if (plain && name == "image") {
        inGlobalImageElement_ = false;
    }
}

void QVPodcastParser::parseEnclosureElement(const NSXMLAttributes& attributes, QVPodcastFeedItem& item) const {
    const auto type = trimmedAttribute(attributes, "type");
    auto url = trimmedAttribute(attributes, "url");
    // Nothing in the item is written before the URL has been accepted, so an unusable enclosure
    // leaves the values of an earlier one in place. A later usable one replaces them.
    if (!url) return;
    std::optional<std::string> parameters;
    // Split off before normalizing, so the query keeps its escapes as written. "ep.mp3?x=1"
    // becomes "ep.mp3" and "x=1"; a bare "?" at the end gives an empty but present string.
    if (const size_t question = url->find('?'); question != std::string::npos) {
        parameters = url->substr(question + 1);
        url->resize(question);
    }
    // Escapes normalized through Latin-1, so differently escaped spellings of one URL agree.
    std::string normalized = *url;
    // "%41.mp3" and "A.mp3" both end as "A.mp3". Latin-1 maps each byte to one character, so UTF-8
    // escapes such as "%C3%A9" come back unchanged. If either step gives nothing, the trimmed URL
    // is used.
    if (auto decoded = NSString::stringByReplacingPercentEscapesUsingEncoding(*url, NSISOLatin1StringEncoding)) {
        if (auto encoded = NSString::stringByAddingPercentEscapesUsingEncoding(*decoded, NSISOLatin1StringEncoding)) {
            if (!encoded->empty()) normalized = std::move(*encoded);
        }
    }
    auto parsed = NSURL::URLWithString(normalized);
    if (!parsed || !isWebURL(*parsed)) return;
    // The file extension decides first; the declared MIME type is consulted only when the
    // extension is not a known one.
    auto uti = UTIByExtension(NSString::pathExtension(parsed->path()));
    if (!uti && type) uti = UTIFromMIMEType(*type);
    item.setMimeType(type);
    item.setUti(std::move(uti));
    item.setEnclosureURL(std::move(normalized));
    item.setEnclosureParameterString(std::move(parameters));
    item.setByteSize(lengthValue(attributes));
}

void QVPodcastParser::leaveItemLevel(bool itemEnds, const std::shared_ptr<QVPodcastFeedItem>& item) {
    // Shared by both formats: an inner element lowers the count by one, and the end of the item
    // closes it for good.
    if (!itemEnds) {
        --itemElementNestCount_;
        return;
    }
    itemElementNestCount_ = 0;
    if (item) postProcessItemElement(item);
}

void QVPodcastParser::postProcessItemElement(const std::shared_ptr<QVPodcastFeedItem>& item) {
    // Done once the item is complete, since the enclosure may come after an empty guid or without
    // one. The query is joined on again, so "ep.mp3" with "x=1" gives a GUID ending in
    // "ep.mp3?x=1".
    if ((!item->guid() || item->guid()->empty()) && item->enclosureURL()) {
        const auto& parameters = item->enclosureParameterString();
        item->setGuid(parameters ? *item->enclosureURL() + "?" + *parameters : *item->enclosureURL());
    }
    // Compares pointers, so only this item goes. The argument must not refer to the list's own
    // element, because erasing moves elements while comparing with it; callers pass the copy that
    // currentItem() returns.
    if (isBlank(item->title())) std::erase(parsedFeed_->mutableItems(), item);
}

// ---- Atom ------------------------------------------------------------------------------------------

void QVPodcastParser::atomStart(std::string_view name, Space space, const NSXMLAttributes& attributes) {
    const bool plain = space == Space::plain;
    const bool podcast = space == Space::podcast;
    if (itemElementNestCount_ > 0) {
        const std::shared_ptr<QVPodcastFeedItem> item = currentItem();
        if (itemElementNestCount_ == 1 && item) {
            if (plain && (name == "title" || name == "published" || name == "id" || name == "summary")) {
                startBufferingElementChars();
            } else if (podcast && name == "author") {
                startBufferingElementChars();
            } else if (plain && name == "author") {
                // Lets the "name" one level further down be told from a "name" under some other
                // child of the entry.
                inAuthorElement_ = true;
            } else if (plain && name == "link") {
                const auto href = trimmedAttribute(attributes, "href");
                const auto rel = trimmedAttribute(attributes, "rel");
                // The first usable enclosure link is kept, unlike in RSS, where a later one
                // replaces it. A link without "rel" does not match.
                if (rel == "enclosure" && !isBlank(href) && !item->enclosureURL()) {
                    auto parsed = NSURL::URLWithString(*href);
                    if (parsed && isWebURL(*parsed)) {
                        // Kept whole, with its query and its original escapes, so the GUID made
                        // from it needs no parameter string.
                        item->setEnclosureURL(*href);
                        item->setByteSize(lengthValue(attributes));
                        item->setUti(UTIByExtension(NSString::pathExtension(parsed->path())));
                    }
                }
            }
        } else if (itemElementNestCount_ == 2 && inAuthorElement_ && plain && name == "name") {
            // Depth 2 with the author open means this is a direct child of the entry's author.
            startBufferingElementChars();
        }
        ++itemElementNestCount_;
        return;
    }
    if (plain && name == "entry") {
        itemElementNestCount_ = 1;
        preferredItemCategoryFound_ = false;
        parsedFeed_->mutableItems().push_back(std::make_shared<QVPodcastFeedItem>());
    } else if (plain && name == "title") {
        startBufferingElementChars();
    } else if ((podcast && name == "summary") || (plain && name == "logo")) {
        startBufferingElementChars();
    }
}

void QVPodcastParser::atomEnd(std::string_view name, Space space) {
    const bool plain = space == Space::plain;
    const bool podcast = space == Space::podcast;
    if (itemElementNestCount_ > 0) {
        const std::shared_ptr<QVPodcastFeedItem> item = currentItem();
        // As in rssEnd, 2 stands for a direct child that is closing, here of the entry.
        if (itemElementNestCount_ == 2 && item) {
            if (plain && name == "title") {
                item->setTitle(elementCharBufferTrimmed());
            } else if (plain && name == "id") {
                item->setGuid(elementCharBufferTrimmed());
            } else if (podcast && name == "author") {
                // Only fills a gap, while the Atom author's name below overwrites. The Atom name
                // therefore wins in either order.
                if (isBlank(item->author())) item->setAuthor(elementCharBufferTrimmed());
            } else if (plain && name == "published") {
                item->setPubDate(dateFromAtomDateString(elementCharBuffer_));
            } else if (plain && name == "summary") {
                if (isBlank(item->itemDescription())) item->setItemDescription(elementCharBufferTrimmed());
            } else if (plain && name == "author") {
                inAuthorElement_ = false;
            }
        } else if (itemElementNestCount_ == 3 && item && inAuthorElement_ && plain && name == "name") {
            // Depth 3 is the entry, its author and this name.
            item->setAuthor(elementCharBufferTrimmed());
        }
        // Called at each depth, so it also lowers the count for the children handled above; only
        // the entry's own end closes the item.
        leaveItemLevel(itemElementNestCount_ == 1 && plain && name == "entry", item);
        return;
    }
    auto& feed = *parsedFeed_;
    if (plain && name == "title") {
        if (!isSpacesAndTabs(elementCharBuffer_) && !feed.feedDescription()) {
            // An Atom title is stored as the feed's description, and marking its source lets a
            // later summary take over. The feed's title is not set for Atom.
            feedDescriptionSourceElement_ = "title";
            feed.setFeedDescription(elementCharBufferTrimmed());
        }
    } else if (plain && name == "logo") {
        feed.setImageURL(elementCharBufferTrimmed());
    } else if (podcast && name == "summary") {
        if (!isSpacesAndTabs(elementCharBuffer_) &&
            (!feed.feedDescription() || feedDescriptionSourceElement_ == "title")) {
            // Replaces a description taken from the title but not one from an earlier summary.
            feedDescriptionSourceElement_ = "summary";
            feed.setFeedDescription(elementCharBufferTrimmed());
        }
    }
}

// ---- Dates and types -------------------------------------------------------------------------------

std::optional<NSDate> QVPodcastParser::dateFromRSSDateString(std::string_view text) const {
    // The fixed form is tried first; other zones, missing weekdays and the like go to the
    // formatter.
    if (auto quick = quickRSSDate(text)) return quick;
    size_t parsed = 0;
    // The call reports how much it read, but that length is not used.
    return rssDateFormatter_->getObjectValue_forString_range(text, &parsed);
}

std::optional<NSDate> QVPodcastParser::dateFromAtomDateString(std::string_view text) {
    // The cursor shared by the two helpers below; each moves it only when it succeeds.
    size_t i = 0;
    auto number = [&](size_t digits, int& out) {
        if (i + digits > text.size()) return false;
        out = 0;
        for (size_t k = 0; k < digits; ++k) {
            const char c = text[i + k];
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        i += digits;
        return true;
    };
    // Accepts one character out of the given choices, so "Tt" matches either letter and not both.
    auto literal = [&](std::string_view choices) {
        if (i >= text.size() || choices.find(text[i]) == std::string_view::npos) return false;
        ++i;
        return true;
    };
    int year, month, day, hour, minute, second;
    if (!number(4, year) || !literal("-") || !number(2, month) || !literal("-") || !number(2, day) || !literal("Tt") ||
        !number(2, hour) || !literal(":") || !number(2, minute) || !literal(":") || !number(2, second)) {
        return std::nullopt;
    }
    double fraction = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        double scale = 0.1;
        const size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // Each digit weighs a tenth of the one before: ".25" adds 0.2 and 0.05.
            fraction += (text[i++] - '0') * scale;
            scale /= 10;
        }
        // A point must have at least one digit after it.
        if (i == start) return std::nullopt;
    }
    int offsetSeconds = 0;
    if (literal("Zz")) {
        offsetSeconds = 0;
    } else if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        const int sign = text[i++] == '-' ? -1 : 1;
        int offsetHours, offsetMinutes;
        if (!number(2, offsetHours)) return std::nullopt;
        // The result is ignored on purpose: the colon is optional, so "+01:00" and "+0100" read
        // the same.
        literal(":");
        if (!number(2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
        offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
    } else {
        return std::nullopt;  // a moment needs its zone
    }
    // The whole text must have been used, so even a space after the zone refuses the date.
    if (i != text.size()) return std::nullopt;
    static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The numbers were read as digits and cannot be negative, so upper limits are enough for the
    // time. A leap second, 60, is accepted and counts as the first second of the next minute.
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    if (day > kDaysInMonth[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0)) return std::nullopt;
    // Local time ahead of UTC is later on the clock, so its offset is taken away:
    // "2024-03-05T09:30:00+01:00" gives 1709631000 - 3600 = 1709627400.
    const double seconds = double(daysFromCivil(year, unsigned(month), unsigned(day))) * 86400.0 + hour * 3600.0 +
                           minute * 60.0 + second + fraction - offsetSeconds;
    return NSDate::dateWithTimeIntervalSince1970(seconds);
}

bool QVPodcastParser::isBrivoNamespace(std::string_view uri) {
    // Compared exactly, so a spelling in some other letter case is not recognized and its elements
    // count as "other".
    return std::find(kPodcastNamespaces.begin(), kPodcastNamespaces.end(), uri) != kPodcastNamespaces.end();
}

bool QVPodcastParser::isContentNamespace(std::string_view uri) { return uri == kContentNamespace; }

std::optional<std::string> QVPodcastParser::UTIByExtension(std::string_view extension) {
    const std::string lower = NSString::lowercaseString(extension);
    if (lower == "pdf") return std::string(kQVUTITypePDF);
    if (lower == "epub") return std::string(kQVUTITypeEpub);
    if (lower == "mov" || lower == "m4v" || lower == "mp4" || lower == "mpv" || lower == "3gp") {
        return std::string(kQVUTITypeMovie);
    }
    if (lower == "m4a" || lower == "mp3" || lower == "m4r" || lower == "aiff") return std::string(kQVUTITypeAudio);
    // Having no answer matters to the RSS enclosure, which then turns to the MIME type.
    return std::nullopt;
}

std::optional<std::string> QVPodcastParser::UTIFromMIMEType(std::string_view mimeType) {
    const auto type = UTTypeCreatePreferredIdentifierForTag(kUTTagClassMIMEType, mimeType);
    if (!type) return std::nullopt;
    for (const char* candidate : {kQVUTITypePDF, kQVUTITypeEpub, kQVUTITypeMovie, kQVUTITypeAudio}) {
        // Gives the broad type it conforms to, not the exact one, so the result is one of the four
        // that UTIByExtension uses. The first match in the list wins.
        if (UTTypeConformsTo(*type, candidate)) return std::string(candidate);
    }
    return std::nullopt;
}
