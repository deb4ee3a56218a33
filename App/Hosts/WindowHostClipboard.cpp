#include "Hosts/WindowHostClipboard.h"

#include <SDL2/SDL.h>

#include <memory>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSThread.h"

std::optional<std::string> WindowHostClipboard::text() {
    if (!open_ || !NSThread::isMainThread()) return std::nullopt;
    char* text = SDL_GetClipboardText();
    std::string copied = text ? text : "";
    SDL_free(text);
    return copied;
}

void WindowHostClipboard::setText(const std::string& text) {
    if (!open_) return;
    if (NSThread::isMainThread()) {
        SDL_SetClipboardText(text.c_str());
        return;
    }
    auto self = shared_from_this();
    dispatch_async(dispatch_get_main_queue(), [self, text] {
        if (self->open_) SDL_SetClipboardText(text.c_str());
    });
}
