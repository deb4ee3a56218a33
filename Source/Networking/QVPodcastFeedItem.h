#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"

// One item (RSS) or entry (Atom) of a podcast feed. Texts are absent (nullopt) until the feed gives them.
class QVPodcastFeedItem : public NSObject {
public:
    using Text = std::optional<std::string>;

    const Text& author() const { return author_; }
    void setAuthor(Text value) { author_ = std::move(value); }
    // The enclosure's length in bytes; 0 when missing or negative.
    uint64_t byteSize() const { return byteSize_; }
    void setByteSize(uint64_t value) { byteSize_ = value; }
    const Text& category() const { return category_; }
    void setCategory(Text value) { category_ = std::move(value); }
    // Seconds.
    double duration() const { return duration_; }
    void setDuration(double value) { duration_ = value; }
    // The enclosure URL's query (after its first "?"), kept apart from the URL.
    const Text& enclosureParameterString() const { return enclosureParameterString_; }
    void setEnclosureParameterString(Text value) { enclosureParameterString_ = std::move(value); }
    const Text& enclosureURL() const { return enclosureURL_; }
    void setEnclosureURL(Text value) { enclosureURL_ = std::move(value); }
    bool isExplicit() const { return isExplicit_; }
    void setIsExplicit(bool value) { isExplicit_ = value; }
    const Text& guid() const { return guid_; }
    void setGuid(Text value) { guid_ = std::move(value); }
    const Text& itemDescription() const { return itemDescription_; }
    void setItemDescription(Text value) { itemDescription_ = std::move(value); }
    // Where the description came from: "encoded", "summary" or "description".
    const Text& itemDescriptionSourceElement() const { return itemDescriptionSourceElement_; }
    void setItemDescriptionSourceElement(Text value) { itemDescriptionSourceElement_ = std::move(value); }
    const Text& mimeType() const { return mimeType_; }
    void setMimeType(Text value) { mimeType_ = std::move(value); }
    bool preferredCategoryFound() const { return preferredCategoryFound_; }
    void setPreferredCategoryFound(bool value) { preferredCategoryFound_ = value; }
    const std::optional<NSDate>& pubDate() const { return pubDate_; }
    void setPubDate(std::optional<NSDate> value) { pubDate_ = value; }
    const Text& title() const { return title_; }
    void setTitle(Text value) { title_ = std::move(value); }
    // The store's episode order, 1 to 32767; 0 when not given.
    uint32_t trackNum() const { return trackNum_; }
    void setTrackNum(uint32_t value) { trackNum_ = value; }
    // The enclosure's type identifier (kQVUTIType...).
    const Text& uti() const { return uti_; }
    void setUti(Text value) { uti_ = std::move(value); }

    // "<object> Title: <title> GUID: <guid> MIME: <type>"
    std::string description() const override;

private:
    Text author_;
    uint64_t byteSize_ = 0;
    Text category_;
    double duration_ = 0;
    Text enclosureParameterString_;
    Text enclosureURL_;
    bool isExplicit_ = false;
    Text guid_;
    Text itemDescription_;
    Text itemDescriptionSourceElement_;
    Text mimeType_;
    bool preferredCategoryFound_ = false;
    std::optional<NSDate> pubDate_;
    Text title_;
    uint32_t trackNum_ = 0;
    Text uti_;
};
