#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Annotations/AEAnnotationProvider.h"

// `annotations show ASSET`: the sample book's page with its annotations in a window (or, with a
// snapshot folder, as PNGs without a display): tap a highlight or a margin note to read or edit
// its note; edits are saved to the store.
struct AnnotationShowOptions {
    std::string asset;
    std::optional<std::string> snapshotDirectory;
    std::string device = "tablet";  // phone or tablet
    bool night = false;
    bool accessibility = true;
    // The headless host's options (--script TEXT, --script-file PATH, --ax-dump PATH): the window's
    // screen is driven by the script without a display.
    std::vector<std::string> hostArguments;
};
class AEHighlightedTextLabel;
class AnnotationPageView;
class UIScrollView;
class UIView;
class UIWindow;

// The show command's screen: the page (in a scroll view, for the text that does not fit) and,
// beside it (below it on a phone), the list of excerpt labels, all in one view that covers the
// window. Popovers are presented in that view, so that they show where the page is scrolled to and a
// touch anywhere outside one closes it. Edited notes and new highlights are saved to the store.
// Made for the device the device settings name; the window is made key.
struct AnnotationShowScreen {
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIView> root;
    std::shared_ptr<UIScrollView> scroll;
    std::shared_ptr<AnnotationPageView> page;
    // The excerpt list (scrolls when its labels do not fit).
    std::shared_ptr<UIScrollView> list;

    std::vector<std::shared_ptr<AEHighlightedTextLabel>> labels() const;
    static std::vector<std::shared_ptr<AEHighlightedTextLabel>> labelsIn(const UIView& list);

    static AnnotationShowScreen make(const std::shared_ptr<AEAnnotationProvider>& provider, const NSManagedObjectContextRef& context,
                                     const std::vector<AEAnnotationRef>& annotations, bool night, bool tablet);
};

int showAnnotationPage(const std::shared_ptr<AEAnnotationProvider>& provider, const AnnotationShowOptions& options);
