#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "UIKit/UIPasteboard.h"

// The desktop's clipboard through SDL (SDL_GetClipboardText / SDL_SetClipboardText), which the
// window host connects to the general pasteboard while its window is open. SDL's clipboard is only
// touched on the main thread: a write from another thread goes there, a read from another thread
// cannot ask (the pasteboard then answers what it holds). After close() it touches SDL no more.
class WindowHostClipboard : public UIPasteboard::DesktopClipboard, public std::enable_shared_from_this<WindowHostClipboard> {
public:
    std::optional<std::string> text() override;
    void setText(const std::string& text) override;
    void close() { open_ = false; }

private:
    std::atomic<bool> open_{true};
};
