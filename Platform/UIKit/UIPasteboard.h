#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

class NSURL;
class UIImage;

// The pasteboard of this process (nothing leaves it: there is no system clipboard behind it). It holds
// a list of items, each a string, a URL (NSURL) or an image (UIImage); the typed getters answer the
// first item of their kind, the plural ones all of them in order. Every write replaces the whole
// content and counts one change. Thread-safe.
class UIPasteboard : public NSObject {
public:
    // The process-wide pasteboard (never destroyed).
    static std::shared_ptr<UIPasteboard> generalPasteboard();

    std::vector<Value> items() const;
    // Keeps the strings, URLs and images among the values, in order; anything else is dropped.
    void setItems(const std::vector<Value>& items);
    int64_t numberOfItems() const;
    int64_t changeCount() const;

    std::optional<std::string> string() const;
    void setString(const std::string& string);
    std::vector<std::string> strings() const;
    void setStrings(const std::vector<std::string>& strings);

    std::shared_ptr<NSURL> URL() const;
    void setURL(const std::shared_ptr<NSURL>& url);
    std::vector<std::shared_ptr<NSURL>> URLs() const;

    std::shared_ptr<UIImage> image() const;
    void setImage(const std::shared_ptr<UIImage>& image);
    std::vector<std::shared_ptr<UIImage>> images() const;

private:
    // The items that are objects of class T, in order; only the first when `firstOnly`.
    template <class T>
    std::vector<std::shared_ptr<T>> objects(bool firstOnly) const;

    mutable std::mutex mutex_;
    std::vector<Value> items_;
    int64_t changeCount_ = 0;
};
