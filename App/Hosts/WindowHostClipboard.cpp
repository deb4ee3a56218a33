/*
 * Reads and writes the desktop's text through SDL, with mutex_ guarding the queued text and the
 * write count. A write on the main thread goes to SDL at once; one from another thread waits in
 * queued_ until a main-queue block delivers it, and reads look there first.
 */
#include "Hosts/WindowHostClipboard.h"

#include <SDL2/SDL.h>

#include <memory>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSThread.h"

namespace {
// SDL's text, freed.
std::string taken(char* text) {
    std::string copied = text ? text : "";
    SDL_free(text);
    return copied;
}
}  // namespace

std::optional<std::string> WindowHostClipboard::text() {
    if (!open_ || !NSThread::isMainThread()) return std::nullopt;
    {
        std::lock_guard lock(mutex_);
        if (queued_) return queued_;
    }
    return taken(SDL_GetClipboardText());
}

void WindowHostClipboard::setText(const std::string& text) {
    if (!open_) return;
    std::unique_lock lock(mutex_);
    const uint64_t write = ++writes_;
    if (NSThread::isMainThread()) {
        // Emptying queued_ leaves a block still on its way with nothing to write, so it cannot put
        // older text over this one.
        queued_.reset();
        lock.unlock();
        SDL_SetClipboardText(text.c_str());
        return;
    }
    queued_ = text;
    lock.unlock();
    // shared_from_this needs a shared_ptr owner; the block's copy keeps the object alive until it
    // has run.
    auto self = shared_from_this();
    dispatch_async(dispatch_get_main_queue(), [self, write] {
        std::optional<std::string> last;
        {
            std::lock_guard held(self->mutex_);
            if (write != self->writes_ || !self->queued_) return;  // a later write took its place
            last = std::move(self->queued_);
            self->queued_.reset();
        }
        if (self->open_) SDL_SetClipboardText(last->c_str());
    });
}

std::optional<std::string> WindowHostClipboard::primarySelectionText() const {
    if (!open_ || !NSThread::isMainThread()) return std::nullopt;
#if SDL_VERSION_ATLEAST(2, 26, 0)
    return taken(SDL_GetPrimarySelectionText());
#else
    return std::nullopt;
#endif
}
