#include "UIKit/UIPasteboard.h"

#include "Foundation/NSURL.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIImage.h"

OBJC_REGISTER_CLASS(UIPasteboard, NSObject);

namespace {
bool isPasteboardItem(const Value& v) {
    return v.isString() || v.asObject<NSURL>() || v.asObject<UIImage>();
}
}  // namespace

std::shared_ptr<UIPasteboard> UIPasteboard::generalPasteboard() {
    // Immortal: worker threads may still copy while the process exits.
    static auto* general = new std::shared_ptr<UIPasteboard>(std::make_shared<UIPasteboard>());
    return *general;
}

std::vector<Value> UIPasteboard::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

void UIPasteboard::setItems(const std::vector<Value>& items) {
    std::vector<Value> kept;
    for (const Value& v : items)
        if (isPasteboardItem(v)) kept.push_back(v);
    std::lock_guard lock(mutex_);
    items_ = std::move(kept);
    ++changeCount_;
}

int64_t UIPasteboard::numberOfItems() const {
    std::lock_guard lock(mutex_);
    return static_cast<int64_t>(items_.size());
}

int64_t UIPasteboard::changeCount() const {
    std::lock_guard lock(mutex_);
    return changeCount_;
}

std::optional<std::string> UIPasteboard::string() const {
    std::lock_guard lock(mutex_);
    for (const Value& v : items_)
        if (v.isString()) return std::string(*v.asString());
    return std::nullopt;
}

void UIPasteboard::setString(const std::string& string) { setItems({Value(string)}); }

std::vector<std::string> UIPasteboard::strings() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const Value& v : items_)
        if (v.isString()) out.emplace_back(*v.asString());
    return out;
}

void UIPasteboard::setStrings(const std::vector<std::string>& strings) {
    std::vector<Value> items(strings.begin(), strings.end());
    setItems(items);
}

template <class T>
std::vector<std::shared_ptr<T>> UIPasteboard::objects(bool firstOnly) const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<T>> out;
    for (const Value& v : items_) {
        if (auto object = v.asObject<T>()) {
            out.push_back(std::move(object));
            if (firstOnly) break;
        }
    }
    return out;
}

std::shared_ptr<NSURL> UIPasteboard::URL() const {
    auto urls = objects<NSURL>(true);
    return urls.empty() ? nullptr : urls.front();
}

void UIPasteboard::setURL(const std::shared_ptr<NSURL>& url) { setItems({Value(url)}); }

std::vector<std::shared_ptr<NSURL>> UIPasteboard::URLs() const { return objects<NSURL>(false); }

std::shared_ptr<UIImage> UIPasteboard::image() const {
    auto images = objects<UIImage>(true);
    return images.empty() ? nullptr : images.front();
}

void UIPasteboard::setImage(const std::shared_ptr<UIImage>& image) { setItems({Value(image)}); }

std::vector<std::shared_ptr<UIImage>> UIPasteboard::images() const { return objects<UIImage>(false); }
