/*
 * Turns SDL's events into touches, key commands, scrolling and application state. handleEvent
 * picks the handler by event type, and the Outcome it returns tells the host what happened. Mouse
 * positions are mapped through the centred picture to screen points and kept in lastMouse_, where
 * scrolling keys, wheel and middle click look for their view. The left button is one touch, held
 * in touch_ and touchWindow_ from press to release; meanwhile Escape, scrolling keys and the
 * middle click's paste do nothing. Window events set the focus, minimized and hidden flags, from
 * which the application's state follows.
 */
#include "Hosts/WindowHostInput.h"

#include <algorithm>
#include <cmath>

#include <SDL2/SDL_keyboard.h>
#include <SDL2/SDL_mouse.h>
#include <SDL2/SDL_version.h>

#include "MapKit/MKMapView.h"
#include "MediaPlayer/MPMoviePlayerViewController.h"
#include "MediaPlayer/MPVideoPlaybackOverlayView.h"
#include "UIKit/Accessibility/UIAccessibilityReader.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIKeyboard.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UITabBarController.h"
#include "UIKit/UITouch.h"
#include "UIKit/UIWindow.h"

namespace {

// Turns the raw key window pointer into an owning one, so the window stays alive while an event is
// delivered to it.
std::shared_ptr<UIWindow> currentKeyWindow() {
    UIWindow* window = UIWindow::keyWindow();
    return window ? std::static_pointer_cast<UIWindow>(window->sharedView()) : nullptr;
}

CGPoint inWindow(const UIWindow& window, CGPoint screenPoint) {
    const CGRect frame = window.frame();
    return CGPointMake(screenPoint.x - frame.origin.x, screenPoint.y - frame.origin.y);
}

// Declared ahead because playOrPauseMovie uses it; the definition stands further down with the
// Escape handling.
std::shared_ptr<UIViewController> frontController(UIWindow& window);

// Space on a movie player's screen plays and pauses it, as its play/pause control does (the controls
// show, as for a tap); false when no movie player is in front.
bool playOrPauseMovie(UIWindow& window) {
    auto movie = std::dynamic_pointer_cast<MPMoviePlayerViewController>(frontController(window));
    // A player whose view is not loaded counts as no movie in front, and the space key then goes
    // on to page a list.
    if (!movie || !movie->isViewLoaded()) return false;
    const auto& player = movie->moviePlayer();
    if (auto overlay = player->overlayView()) {
        // Pressing the control runs the actions attached to it; only a player without an overlay
        // is told directly to play or pause.
        overlay->playPauseButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    } else if (player->playbackState() == MPMoviePlaybackStatePlaying) {
        player->pause();
    } else {
        player->play();
    }
    return true;
}

} // namespace

WindowHostInput::WindowHostInput(CGSize screenPoints, CGSize windowUnits) : screenPoints_(screenPoints), windowUnits_(windowUnits) {}

// Fits the screen into the window at one zoom for both axes and centres it. A 320x480 screen in an
// 800x600 window has ratios 2.5 and 1.25, so the picture is 400x600 at (200, 0). If either size is
// empty, the whole window stands for the picture, which avoids a division by zero.
CGRect WindowHostInput::pictureRectIn(CGSize screenPoints, CGSize windowUnits) {
    if (screenPoints.width <= 0 || screenPoints.height <= 0 || windowUnits.width <= 0 || windowUnits.height <= 0)
        return CGRectMake(0, 0, windowUnits.width, windowUnits.height);
    const double zoom = std::min(windowUnits.width / screenPoints.width, windowUnits.height / screenPoints.height);
    const double w = screenPoints.width * zoom, h = screenPoints.height * zoom;
    return CGRectMake((windowUnits.width - w) / 2, (windowUnits.height - h) / 2, w, h);
}

// The inverse of pictureRectIn's placing: with that 400x600 picture at (200, 0), a click at (300,
// 150) becomes the screen point (80, 120). Positions in the margins are not clamped, so they come
// out negative or beyond the screen's size.
CGPoint WindowHostInput::screenPointForPosition(double x, double y) const {
    const CGRect picture = pictureRect();
    const double sx = picture.size.width > 0 ? screenPoints_.width / picture.size.width : 1;
    const double sy = picture.size.height > 0 ? screenPoints_.height / picture.size.height : 1;
    return CGPointMake((x - picture.origin.x) * sx, (y - picture.origin.y) * sy);
}

UIApplicationState WindowHostInput::requestedState() const {
    // Minimized or hidden outranks focus: a window that still has the focus flag set is in the
    // background all the same.
    if (minimized_ || hidden_) return UIApplicationStateBackground;
    return focused_ ? UIApplicationStateActive : UIApplicationStateInactive;
}

void WindowHostInput::applyState() const {
    auto application = UIApplication::sharedApplication();
    const UIApplicationState target = requestedState();
    // Several window events can lead to the same state, so the application hears only of a real
    // change.
    if (application->applicationState() != target) application->simulateStateChange(target);
}

WindowHostInput::Outcome WindowHostInput::handleEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT: return Outcome::Quit;
    case SDL_MOUSEBUTTONDOWN: return mouseButton(event.button, true);
    case SDL_MOUSEBUTTONUP: return mouseButton(event.button, false);
    case SDL_MOUSEMOTION: return mouseMotion(event.motion);
    case SDL_MOUSEWHEEL: return wheel(event.wheel);
    case SDL_WINDOWEVENT: return windowEvent(event.window);
    case SDL_TEXTINPUT:
        if (forOtherWindow(event.text.windowID)) return Outcome::None;
        return UIKeyboard::typeText(event.text.text) ? Outcome::Handled : Outcome::None;
    case SDL_KEYDOWN: return key(event.key);
    default: return Outcome::None;
    }
}

// Printable characters arrive as text input; the keys that edit rather than type arrive here.
WindowHostInput::Outcome WindowHostInput::key(const SDL_KeyboardEvent& event) {
    // The order of the steps below matters. Closing and turning come first, then editing commands
    // and caret moves, and only what the text did not use can go back or scroll a list.
    if (forOtherWindow(event.windowID)) return Outcome::None;
    if ((event.keysym.mod & KMOD_CTRL) && event.keysym.sym == SDLK_r) return Outcome::Turn;
    // The desktop's keys for closing a window.
    if ((event.keysym.mod & KMOD_CTRL) && (event.keysym.sym == SDLK_q || event.keysym.sym == SDLK_w)) return Outcome::Quit;
    if (auto edited = editingKey(event.keysym)) return *edited;
    if (auto moved = caretKey(event.keysym)) return *moved;
    switch (event.keysym.sym) {
    case SDLK_BACKSPACE: return UIKeyboard::deleteBackward() ? Outcome::Handled : Outcome::None;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return UIKeyboard::pressReturn() ? Outcome::Handled : Outcome::None;
    default: break;
    }
    auto window = currentKeyWindow();
    if (event.keysym.sym == SDLK_ESCAPE) return window && !touch_ && escape(*window) ? Outcome::Handled : Outcome::None;
    // While the keyboard is up or a finger is down, the remaining keys do not scroll: the list
    // stays put under the text or the gesture.
    if (!window || UIKeyboard::isVisible() || touch_) return Outcome::None;
    if (event.keysym.sym == SDLK_SPACE && playOrPauseMovie(*window)) return Outcome::Handled;
    // The list under the pointer, else the one in the middle of the window.
    CGPoint at = inWindow(*window, lastMouse_);
    if (!CGRectContainsPoint(window->bounds(), at))
        at = CGPointMake(window->bounds().size.width / 2, window->bounds().size.height / 2);
    UIScrollView* list = nullptr;
    // Climbs from the view that was hit to the nearest enabled scroll view with vertical room. One
    // whose content fits its height has equal limits and is passed over, so a list around it can
    // still be found.
    for (UIView* view = window->hitTest_withEvent(at, nullptr); view && !list; view = view->superview()) {
        auto* scrollView = dynamic_cast<UIScrollView*>(view);
        const CGPoint lo = scrollView ? scrollView->minimumContentOffset() : CGPointZero;
        const CGPoint hi = scrollView ? scrollView->maximumContentOffset() : CGPointZero;
        if (scrollView && scrollView->isScrollEnabled() && hi.y > lo.y) list = scrollView;
    }
    if (!list) return Outcome::None;
    // A page is the visible height less an overlap, so part of the old page stays in sight; a very
    // short list still moves by at least one arrow step.
    const CGFloat page = std::max<CGFloat>(list->bounds().size.height - kPageOverlap, kPointsPerArrowKey);
    const CGFloat y = list->contentOffset().y;
    CGFloat to = y;
    switch (event.keysym.sym) {
    case SDLK_UP: to = y - kPointsPerArrowKey; break;
    case SDLK_DOWN: to = y + kPointsPerArrowKey; break;
    case SDLK_PAGEUP: to = y - page; break;
    case SDLK_PAGEDOWN:
    case SDLK_SPACE: to = y + page; break;
    case SDLK_HOME: to = list->minimumContentOffset().y; break;
    case SDLK_END: to = list->maximumContentOffset().y; break;
    default: return Outcome::None;
    }
    to = std::clamp(to, list->minimumContentOffset().y, list->maximumContentOffset().y);
    // A list already at its end uses up the key without moving; the key is not handed to an outer
    // list.
    if (to == y) return Outcome::Handled;
    // A scroll still running is stopped first, so that it does not carry on from the new offset.
    list->stopScrolling();
    list->setContentOffset(CGPointMake(list->contentOffset().x, to));
    return Outcome::Handled;
}

// Maps a key with its modifiers to one UIKeyboard command. nullopt means the key is no editing
// command and key() goes on; once a command matches, its answer is final, so Ctrl+C with nothing
// to copy gives None and is not tried as anything else. Ctrl and Shift exclude each other here:
// Ctrl+Shift+V is not taken as paste.
std::optional<WindowHostInput::Outcome> WindowHostInput::editingKey(const SDL_Keysym& key) {
    const bool ctrl = (key.mod & KMOD_CTRL) != 0, shift = (key.mod & KMOD_SHIFT) != 0;
    if (key.mod & KMOD_ALT) return std::nullopt;
    bool (*command)() = nullptr;
    if (ctrl && !shift && key.sym == SDLK_a) command = &UIKeyboard::selectAll;
    else if (ctrl && !shift && (key.sym == SDLK_c || key.sym == SDLK_INSERT)) command = &UIKeyboard::copySelection;
    else if ((ctrl && !shift && key.sym == SDLK_x) || (shift && !ctrl && key.sym == SDLK_DELETE)) command = &UIKeyboard::cutSelection;
    else if ((ctrl && !shift && key.sym == SDLK_v) || (shift && !ctrl && key.sym == SDLK_INSERT)) command = &UIKeyboard::paste;
    if (!command) return std::nullopt;
    return command() ? Outcome::Handled : Outcome::None;
}

// Moves the caret or deletes forward. Unlike editingKey it answers nullopt when the keyboard did
// not take the key, so that with no text being edited the same arrow, Home or End key can scroll a
// list in key(). The keypad's digits are translated in a local copy, and the caller's key stays as
// it was.
std::optional<WindowHostInput::Outcome> WindowHostInput::caretKey(const SDL_Keysym& pressed) {
    SDL_Keysym key = pressed;
    // With Num Lock off the keypad's keys are arrows, Home, End and Delete (SDL names them by their
    // digits whatever the lock, and no text comes of them then).
    if (!(key.mod & KMOD_NUM)) {
        switch (key.sym) {
        case SDLK_KP_4: key.sym = SDLK_LEFT; break;
        case SDLK_KP_6: key.sym = SDLK_RIGHT; break;
        case SDLK_KP_8: key.sym = SDLK_UP; break;
        case SDLK_KP_2: key.sym = SDLK_DOWN; break;
        case SDLK_KP_7: key.sym = SDLK_HOME; break;
        case SDLK_KP_1: key.sym = SDLK_END; break;
        case SDLK_KP_PERIOD: key.sym = SDLK_DELETE; break;
        default: break;
        }
    }
    const bool ctrl = (key.mod & KMOD_CTRL) != 0, shift = (key.mod & KMOD_SHIFT) != 0;
    if (key.mod & (KMOD_ALT | KMOD_GUI)) return std::nullopt;
    // With Ctrl or Shift held, Delete falls through to the switch below, which does not know it
    // and answers nullopt.
    if (key.sym == SDLK_DELETE && !ctrl && !shift) {
        if (!UIKeyboard::deleteForward()) return std::nullopt;
        return Outcome::Handled;
    }
    std::optional<UITextCaretMove> move;
    switch (key.sym) {
    case SDLK_LEFT: move = UITextCaretMove::Left; break;
    case SDLK_RIGHT: move = UITextCaretMove::Right; break;
    case SDLK_UP: move = UITextCaretMove::Up; break;
    case SDLK_DOWN: move = UITextCaretMove::Down; break;
    // Home goes to the start of the line, Ctrl+Home to the start of the text; Shift is passed on
    // to moveCaret in either case.
    case SDLK_HOME: move = ctrl ? UITextCaretMove::DocumentStart : UITextCaretMove::LineStart; break;
    case SDLK_END: move = ctrl ? UITextCaretMove::DocumentEnd : UITextCaretMove::LineEnd; break;
    default: return std::nullopt;
    }
    // Ctrl with an arrow (a move by word) is not taken.
    if (ctrl && key.sym != SDLK_HOME && key.sym != SDLK_END) return std::nullopt;
    if (!UIKeyboard::moveCaret(*move, shift)) return std::nullopt;
    return Outcome::Handled;
}

WindowHostInput::Outcome WindowHostInput::pastePrimarySelection() {
    auto window = currentKeyWindow();
    if (!window || !primarySelection_ || touch_) return Outcome::None;
    // The nearest view under the pointer that takes key input decides alone: if it refuses to
    // become first responder, or the selection is missing or empty, no view further out is tried.
    for (UIView* view = window->hitTest_withEvent(inWindow(*window, lastMouse_), nullptr); view; view = view->superview()) {
        auto* input = dynamic_cast<UIKeyInput*>(view);
        if (!input) continue;
        // As on the desktop, the text goes where the click is, which begins editing there.
        if (!view->isFirstResponder() && !view->becomeFirstResponder()) return Outcome::None;
        const std::optional<std::string> text = primarySelection_();
        return text && !text->empty() && input->pasteText(*text) ? Outcome::Handled : Outcome::None;
    }
    return Outcome::None;
}

namespace {

// The front-most shown view of the tree that is modal (later subviews are in front).
UIView* frontModalView(UIView& view) {
    if (view.isHidden() || view.alpha() <= 0.01) return nullptr;
    const auto subviews = view.subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
        if (UIView* found = frontModalView(**it)) return found;
    return view.accessibilityViewIsModal() ? &view : nullptr;
}

} // namespace

bool WindowHostInput::escapeModalView(UIWindow& window) {
    UIView* modal = frontModalView(window);
    // The window itself does not count even when it is marked modal, since only a view within it
    // can be escaped from.
    return modal && modal != &window && UIAccessibilityEscapeFrom(modal->sharedView());
}

namespace {

// The front-most presented controller of the window (its root controller when none is presented).
std::shared_ptr<UIViewController> frontController(UIWindow& window) {
    auto front = window.rootViewController();
    while (front && front->presentedViewController() && !front->presentedViewController()->isBeingDismissed())
        front = front->presentedViewController();
    return front;
}

} // namespace

// With the keyboard up, Escape can only leave a modal view; it neither dismisses a controller nor
// pops one. Without it, goBack takes over.
bool WindowHostInput::escape(UIWindow& window) {
    if (!UIKeyboard::isVisible()) return goBack(window);
    // An alert's text stays with the alert.
    return !std::dynamic_pointer_cast<UIAlertController>(frontController(window)) && escapeModalView(window);
}

// Takes the first step back that applies and no more, so each Escape undoes one layer: an alert's
// cancel action, a modal view, a presented controller, then a navigation stack. False means there
// was nowhere to go back to.
bool WindowHostInput::goBack(UIWindow& window) {
    auto front = frontController(window);
    if (!front) return escapeModalView(window);
    if (auto alert = std::dynamic_pointer_cast<UIAlertController>(front)) {
        // An alert or sheet goes back through its cancel action, whose handler may have a say; one
        // without a cancel action waits for a choice.
        for (const auto& action : alert->actions())
            if (action->style() == UIAlertActionStyleCancel && action->isEnabled()) {
                alert->tapAction(action);
                return true;
            }
        // Stopping here keeps Escape from reaching anything behind an alert that has no cancel
        // action.
        return false;
    }
    if (escapeModalView(window)) return true;
    if (front != window.rootViewController()) {
        if (auto presenting = front->presentingViewController()) {
            // The dismissal is asked of the presenting controller, which takes down the one in
            // front of it.
            presenting->dismissViewControllerAnimated_completion(true, nullptr);
            return true;
        }
    }
    // The navigation controller on show: the front-most one, through tab bar controllers.
    for (auto controller = front; controller;) {
        if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(controller)) {
            // The first controller of a stack cannot be popped, and a stack in the middle of a
            // transition is left alone; in both cases the search goes on inside its top
            // controller.
            if (navigation->viewControllers().size() > 1 && !navigation->isTransitioning()) {
                navigation->popViewControllerAnimated(true);
                return true;
            }
            controller = navigation->topViewController();
        } else if (auto tabs = std::dynamic_pointer_cast<UITabBarController>(controller)) {
            controller = tabs->selectedViewController();
        } else {
            // Any other kind of controller ends the search, as there is no further container to
            // look into.
            break;
        }
    }
    return false;
}

// Ends the gesture without a tap: the window gets a cancelled touch at the finger's last place. It
// does nothing when no finger is down, so callers need not check. If the window is already gone,
// the touch is simply forgotten.
void WindowHostInput::cancelTouch() {
    if (!touch_) return;
    if (auto window = touchWindow_.lock()) window->injectTouch(UITouchPhaseCancelled, touch_->locationInWindow(), touch_);
    touch_.reset();
    touchWindow_.reset();
}

WindowHostInput::Outcome WindowHostInput::mouseButton(const SDL_MouseButtonEvent& event, bool down) {
    if (forOtherWindow(event.windowID)) return Outcome::None;
    if (event.button == SDL_BUTTON_MIDDLE && down) {
        // The position is stored before pasting because pastePrimarySelection finds its view from
        // lastMouse_.
        lastMouse_ = screenPointForPosition(event.x, event.y);
        return pastePrimarySelection();
    }
    if (event.button != SDL_BUTTON_LEFT) return Outcome::None;
    lastMouse_ = screenPointForPosition(event.x, event.y);
    if (down) {
        // A second press without a release (a lost event) starts over.
        cancelTouch();
        auto window = currentKeyWindow();
        if (!window) return Outcome::None;
        // A shift-click extends a text's selection.
        const UIKeyModifierFlags modifiers = (SDL_GetModState() & KMOD_SHIFT) ? UIKeyModifierShift : 0;
        touch_ = window->injectTouch(UITouchPhaseBegan, inWindow(*window, lastMouse_), nullptr, modifiers);
        // The window is remembered with the touch so that moves and the release reach the window
        // where the press began, even if another one has become key by then.
        touchWindow_ = window;
        return touch_ ? Outcome::Handled : Outcome::None;
    }
    if (!touch_) return Outcome::None;
    auto window = touchWindow_.lock();
    // The touch is taken out of the members before its end is delivered, so code that runs from
    // the tap finds no finger down and may start a new touch.
    auto touch = std::move(touch_);
    touchWindow_.reset();
    if (!window) return Outcome::None;
    window->injectTouch(UITouchPhaseEnded, inWindow(*window, lastMouse_), touch);
    return Outcome::Handled;
}

WindowHostInput::Outcome WindowHostInput::mouseMotion(const SDL_MouseMotionEvent& event) {
    if (forOtherWindow(event.windowID)) return Outcome::None;
    // Kept even with no button down, because scrolling keys and the middle click aim at the last
    // known position.
    lastMouse_ = screenPointForPosition(event.x, event.y);
    if (!touch_) return Outcome::None;
    if (!(event.state & SDL_BUTTON_LMASK)) {
        // The release was lost (it happened outside the window while nothing captured the mouse):
        // the finger lifted where it was last seen.
        SDL_MouseButtonEvent release{};
        // The release carries this event's window and position, so mouseButton treats it like a
        // real one and ends the touch at the pointer's present place.
        release.windowID = event.windowID;
        release.button = SDL_BUTTON_LEFT;
        release.x = event.x;
        release.y = event.y;
        return mouseButton(release, false);
    }
    auto window = touchWindow_.lock();
    if (!window || window.get() != UIWindow::keyWindow()) {
        // The window the finger was on went away or lost the key: the gesture cannot go on.
        cancelTouch();
        return Outcome::Handled;
    }
    window->injectTouch(UITouchPhaseMoved, inWindow(*window, lastMouse_), touch_);
    return Outcome::Handled;
}

WindowHostInput::Outcome WindowHostInput::wheel(const SDL_MouseWheelEvent& event) {
    if (forOtherWindow(event.windowID)) return Outcome::None;
#if SDL_VERSION_ATLEAST(2, 26, 0)
    lastMouse_ = screenPointForPosition(event.mouseX, event.mouseY);
#endif
#if SDL_VERSION_ATLEAST(2, 0, 18)
    double dx = event.preciseX, dy = event.preciseY;
#else
    double dx = event.x, dy = event.y;
#endif
    // SDL reports both axes with opposite signs for a flipped wheel; turning them back gives the
    // signs the conversion below expects.
    if (event.direction == SDL_MOUSEWHEEL_FLIPPED) {
        dx = -dx;
        dy = -dy;
    }
    if (dx == 0 && dy == 0) return Outcome::None;
    auto window = currentKeyWindow();
    if (!window) return Outcome::None;
    // Turning the wheel away from the user (positive y) shows what is above; positive x what is right.
    const CGPoint delta = CGPointMake(dx * kPointsPerWheelStep, -dy * kPointsPerWheelStep);
    return scrollAt(*window, inWindow(*window, lastMouse_), delta) ? Outcome::Handled : Outcome::None;
}

// Offers the movement to the view under the point and then to each view around it until one takes
// it; false means none could move.
bool WindowHostInput::scrollAt(UIWindow& window, CGPoint point, CGPoint delta) {
    for (UIView* view = window.hitTest_withEvent(point, nullptr); view; view = view->superview()) {
        // A map that zooms takes the wheel as zoom about the pointer: a notch away from the user
        // zooms in by a quarter.
        if (auto* map = dynamic_cast<MKMapView*>(view); map && map->isZoomEnabled() && delta.y != 0) {
            // Dividing by the step size gives back the number of notches. One notch away from the
            // user zooms by the factor itself, one towards the user by its inverse, and two in one
            // event by its square.
            map->zoomWithFactor_aboutPoint(std::pow(kZoomPerWheelStep, -delta.y / kPointsPerWheelStep),
                                           map->convertPoint_fromView(point, nullptr));
            return true;
        }
        auto* scrollView = dynamic_cast<UIScrollView*>(view);
        // A list that a finger is dragging is left to the finger, and the search goes on outward.
        if (!scrollView || !scrollView->isScrollEnabled() || scrollView->isDragging()) continue;
        const CGPoint lo = scrollView->minimumContentOffset();
        const CGPoint hi = scrollView->maximumContentOffset();
        const CGPoint from = scrollView->contentOffset();
        CGPoint to = CGPointMake(from.x + delta.x, from.y + delta.y);
        // A view already past an edge (bouncing) is not pulled further, nor snapped back by the wheel.
        to.x = delta.x == 0 ? from.x : std::max(std::min(to.x, std::max(hi.x, from.x)), std::min(lo.x, from.x));
        // With limits 0 to 500, an offset of 490 moved by 40 stops at 500. One bounced out to 520
        // stays at 520 when moved by 40, and goes to 480 when moved by -40.
        to.y = delta.y == 0 ? from.y : std::max(std::min(to.y, std::max(hi.y, from.y)), std::min(lo.y, from.y));
        // A list already at its edge passes the wheel on, so an outer list scrolls once the inner
        // one has reached its end.
        if (to.x == from.x && to.y == from.y) continue;
        scrollView->stopScrolling();
        scrollView->setContentOffset(to);
        return true;
    }
    return false;
}

WindowHostInput::Outcome WindowHostInput::windowEvent(const SDL_WindowEvent& event) {
    if (forOtherWindow(event.windowID)) return Outcome::None;
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE: return Outcome::Quit;
    case SDL_WINDOWEVENT_EXPOSED: return Outcome::Redraw;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESIZED:
        // The new size changes the picture's place, so positions of later mouse events are mapped
        // with it.
        windowUnits_ = CGSizeMake(event.data1, event.data2);
        return Outcome::Redraw;
    // The flags are kept apart because the events come singly. A window minimized and then
    // restored without the focus goes from background to inactive, and turns active only when the
    // focus is gained.
    case SDL_WINDOWEVENT_FOCUS_GAINED: focused_ = true; break;
    case SDL_WINDOWEVENT_FOCUS_LOST: focused_ = false; break;
    case SDL_WINDOWEVENT_MINIMIZED: minimized_ = true; break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED: minimized_ = false; break;
    case SDL_WINDOWEVENT_HIDDEN: hidden_ = true; break;
    case SDL_WINDOWEVENT_SHOWN: hidden_ = false; break;
    default: return Outcome::None;
    }
    // A finger cannot stay on a window that lost the focus.
    if (requestedState() != UIApplicationStateActive) cancelTouch();
    // Comes after the cancelled touch, so the gesture has ended before the application is told
    // that it is no longer active.
    applyState();
    // Coming back from the background shows the picture again.
    return minimized_ || hidden_ ? Outcome::Handled : Outcome::Redraw;
}
