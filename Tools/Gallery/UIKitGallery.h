#pragma once

#include <memory>
#include <string>

#include "Gallery/GalleryPages.h"
#include "UIKit/UILabel.h"
#include "UIKit/UISegmentedControl.h"
#include "UIKit/UIWindow.h"
#include "Views/QVToolbar.h"

class HeadlessHost;

// The UI kit gallery: a window with a header bar (the page's title, buttons to the previous and next
// page), the page's area, and a bottom bar choosing the page's state. Every page and state is built
// fresh when shown, so what the window shows is what the snapshots show.
class UIKitGallery {
public:
    // A window of the main screen's bounds, made key and visible.
    UIKitGallery();
    ~UIKitGallery();

    const std::shared_ptr<UIWindow>& window() const { return window_; }
    size_t pageIndex() const { return page_; }
    size_t stateIndex() const { return state_; }
    // Shows a page in a state (both clamped to what exists).
    void show(size_t page, size_t state);
    // By names, an empty state naming the page's first; false when there is no such page or state.
    bool show(const std::string& page, const std::string& state);
    // Whether a page of that name exists (and, unless `state` is empty, has that state).
    static bool hasPage(const std::string& page, const std::string& state = "");

    // Writes "<page>-<state>-<device>.png" into `directory` for every page and state (or only those of
    // `onlyPage`), through the headless host (the media clock frozen, stepped by the host). False, with
    // the reason, on a failure, and before writing anything when `onlyPage` names no page.
    bool writeSnapshots(HeadlessHost& host, const std::string& directory, const std::string& device, std::string* error,
                        const std::string& onlyPage = "");

private:
    void buildChrome();

    std::shared_ptr<UIWindow> window_;
    QVThemeRef theme_;
    std::shared_ptr<QVToolbar> header_, footer_;
    std::shared_ptr<UILabel> title_;
    std::shared_ptr<UISegmentedControl> states_;
    UIViewRef content_;
    std::unique_ptr<GalleryPageContext> context_;
    size_t page_ = 0, state_ = 0;
};
