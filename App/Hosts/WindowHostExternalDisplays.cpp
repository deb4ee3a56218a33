/*
 * Keeps one entry in displays_ for each connected display other than the program's, keyed by SDL's
 * display index. sync() brings the entries in line with the displays SDL reports and connects or
 * disconnects their screens; draw() then goes through them and copies each program window's bitmap
 * through a streaming texture to an SDL window. That SDL window is made at the first draw that
 * needs it and closed once the screen has no visible window.
 */
#include "Hosts/WindowHostExternalDisplays.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

#include "CoreGraphics/CGContext.h"
#include "Foundation/NSRunLoop.h"
#include "UIKit/UIExternalScreen.h"
#include "UIKit/UIWindow.h"

WindowHostExternalDisplays::~WindowHostExternalDisplays() { closeAll(); }

std::vector<int> WindowHostExternalDisplays::externalDisplays(int count, int programDisplay) {
    std::vector<int> out;
    // With a count of 3 and the program on display 1 this gives 0 and 2; a count of zero or below
    // gives an empty list.
    for (int i = 0; i < count; ++i)
        if (i != programDisplay) out.push_back(i);
    return out;
}

void WindowHostExternalDisplays::sync(int programDisplay) {
    // A negative program display counts as display 0. When SDL reports an error its count is
    // negative, so nothing is wanted and the loop below disconnects every screen.
    const auto wanted = externalDisplays(SDL_GetNumVideoDisplays(), programDisplay < 0 ? 0 : programDisplay);
    for (auto it = displays_.begin(); it != displays_.end();) {
        if (std::find(wanted.begin(), wanted.end(), it->first) != wanted.end()) {
            ++it;
            continue;
        }
        closeWindow(it->second);
        // The screen is copied out because erase destroys the entry that holds it; by the time it
        // is disconnected, the map no longer lists it.
        auto screen = it->second.screen;
        it = displays_.erase(it);
        UIExternalScreen::disconnect(screen);
    }
    for (int index : wanted) {
        if (displays_.count(index)) continue;
        SDL_Rect bounds{};
        // A display without usable bounds gets no entry, so the next sync tries it again.
        if (SDL_GetDisplayBounds(index, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) continue;
        // One point a pixel: the picture is scaled to the display when drawn.
        displays_[index].screen = UIExternalScreen::connect(CGRectMake(0, 0, bounds.w, bounds.h), 1);
    }
}

void WindowHostExternalDisplays::closeWindow(Display& display) {
    // The texture belongs to the renderer and the renderer to the window, so they go in that
    // order. Clearing shown makes the next draw paint even a program window that has not changed.
    if (display.texture) SDL_DestroyTexture(display.texture);
    if (display.renderer) SDL_DestroyRenderer(display.renderer);
    if (display.window) SDL_DestroyWindow(display.window);
    display.texture = nullptr;
    display.renderer = nullptr;
    display.window = nullptr;
    display.textureWidth = display.textureHeight = 0;
    display.shown = nullptr;
}

void WindowHostExternalDisplays::closeAll() {
    // The entries are moved out first, so displays_ is already empty while the screens disconnect,
    // and a second call finds nothing to do.
    auto displays = std::move(displays_);
    displays_.clear();
    for (auto& [index, display] : displays) {
        closeWindow(display);
        UIExternalScreen::disconnect(display.screen);
    }
}

void WindowHostExternalDisplays::draw() {
    for (auto& [index, display] : displays_) drawDisplay(index, display);
}

void WindowHostExternalDisplays::drawDisplay(int index, Display& display) {
    auto window = display.screen ? display.screen->window() : nullptr;
    if (!window || window->isHidden()) {
        if (display.window) closeWindow(display);
        return;
    }
    if (!display.window) {
        display.window = SDL_CreateWindow("External screen", SDL_WINDOWPOS_CENTERED_DISPLAY(index), SDL_WINDOWPOS_CENTERED_DISPLAY(index),
                                          static_cast<int>(display.screen->bounds().size.width),
                                          static_cast<int>(display.screen->bounds().size.height),
                                          SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_FULLSCREEN_DESKTOP);
        if (!display.window) return;
        display.renderer = SDL_CreateRenderer(display.window, -1, SDL_RENDERER_ACCELERATED);
        if (!display.renderer) display.renderer = SDL_CreateRenderer(display.window, -1, SDL_RENDERER_SOFTWARE);
        if (!display.renderer) {
            closeWindow(display);
            return;
        }
    }
    if (display.shown == window.get() && !window->needsRender()) return;
    // A change in that window ends the main loop's wait, like one in the key window.
    if (display.shown != window.get()) window->setNeedsRenderHandler([] { NSRunLoop::mainRunLoop()->wakeUp(); });
    display.shown = window.get();
    // Drawn at one pixel a point of this display (its screen's scale, lowered for a display too big
    // for one bitmap); a window of no size has no bitmap.
    const CGContextRef& bitmap = window->renderIfNeeded();
    if (!bitmap) return;
    const int width = static_cast<int>(bitmap->width()), height = static_cast<int>(bitmap->height());
    if (width <= 0 || height <= 0) return;
    // The texture is kept from frame to frame and made anew only when the bitmap's size changes.
    if (!display.texture || width != display.textureWidth || height != display.textureHeight) {
        if (display.texture) SDL_DestroyTexture(display.texture);
        display.texture = SDL_CreateTexture(display.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!display.texture) return;
        display.textureWidth = width;
        display.textureHeight = height;
    }
    SDL_UpdateTexture(display.texture, nullptr, bitmap->data(), static_cast<int>(bitmap->bytesPerRow()));
    int unitsWide = 0, unitsHigh = 0;
    SDL_GetWindowSize(display.window, &unitsWide, &unitsHigh);
    // The smaller ratio fits the whole picture. A 1280x720 bitmap in a 1920x1200 window has ratios
    // 1.5 and about 1.67, so it is drawn at 1920x1080 from (0, 60), with black above and below.
    const double k = std::min(static_cast<double>(unitsWide) / width, static_cast<double>(unitsHigh) / height);
    const int w = static_cast<int>(std::lround(width * k)), h = static_cast<int>(std::lround(height * k));
    const SDL_Rect target{(unitsWide - w) / 2, (unitsHigh - h) / 2, w, h};
    SDL_SetRenderDrawColor(display.renderer, 0, 0, 0, 255);
    SDL_RenderClear(display.renderer);
    SDL_RenderCopy(display.renderer, display.texture, nullptr, &target);
    SDL_RenderPresent(display.renderer);
}
