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

// The pasteboard: a list of items, each a string, a URL (NSURL) or an image (UIImage); the typed
// getters answer the first item of their kind, the plural ones all of them in order. Every write
// replaces the whole content and counts one change. Thread-safe.
//
// The general pasteboard is the desktop's clipboard while a desktop clipboard is connected (the
// window host connects SDL's), both ways, as text: a write puts its strings and URLs on the
// clipboard, one per line (images stay in the process; nothing but images empties the clipboard), and
// each read first looks at the clipboard: text another program put there since becomes the
// pasteboard's one string item (no text, no items), counted as a change. Without one (headless, in
// tests) the pasteboard stays in the process.
class UIPasteboard : public NSObject {
public:
    // The desktop's clipboard, as text.
    class DesktopClipboard {
    public:
        virtual ~DesktopClipboard() = default;
        // The clipboard's text ("" when it holds none), or nullopt when it cannot be asked now.
        virtual std::optional<std::string> text() = 0;
        virtual void setText(const std::string& text) = 0;
    };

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

    // Connects the desktop's clipboard (nullptr disconnects it; the items stay).
    void setDesktopClipboard(std::shared_ptr<DesktopClipboard> clipboard);

private:
    // Takes text another program put on the desktop's clipboard since it was last seen.
    void takeDesktopText() const;

    // The items that are objects of class T, in order; only the first when `firstOnly`.
    template <class T>
    std::vector<std::shared_ptr<T>> objects(bool firstOnly) const;

    mutable std::mutex mutex_;
    // Mutable: a read takes what another program copied, which is a change of content.
    mutable std::vector<Value> items_;
    mutable int64_t changeCount_ = 0;
    std::shared_ptr<DesktopClipboard> desktop_;
    mutable std::string desktopText_;  // the clipboard's text as last written or seen

};
