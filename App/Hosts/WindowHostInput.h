#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <SDL2/SDL_events.h>

#include "CoreGraphics/CGGeometry.h"
#include "UIKit/UIApplicationTypes.h"

class UITouch;
class UIWindow;

// What the window host makes of SDL's events, without needing a display (tests build the events by
// hand). Main thread only.
//
// - The left mouse button is one finger: down, moves while held and up become a touch that begins,
//   moves and ends, injected into the key window (UIWindow::injectTouch, through the application).
//   Losing the focus, or the key window, while the button is held cancels the touch; a move without
//   the button held (its release was lost) ends it.
// - The wheel scrolls the front-most scroll view under the pointer that can still move that way
//   (kPointsPerWheelStep points per notch; an inner view at its edge passes the scroll outwards);
//   over a map that zooms, the wheel zooms it about the pointer instead.
// - Focus and minimizing drive the application's state: minimized or hidden is the background,
//   shown without the focus inactive, focused active.
// - Exposure and size changes ask for the picture to be shown again; closing the window or quitting
//   asks the host to stop, and so do Ctrl+Q and Ctrl+W. Ctrl+R asks the host to turn the device.
//
// - Keys a desktop user tries first: Escape goes back (closes the front-most modal view, such as a
//   note, else dismisses the front-most presented screen, else pops the navigation controller on
//   show; while typing only the modal view around the text); the arrow keys scroll the list under the pointer
//   (else the front-most list in the middle of the window) by kPointsPerArrowKey, Page Up and Page
//   Down by its height less kPageOverlap, Home and End to its ends; Space plays and pauses the movie
//   player in front (a trailer), else pages down like Page Down. While a text field edits, the
//   keys stay with it.
// - The desktop's editing keys reach the text field or view being edited (UIKeyboard): Ctrl+A
//   selects all, Ctrl+C and Ctrl+Insert copy, Ctrl+X and Shift+Delete cut, Ctrl+V and Shift+Insert
//   paste from the clipboard. A middle click pastes the desktop's primary selection (the text last
//   selected in any program) into the text input under the pointer, which begins editing.
// - The caret keys reach the text field or view being edited (UIKeyboard::moveCaret): the arrows,
//   Home and End (Ctrl+Home and Ctrl+End: the text's ends), with Shift extending the selection;
//   Delete removes what follows the caret. A click with Shift held tells the touch so (a text input
//   extends its selection to it).
//
// Positions: SDL reports them in window units; the window shows the screen's points at one zoom,
// kept in proportion and centred when the window's own proportions differ (the bands beside the
// picture take no touches), so a position becomes a point by the picture's place and zoom in the
// window (whatever the desktop's own high-density scaling). A point is then taken into the key
// window by subtracting its frame's origin.
class WindowHostInput {
public:
    enum class Outcome {
        None,     // nothing for the host to do
        Handled,  // the event went to the program
        Redraw,   // the window must show its picture again
        Quit,     // the window was closed
        Turn,     // Ctrl+R: the device turns a quarter (portrait to landscape and back)
    };

    static constexpr CGFloat kPointsPerWheelStep = 40;
    static constexpr CGFloat kPointsPerArrowKey = 40;
    static constexpr CGFloat kPageOverlap = 40;
    // A map that zooms (MKMapView) zooms by this factor per notch, about the pointer.
    static constexpr double kZoomPerWheelStep = 1.25;

    // The screen's size in points and the window's size in SDL units.
    WindowHostInput(CGSize screenPoints, CGSize windowUnits);

    // Where a middle click's text comes from: the desktop's primary selection (nullopt or empty: none).
    // Unset, a middle click does nothing.
    void setPrimarySelection(std::function<std::optional<std::string>()> source) { primarySelection_ = std::move(source); }
    // Events of other windows are ignored once a window is set (0 takes every window's events).
    void setWindowID(uint32_t id) { windowID_ = id; }
    void setWindowUnits(CGSize units) { windowUnits_ = units; }
    // The screen's size in points as shown now (it swaps when the interface turns).
    void setScreenPoints(CGSize points) { screenPoints_ = points; }

    Outcome handleEvent(const SDL_Event& event);

    // A position in window units as a point of the screen.
    CGPoint screenPointForPosition(double x, double y) const;
    // Where the screen's picture lies in the window, in window units: the largest rectangle of the
    // screen's proportions that fits, centred.
    CGRect pictureRect() const { return pictureRectIn(screenPoints_, windowUnits_); }
    static CGRect pictureRectIn(CGSize screenPoints, CGSize windowUnits);

    // Escape: closes the front-most modal view on show (a note or popover, as a screen reader's
    // escape gesture would), else dismisses the front-most presented controller of the key window,
    // else pops the navigation controller on show by one. Answers whether anything went back.
    static bool goBack(UIWindow& window);
    // The Escape key: goBack, except that while the keyboard is up it only closes a modal view (the
    // note being typed into), never the screen behind it.
    static bool escape(UIWindow& window);
    // Closes the front-most modal view on show (accessibilityViewIsModal) through its escape.
    static bool escapeModalView(UIWindow& window);

    // The state the window's focus and visibility ask for.
    UIApplicationState requestedState() const;
    bool isFocused() const { return focused_; }
    bool isMinimized() const { return minimized_ || hidden_; }
    bool isTouching() const { return touch_ != nullptr; }

    // Scrolls the front-most scroll view under `point` (key-window coordinates) that can move by
    // `delta` (positive y shows what is below), clamped to its content. Answers whether one moved.
    static bool scrollAt(UIWindow& window, CGPoint point, CGPoint delta);

private:
    Outcome mouseButton(const SDL_MouseButtonEvent& event, bool down);
    Outcome mouseMotion(const SDL_MouseMotionEvent& event);
    Outcome wheel(const SDL_MouseWheelEvent& event);
    Outcome windowEvent(const SDL_WindowEvent& event);
    Outcome key(const SDL_KeyboardEvent& event);
    // Ctrl+A, C, V, X and their Insert and Delete forms; nullopt for any other key.
    static std::optional<Outcome> editingKey(const SDL_Keysym& key);
    // The arrows, Home, End and Delete on a text input; nullopt for any other key, or when no text
    // input takes it.
    static std::optional<Outcome> caretKey(const SDL_Keysym& key);
    Outcome pastePrimarySelection();
    bool forOtherWindow(uint32_t id) const { return windowID_ != 0 && id != windowID_; }
    void cancelTouch();
    void applyState() const;

    CGSize screenPoints_;
    CGSize windowUnits_;
    uint32_t windowID_ = 0;
    std::function<std::optional<std::string>()> primarySelection_;
    std::shared_ptr<UITouch> touch_;
    std::weak_ptr<UIWindow> touchWindow_;
    CGPoint lastMouse_{};  // screen points
    bool focused_ = true;
    bool minimized_ = false;
    bool hidden_ = false;
};
