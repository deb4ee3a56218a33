#pragma once

#include <map>
#include <memory>
#include <vector>

#include "CoreGraphics/CGGeometry.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
class UIExternalScreen;

// The displays beside the one the window host's window is on, as external screens: each becomes a
// UIExternalScreen while it is there (connected when the host opens or a display comes, disconnected
// when it goes), and the window a program shows on one (the media engine's video) is drawn there, in
// a borderless full-screen window of its own, scaled to fit and centred. Main thread only.
class WindowHostExternalDisplays {
public:
    WindowHostExternalDisplays() = default;
    ~WindowHostExternalDisplays();
    WindowHostExternalDisplays(const WindowHostExternalDisplays&) = delete;
    WindowHostExternalDisplays& operator=(const WindowHostExternalDisplays&) = delete;

    // The displays that count as external: every one of `count` but the program's own.
    static std::vector<int> externalDisplays(int count, int programDisplay);

    // Follows SDL's displays: connects the new ones, disconnects the ones gone.
    void sync(int programDisplay);
    // Draws each external screen's window when it changed; opens or closes the display's own window
    // as a program's window comes to or leaves the screen.
    void draw();
    // Disconnects every screen and closes the displays' windows.
    void closeAll();

private:
    struct Display {
        std::shared_ptr<UIExternalScreen> screen;
        SDL_Window* window = nullptr;
        SDL_Renderer* renderer = nullptr;
        SDL_Texture* texture = nullptr;
        int textureWidth = 0, textureHeight = 0;
        const void* shown = nullptr;  // the program window last drawn
    };
    static void closeWindow(Display& display);
    void drawDisplay(int index, Display& display);

    std::map<int, Display> displays_;
};
