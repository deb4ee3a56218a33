/*
 * Keeps one list of items under a mutex and mirrors its text with the desktop clipboard when one
 * is connected. Reads first call takeDesktopText, which may replace the items, and then lock to
 * copy out their answer. Writes all go through setItems. desktopText_ links the two directions: it
 * records the text last written or seen, so that a read can tell another program's copy from the
 * pasteboard's own.
 */
#include "UIKit/UIPasteboard.h"

#include "Foundation/NSURL.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIImage.h"

OBJC_REGISTER_CLASS(UIPasteboard, NSObject);

namespace {
bool isPasteboardItem(const Value& v) {
    return v.isString() || v.asObject<NSURL>() || v.asObject<UIImage>();
}

// The strings and URLs among the items, one per line, as the desktop's clipboard takes them.
std::string pasteboardTextOf(const std::vector<Value>& items) {
    // Images are skipped without leaving a blank line: the string "a", an image and the string "b"
    // give "a\nb".
    std::string text;
    for (const Value& v : items) {
        std::string line;
        if (v.isString()) line = *v.asString();
        else if (auto url = v.asObject<NSURL>()) line = url->absoluteString();
        else continue;
        if (!text.empty()) text += "\n";
        text += line;
    }
    return text;
}
}  // namespace

std::shared_ptr<UIPasteboard> UIPasteboard::generalPasteboard() {
    // Immortal: worker threads may still copy while the process exits.
    static auto* general = new std::shared_ptr<UIPasteboard>(std::make_shared<UIPasteboard>());
    return *general;
}

void UIPasteboard::setDesktopClipboard(std::shared_ptr<DesktopClipboard> clipboard) {
    std::lock_guard lock(mutex_);
    desktop_ = std::move(clipboard);
    // Whatever the clipboard holds now is new to this pasteboard: the next read takes it.
    desktopText_.clear();
}

// Must be called without mutex_ held: it locks the mutex itself, and std::mutex is not recursive.
// The getters therefore call it before taking their own lock.
void UIPasteboard::takeDesktopText() const {
    std::shared_ptr<DesktopClipboard> desktop;
    {
        std::lock_guard lock(mutex_);
        desktop = desktop_;
    }
    if (!desktop) return;
    // Asked without the lock: the clipboard may wait for the program that owns it.
    const std::optional<std::string> text = desktop->text();
    if (!text) return;
    std::lock_guard lock(mutex_);
    // The lock was released while asking, so the answer is dropped if another clipboard was
    // connected meanwhile. Equal text is nothing new: after setStrings({"a", "b"}) the clipboard
    // holds "a\nb", and taking it back would merge the two items into one.
    if (desktop_ != desktop || *text == desktopText_) return;
    desktopText_ = *text;
    items_.clear();
    // Empty text leaves the pasteboard without items, and still counts as a change.
    if (!text->empty()) items_.emplace_back(*text);
    ++changeCount_;
}

std::vector<Value> UIPasteboard::items() const {
    takeDesktopText();
    std::lock_guard lock(mutex_);
    return items_;
}

void UIPasteboard::setItems(const std::vector<Value>& items) {
    // Filtering and joining work on local data, so they are done before locking.
    std::vector<Value> kept;
    for (const Value& v : items)
        if (isPasteboardItem(v)) kept.push_back(v);
    const std::string text = pasteboardTextOf(kept);
    std::lock_guard lock(mutex_);
    items_ = std::move(kept);
    ++changeCount_;
    // Under the lock, so that the clipboard gets the writes in the pasteboard's order.
    if (desktop_) {
        // Recorded together with the write so that the next read does not take this text for
        // another program's. setText runs with mutex_ held, so an implementation must not call
        // back into the pasteboard.
        desktopText_ = text;
        desktop_->setText(text);
    }
}

int64_t UIPasteboard::numberOfItems() const {
    takeDesktopText();
    std::lock_guard lock(mutex_);
    return static_cast<int64_t>(items_.size());
}

// Asking can itself raise the count, when the clipboard holds text not seen before.
int64_t UIPasteboard::changeCount() const {
    takeDesktopText();
    std::lock_guard lock(mutex_);
    return changeCount_;
}

std::optional<std::string> UIPasteboard::string() const {
    takeDesktopText();
    std::lock_guard lock(mutex_);
    for (const Value& v : items_)
        if (v.isString()) return std::string(*v.asString());
    return std::nullopt;
}

void UIPasteboard::setString(const std::string& string) { setItems({Value(string)}); }

std::vector<std::string> UIPasteboard::strings() const {
    takeDesktopText();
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

// Backs the URL and image getters. Values of other kinds make asObject answer null and are passed
// over; the returned vector shares ownership of the objects, so they outlive a later write.
template <class T>
std::vector<std::shared_ptr<T>> UIPasteboard::objects(bool firstOnly) const {
    takeDesktopText();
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
