#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "UIKit/UIPasteboard.h"

// The desktop's clipboard through SDL (SDL_GetClipboardText / SDL_SetClipboardText), which the
// window host connects to the general pasteboard while its window is open. SDL's clipboard is only
// touched on the main thread: a write from another thread goes there, a read from another thread
// cannot ask (the pasteboard then answers what it holds). Until a write from another thread has
// reached the desktop, the clipboard reads as that text, so that the old text is not taken for
// another program's copy; a later write supersedes one still on its way. After close() it touches
// SDL no more.
class WindowHostClipboard : public UIPasteboard::DesktopClipboard, public std::enable_shared_from_this<WindowHostClipboard> {
public:
    std::optional<std::string> text() override;
    void setText(const std::string& text) override;
    // The desktop's primary selection (the text last selected in any program), main thread only;
    // nullopt where there is none or it cannot be asked.
    std::optional<std::string> primarySelectionText() const;
    void close() { open_ = false; }

private:
    std::atomic<bool> open_{true};
    std::mutex mutex_;
    uint64_t writes_ = 0;                // every write counts one, so a queued write knows it is the last
    std::optional<std::string> queued_;  // the text of the last write, while it is on its way
};
