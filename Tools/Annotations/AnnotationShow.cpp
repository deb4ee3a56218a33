/*
 * Shows a page of annotated text next to a scrolling list of its excerpts: in a window, driven by
 * scripted arguments, or as snapshot pictures. showAnnotationPage sets up the device, opens one
 * managed object context and takes the sample annotations from it, and whichever way it runs,
 * AnnotationShowScreen::make builds the views and connects the page's callbacks. A new highlight
 * passes through onAddHighlight, which inserts and saves it, and then onHighlightAdded, which
 * refills the list from the page. The page, the list and the callbacks share that context and its
 * annotations, and the returned screen has to be kept for as long as it is shown.
 */
#include "Annotations/AnnotationShow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Accessibility/QVAccessibilityInitialize.h"
#include "Annotations/AEHighlightedTextLabel.h"
#include "Annotations/AnnotationPageView.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSUUID.h"
#include "Hosts/HeadlessHost.h"
#include "Hosts/WindowHost.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIDeviceSettings.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UIWindow.h"

namespace {

// The excerpt list's rows: labels of two lines with a gap between rows.
struct ExcerptRows {
    explicit ExcerptRows(bool tablet) : columns(tablet ? 1 : 2), height(tablet ? 58 : 50) {}
    static constexpr CGFloat kTop = 4, kLabelHeight = 40;
    size_t columns;
    CGFloat height;
    // Labels are equally tall on both devices, so the rest of the row height is gap: 58 - 40 = 18
    // on a tablet, 50 - 40 = 10 on a phone.
    CGFloat gap() const { return height - kLabelHeight; }
    // The offset whose top edge runs through the middle of the gap above row `row`.
    CGFloat gapOffset(CGFloat row) const { return kTop + height * row - gap() / 2; }
    // The offset nearest `offset`, up to `maxOffset`, whose top edge is the list's own or runs through a
    // gap, and which shows the whole of `label` in `visibleHeight`; `offset` where none does. An edge
    // through a row would show a sliver of it: under the list's title, the bottom of a label whose
    // text is gone (an underline, alone).
    CGFloat restingOffset(CGFloat offset, CGRect label, CGFloat visibleHeight, CGFloat maxOffset) const {
        // The last gap offset at or above `offset`. On a tablet the gap offsets are -5, 53, 111
        // and so on; an offset of 68 gives floor((68 - 4 + 9) / 58) = 1, so 53.
        const CGFloat below = gapOffset(std::floor((offset - kTop + gap() / 2) / height));
        CGFloat best = offset;
        bool found = false;
        // The gaps on either side of `offset` and one further up are tried, and 0 as well, because
        // the gap offset of row 0 is negative and never fits.
        for (CGFloat candidate : {CGFloat(0), below, below + height, below - height}) {
            // For a tablet label from 178 to 218 in a visible height of 150, scrolled to 68, the
            // candidates 0 and 53 cut off its bottom and -5 is out of range; 111 shows it whole,
            // if `maxOffset` reaches that far.
            const bool fits = candidate >= 0 && candidate <= maxOffset && CGRectGetMinY(label) >= candidate &&
                              CGRectGetMaxY(label) <= candidate + visibleHeight;
            if (fits && (!found || std::abs(candidate - offset) < std::abs(best - offset))) best = candidate, found = true;
        }
        return best;
    }
};

// The excerpt labels, in the order given: one column on a tablet, two on a phone; the list scrolls
// when they do not fit, and its end rests with its top edge between two rows.
void fillList(const std::shared_ptr<UIScrollView>& list, const std::vector<AEAnnotationRef>& annotations, bool night, bool tablet) {
    // labelsIn answers a vector of its own, so taking labels out of the list does not disturb this
    // loop. Subviews of other kinds stay.
    for (const auto& label : AnnotationShowScreen::labelsIn(*list)) label->removeFromSuperview();
    const CGFloat width = list->bounds().size.width;
    const ExcerptRows rows(tablet);
    const size_t columns = rows.columns;
    // Margins of 16 lie before, between and after the columns. A phone list 375 wide gives (375 -
    // 48) / 2 = 163.5 for each label, with the second column starting at 195.5; a tablet's 300
    // gives 268.
    const CGFloat cellWidth = (width - 16 * static_cast<CGFloat>(columns + 1)) / static_cast<CGFloat>(columns);
    CGFloat y = ExcerptRows::kTop;
    size_t index = 0;
    for (const auto& a : annotations) {
        const CGFloat x = 16 + (cellWidth + 16) * static_cast<CGFloat>(index % columns);
        auto label = std::make_shared<AEHighlightedTextLabel>(CGRectMake(x, y, cellWidth, ExcerptRows::kLabelHeight));
        label->setNumberOfLines(2);
        label->setFont(UIFont::fontWithName_size("Georgia", 13));
        label->setAnnotation(a);
        if (night) {
            auto theme = std::make_shared<QVTheme>();
            theme->setContentTextColor(UIColor::colorWithWhite_alpha(0.85, 1));
            theme->setContentBackgroundColor(UIColor::colorWithWhite_alpha(0.13, 1));
            label->setTheme(theme);
        }
        label->renderingController()->setInvertedContent(night);
        list->addSubview(label);
        // y moves on only once a row is full, so labels of the same row share it.
        if (++index % columns == 0) y += rows.height;
    }
    // Counts a last row that is only partly filled: five annotations in two columns end at 4 + 3 *
    // 50 = 154.
    if (index % columns != 0) y += rows.height;
    // Past what fits, the height grows (by less than a row) to where the last offset is a gap's.
    const CGFloat visible = list->bounds().size.height;
    // The largest offset is the content height less the visible height, so that difference is
    // rounded up to a gap offset. Ten tablet rows end at 584; with 500 visible, ceil((84 - 4 + 9)
    // / 58) = 2 gives the offset 111 and a height of 611. As y is past `visible`, the row is at
    // least 1 and the offset positive.
    if (y > visible) y = visible + rows.gapOffset(std::ceil((y - visible - ExcerptRows::kTop + rows.gap() / 2) / rows.height));
    list->setContentSize(CGSizeMake(width, y));
}

// Tablets put the list in a column 300 wide at the right; phones put it under the page, which
// takes the upper 62 percent. The page is built at the visible size first, because its text has to
// be set before heightForWidth can measure it.
AnnotationShowScreen buildScreen(const std::vector<AEAnnotationRef>& annotations, bool night, bool tablet) {
    AnnotationShowScreen s;
    const CGRect bounds = UIScreen::mainScreen()->bounds();
    s.window = std::make_shared<UIWindow>(bounds);
    s.window->setBackgroundColor(night ? UIColor::colorWithWhite_alpha(0.05, 1) : UIColor::colorWithWhite_alpha(0.90, 1));
    s.root = std::make_shared<UIView>(bounds);
    s.root->setBackgroundColor(UIColor::clearColor());
    s.root->setOpaque(false);
    s.window->addSubview(s.root);
    const CGFloat listWidth = tablet ? 300 : 0;
    const CGFloat pageHeight = tablet ? bounds.size.height : bounds.size.height * 0.62;
    const CGRect visible = CGRectMake(0, 20, bounds.size.width - listWidth, pageHeight - 20);
    s.scroll = std::make_shared<UIScrollView>(visible);
    s.scroll->setBackgroundColor(night ? UIColor::colorWithWhite_alpha(0.05, 1) : UIColor::colorWithWhite_alpha(0.90, 1));
    s.page = std::make_shared<AnnotationPageView>(CGRectMake(0, 0, visible.size.width, visible.size.height));
    s.page->setNight(night);
    s.page->setAnnotations(annotations);
    // As tall as its text, at least as tall as the space it has.
    const CGFloat height = std::max(visible.size.height, s.page->heightForWidth(visible.size.width));
    s.page->setFrame(CGRectMake(0, 0, visible.size.width, height));
    s.scroll->setContentSize(CGSizeMake(visible.size.width, height));
    s.scroll->addSubview(s.page);
    s.root->addSubview(s.scroll);
    // The root does not move when the page scrolls inside `s.scroll`. The page holds it only
    // weakly; `s.root` keeps it alive.
    s.page->setPresentationView(s.root);
    const CGRect list = tablet ? CGRectMake(bounds.size.width - listWidth, 20, listWidth, bounds.size.height - 20)
                               : CGRectMake(0, pageHeight, bounds.size.width, bounds.size.height - pageHeight);
    auto panel = std::make_shared<UIView>(list);
    panel->setBackgroundColor(night ? UIColor::colorWithWhite_alpha(0.13, 1) : UIColor::colorWithRed_green_blue_alpha(0.95, 0.94, 0.92, 1));
    s.root->addSubview(panel);
    auto title = std::make_shared<UILabel>(CGRectMake(16, 10, list.size.width - 32, 22));
    title->setText("Highlights & Notes");
    title->setFont(UIFont::boldSystemFontOfSize(15));
    title->setTextColor(night ? UIColor::colorWithWhite_alpha(0.85, 1) : UIColor::colorWithWhite_alpha(0.2, 1));
    panel->addSubview(title);
    s.list = std::make_shared<UIScrollView>(CGRectMake(0, 36, list.size.width, list.size.height - 36));
    s.list->setBackgroundColor(UIColor::clearColor());
    s.list->setOpaque(false);
    panel->addSubview(s.list);
    // Needs the list at its final size, since the label widths and the content height come from
    // its bounds.
    fillList(s.list, annotations, night, tablet);
    s.window->makeKeyAndVisible();
    return s;
}

// Saves only when the context has changes, so a page whose annotations are all stored already
// causes no write.
std::vector<AEAnnotationRef> pageAnnotations(const std::shared_ptr<AEAnnotationProvider>& provider, const NSManagedObjectContextRef& context) {
    auto annotations = AnnotationSampleBook::annotationsInContext(context);
    if (context->hasChanges()) provider->saveManagedObjectContext(context);
    return annotations;
}

}  // namespace

// Answers the labels in subview order, which is the order of the annotations fillList was given.
std::vector<std::shared_ptr<AEHighlightedTextLabel>> AnnotationShowScreen::labelsIn(const UIView& list) {
    std::vector<std::shared_ptr<AEHighlightedTextLabel>> labels;
    for (const auto& view : list.subviews())
        if (auto label = std::dynamic_pointer_cast<AEHighlightedTextLabel>(view)) labels.push_back(label);
    return labels;
}

// A screen that has not been built has no list and answers no labels.
std::vector<std::shared_ptr<AEHighlightedTextLabel>> AnnotationShowScreen::labels() const {
    return list ? labelsIn(*list) : std::vector<std::shared_ptr<AEHighlightedTextLabel>>{};
}

AnnotationShowScreen AnnotationShowScreen::make(const std::shared_ptr<AEAnnotationProvider>& provider, const NSManagedObjectContextRef& context,
                                                const std::vector<AEAnnotationRef>& annotations, bool night, bool tablet) {
    AnnotationShowScreen s = buildScreen(annotations, night, tablet);
    // A new highlight joins the list at once, scrolled into view.
    std::weak_ptr<UIScrollView> weakList = s.list;
    // The callback is stored in the page itself, so a strong reference here would keep the page
    // alive through its own member.
    std::weak_ptr<AnnotationPageView> weakPage = s.page;
    s.page->onHighlightAdded = [weakList, weakPage, night, tablet](const AEAnnotationRef& added) {
        auto list = weakList.lock();
        auto page = weakPage.lock();
        if (!list || !page) return;
        // Replaces every label, so label pointers obtained before a highlight was added no longer
        // belong to the list.
        fillList(list, page->annotations(), night, tablet);
        for (const auto& label : AnnotationShowScreen::labelsIn(*list)) {
            if (label->annotation() != added) continue;
            // Scrolls without animation, as the offset is read back straight away and then moved
            // to a gap that still shows the whole label.
            list->scrollRectToVisible_animated(label->frame(), false);
            const CGFloat offset = ExcerptRows(tablet).restingOffset(list->contentOffset().y, label->frame(),
                                                                     list->bounds().size.height, list->maximumContentOffset().y);
            list->setContentOffset(CGPointMake(list->contentOffset().x, offset));
        }
    };
    // Neither argument is used: the save writes what the context holds, so the note has to be in
    // the annotation before this is called. Capturing the provider and the context keeps both
    // alive as long as the page can call back.
    s.page->onNoteEdited = [provider, context](const AEAnnotationRef&, const std::string&) {
        if (!provider->saveManagedObjectContext(context)) std::fprintf(stderr, "annotations: the note could not be saved\n");
    };
    s.page->onAddHighlight = [provider, context](const AnnotationPageView::NewHighlight& h) -> AEAnnotationRef {
        auto a = AEAnnotation::insertAnnotationWithAssetID_creatorIdentifier_annotationUuid_intoManagedObjectContext(
            AnnotationSampleBook::kAssetID, "com.kestrum.rodudi", NSUUID::UUIDString(), context);
        a->setAnnotationType(AEAnnotationTypeHighlight);
        a->setAnnotationSelectedText(h.selectedText);
        a->setAnnotationRepresentativeText(h.representativeText);
        // The range counts within the representative text, not the whole page: "Gull" in a
        // paragraph starting "The Gull" is location 4, length 4.
        a->setAnnotationSelectedTextRange({h.rangeInParagraph.location, h.rangeInParagraph.length});
        a->setAnnotationStyle(h.style);
        a->setAnnotationIsUnderline(h.underline);
        if (!provider->saveManagedObjectContext(context)) {
            std::fprintf(stderr, "annotations: the highlight could not be saved\n");
            // Takes the unsaved annotation back out of the context, so that a later save does not
            // write a highlight the page never showed. The nullptr tells the page to add nothing.
            context->deleteObject(a);
            return nullptr;
        }
        return a;
    };
    return s;
}

// Answers 2 for an asset without a page, 1 when a snapshot fails, and otherwise 0 or the status of
// the host that ran. Host arguments take precedence over a snapshot directory; with neither, a
// window opens.
int showAnnotationPage(const std::shared_ptr<AEAnnotationProvider>& provider, const AnnotationShowOptions& options) {
    if (options.asset != AnnotationSampleBook::kAssetID) {
        std::fprintf(stderr, "annotations: only %s has a page to show\n", AnnotationSampleBook::kAssetID);
        return 2;
    }
    // Any device other than "phone" counts as a tablet. The idiom is set before any view is made.
    const bool tablet = options.device != "phone";
    UIDeviceSettings::setIdiom(tablet ? UIUserInterfaceIdiomPad : UIUserInterfaceIdiomPhone);
    if (options.accessibility) QVAccessibilityInitialize();
    auto context = provider->newManagedObjectContext();
    const auto annotations = pageAnnotations(provider, context);
    if (!options.hostArguments.empty()) {
        // Scripted, without a display: the window's screen driven by the headless host.
        NSLocale::setCurrentLocaleIdentifier("en_US");
        // The host is not handed the screen; `s` is there to hold the window and its views until
        // runArguments returns.
        AnnotationShowScreen s = AnnotationShowScreen::make(provider, context, annotations, options.night, tablet);
        HeadlessHost host;
        std::string message;
        const int status = host.runArguments(options.hostArguments, &message);
        if (status != 0) std::fprintf(stderr, "annotations: %s\n", message.c_str());
        return status;
    }

    if (options.snapshotDirectory) {
        // Locale, clock and scale are fixed before the first screen is built, so that the pictures
        // do not vary with the machine's language, the time or its display.
        NSLocale::setCurrentLocaleIdentifier("en_US");
        CAMediaClock::setFrozen(true);
        UIDeviceSettings::setScreenScale(2);
        std::error_code ec;
        // This overload reports through `ec` instead of throwing, and a directory that already
        // exists is no error.
        std::filesystem::create_directories(*options.snapshotDirectory, ec);
        const std::string device = tablet ? "tablet" : "phone";
        HeadlessHost host;
        std::string error;
        for (bool night : {false, true}) {
            // Each pass builds a fresh screen over the same annotations and drops it at the end.
            // The day pass on a tablet writes tablet-AnnotationPageView-day.png, then
            // tablet-AENoteEditorController-day.png.
            AnnotationShowScreen s = AnnotationShowScreen::make(provider, context, annotations, night, tablet);
            const std::string state = night ? "night" : "day";
            if (!host.settle(&error) || !host.snapshot(*options.snapshotDirectory + "/" + device + "-AnnotationPageView-" + state + ".png", &error)) {
                std::fprintf(stderr, "annotations: %s\n", error.c_str());
                return 1;
            }
            // Relies on there being at least one annotation. Passing true asks for the editor even
            // where the annotation has no note.
            s.page->openAnnotation(annotations.front(), true);
            if (!host.settle(&error) ||
                !host.snapshot(*options.snapshotDirectory + "/" + device + "-AENoteEditorController-" + state + ".png", &error)) {
                std::fprintf(stderr, "annotations: %s\n", error.c_str());
                return 1;
            }
            // Closes the editor and clears remaining animations while the window still exists,
            // before the next pass puts up its own.
            s.page->popover()->hide();
            host.settle(&error);
            s.window->layer()->removeAllAnimationsInTree();
        }
        std::printf("annotations: pictures written to %s\n", options.snapshotDirectory->c_str());
        return 0;
    }

    WindowHost::Options windowOptions;
    windowOptions.title = "The Keeper of Gull Point";
    // Declared outside the function passed to runTool, so the screen lives until runTool returns.
    // It is filled only when that function is called, and buildScreen takes its sizes from the
    // main screen as it is then.
    AnnotationShowScreen s;
    return WindowHost::runTool("annotations", std::move(windowOptions), [&] {
        s = AnnotationShowScreen::make(provider, context, annotations, options.night, tablet);
    });
}
