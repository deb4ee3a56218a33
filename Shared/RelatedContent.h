/*
 * Holds the values of one store item behind plain getters and setters, with no checks and no
 * notice of changes. RelatedContentBuilder fills it, and RelatedContentView reads it when the item
 * is set and again on layout passes. A text changed after that reaches the view's labels only
 * through another setContent.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSObject.h"
#include "Foundation/NSURL.h"
#include "MovieTypes.h"

// An item of the store related to a movie.
class RelatedContent : public NSObject {
public:
    const std::string& title() const { return title_; }
    void setTitle(std::string v) { title_ = std::move(v); }
    const std::string& subtitle() const { return subtitle_; }
    void setSubtitle(std::string v) { subtitle_ = std::move(v); }
    const std::shared_ptr<NSURL>& link() const { return link_; }
    void setLink(std::shared_ptr<NSURL> v) { link_ = std::move(v); }
    const std::shared_ptr<NSURL>& imageLink() const { return imageLink_; }
    void setImageLink(std::shared_ptr<NSURL> v) { imageLink_ = std::move(v); }
    const std::optional<std::string>& type() const { return type_; }
    void setType(std::optional<std::string> v) { type_ = std::move(v); }
    StoreAvailability availability() const { return availability_; }
    void setAvailability(StoreAvailability v) { availability_ = v; }

private:
    std::string title_;
    // The builder puts the type's display form here, while type_ keeps the raw text.
    std::string subtitle_;
    // Null unless set; the builder sets it only for an entry with a "url" text.
    std::shared_ptr<NSURL> link_;
    std::shared_ptr<NSURL> imageLink_;
    std::optional<std::string> type_;
    StoreAvailability availability_ = StoreAvailabilityNone;
};
