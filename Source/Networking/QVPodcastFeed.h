#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSObject.h"
#include "Networking/QVPodcastFeedItem.h"

// A podcast feed as read from an RSS 2.0 or Atom document: the channel's data and its usable items
// in document order.
class QVPodcastFeed : public NSObject {
public:
    using Text = std::optional<std::string>;

    QVPodcastFeed() { items_.reserve(10); }

    // The RSS description, the store's summary, or the Atom title.
    const Text& feedDescription() const { return feedDescription_; }
    void setFeedDescription(Text value) { feedDescription_ = std::move(value); }
    const Text& author() const { return author_; }
    void setAuthor(Text value) { author_ = std::move(value); }
    const Text& category() const { return category_; }
    void setCategory(Text value) { category_ = std::move(value); }
    const std::vector<std::shared_ptr<QVPodcastFeedItem>>& items() const { return items_; }
    std::vector<std::shared_ptr<QVPodcastFeedItem>>& mutableItems() { return items_; }
    // The store's image (its "href"), or the Atom logo.
    const Text& imageURL() const { return imageURL_; }
    void setImageURL(Text value) { imageURL_ = std::move(value); }
    // The RSS channel image's "url".
    const Text& globalImageURL() const { return globalImageURL_; }
    void setGlobalImageURL(Text value) { globalImageURL_ = std::move(value); }
    const Text& provider() const { return provider_; }
    void setProvider(Text value) { provider_ = std::move(value); }
    // The store's "new-feed-url".
    const Text& updatedFeedURL() const { return updatedFeedURL_; }
    void setUpdatedFeedURL(Text value) { updatedFeedURL_ = std::move(value); }
    const Text& title() const { return title_; }
    void setTitle(Text value) { title_ = std::move(value); }
    bool preferredCategoryFound() const { return preferredCategoryFound_; }
    bool isExplicit() const { return isExplicit_; }
    void setIsExplicit(bool value) { isExplicit_ = value; }

private:
    Text feedDescription_;
    Text author_;
    Text category_;
    std::vector<std::shared_ptr<QVPodcastFeedItem>> items_;
    Text imageURL_;
    Text globalImageURL_;
    Text provider_;
    Text updatedFeedURL_;
    Text title_;
    bool preferredCategoryFound_ = false;
    bool isExplicit_ = false;
};
