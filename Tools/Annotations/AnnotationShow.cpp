#include "Annotations/AnnotationShow.h"

#include <cstdio>
#include <filesystem>

#include "Accessibility/QVAccessibilityInitialize.h"
#include "Annotations/AEHighlightedTextLabel.h"
#include "Annotations/AnnotationPageView.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSLocale.h"
#include "Hosts/HeadlessHost.h"
#include "Hosts/WindowHost.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIDeviceSettings.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"

namespace {

// The page and, beside it (below it on a phone), the list of excerpt labels.
struct Screen {
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<AnnotationPageView> page;
    std::vector<std::shared_ptr<AEHighlightedTextLabel>> labels;
};

Screen buildScreen(const std::vector<AEAnnotationRef>& annotations, bool night, bool tablet) {
    Screen s;
    const CGRect bounds = UIScreen::mainScreen()->bounds();
    s.window = std::make_shared<UIWindow>(bounds);
    s.window->setBackgroundColor(night ? UIColor::colorWithWhite_alpha(0.05, 1) : UIColor::colorWithWhite_alpha(0.90, 1));
    const CGFloat listWidth = tablet ? 300 : 0;
    const CGFloat pageHeight = tablet ? bounds.size.height : bounds.size.height * 0.62;
    s.page = std::make_shared<AnnotationPageView>(CGRectMake(0, 20, bounds.size.width - listWidth, pageHeight - 20));
    s.page->setNight(night);
    s.page->setAnnotations(annotations);
    s.window->addSubview(s.page);
    const CGRect list = tablet ? CGRectMake(bounds.size.width - listWidth, 20, listWidth, bounds.size.height - 20)
                               : CGRectMake(0, pageHeight, bounds.size.width, bounds.size.height - pageHeight);
    auto panel = std::make_shared<UIView>(list);
    panel->setBackgroundColor(night ? UIColor::colorWithWhite_alpha(0.13, 1) : UIColor::colorWithRed_green_blue_alpha(0.95, 0.94, 0.92, 1));
    s.window->addSubview(panel);
    auto title = std::make_shared<UILabel>(CGRectMake(16, 10, list.size.width - 32, 22));
    title->setText("Highlights & Notes");
    title->setFont(UIFont::boldSystemFontOfSize(15));
    title->setTextColor(night ? UIColor::colorWithWhite_alpha(0.85, 1) : UIColor::colorWithWhite_alpha(0.2, 1));
    panel->addSubview(title);
    CGFloat y = 40;
    const CGFloat columns = tablet ? 1 : 2;
    const CGFloat cellWidth = (list.size.width - 16 * (columns + 1)) / columns;
    size_t index = 0;
    for (const auto& a : annotations) {
        const CGFloat x = 16 + (cellWidth + 16) * static_cast<CGFloat>(index % static_cast<size_t>(columns));
        auto label = std::make_shared<AEHighlightedTextLabel>(CGRectMake(x, y, cellWidth, 40));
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
        panel->addSubview(label);
        s.labels.push_back(label);
        if (++index % static_cast<size_t>(columns) == 0) y += tablet ? 58 : 50;
        if (y > list.size.height - 44) break;
    }
    s.window->makeKeyAndVisible();
    return s;
}

std::vector<AEAnnotationRef> pageAnnotations(const std::shared_ptr<AEAnnotationProvider>& provider, const NSManagedObjectContextRef& context) {
    auto annotations = AnnotationSampleBook::annotationsInContext(context);
    if (context->hasChanges()) provider->saveManagedObjectContext(context);
    return annotations;
}

}  // namespace

int showAnnotationPage(const std::shared_ptr<AEAnnotationProvider>& provider, const AnnotationShowOptions& options) {
    if (options.asset != AnnotationSampleBook::kAssetID) {
        std::fprintf(stderr, "annotations: only %s has a page to show\n", AnnotationSampleBook::kAssetID);
        return 2;
    }
    const bool tablet = options.device != "phone";
    UIDeviceSettings::setIdiom(tablet ? UIUserInterfaceIdiomPad : UIUserInterfaceIdiomPhone);
    if (options.accessibility) QVAccessibilityInitialize();
    auto context = provider->newManagedObjectContext();
    const auto annotations = pageAnnotations(provider, context);
    auto save = [provider, context](const AEAnnotationRef&, const std::string&) {
        if (!provider->saveManagedObjectContext(context)) std::fprintf(stderr, "annotations: the note could not be saved\n");
    };

    if (options.snapshotDirectory) {
        NSLocale::setCurrentLocaleIdentifier("en_US");
        CAMediaClock::setFrozen(true);
        UIDeviceSettings::setScreenScale(2);
        std::error_code ec;
        std::filesystem::create_directories(*options.snapshotDirectory, ec);
        const std::string device = tablet ? "tablet" : "phone";
        HeadlessHost host;
        std::string error;
        for (bool night : {false, true}) {
            Screen s = buildScreen(annotations, night, tablet);
            s.page->onNoteEdited = save;
            const std::string state = night ? "night" : "day";
            if (!host.settle(&error) || !host.snapshot(*options.snapshotDirectory + "/" + device + "-AnnotationPageView-" + state + ".png", &error)) {
                std::fprintf(stderr, "annotations: %s\n", error.c_str());
                return 1;
            }
            s.page->openAnnotation(annotations.front(), true);
            if (!host.settle(&error) ||
                !host.snapshot(*options.snapshotDirectory + "/" + device + "-AENoteEditorController-" + state + ".png", &error)) {
                std::fprintf(stderr, "annotations: %s\n", error.c_str());
                return 1;
            }
            s.page->popover()->hide();
            host.settle(&error);
            s.window->layer()->removeAllAnimationsInTree();
        }
        std::printf("annotations: pictures written to %s\n", options.snapshotDirectory->c_str());
        return 0;
    }

    WindowHost::Options windowOptions;
    windowOptions.title = "The Keeper of Gull Point";
    Screen s;
    return WindowHost::runTool("annotations", std::move(windowOptions), [&] {
        s = buildScreen(annotations, options.night, tablet);
        s.page->onNoteEdited = save;
    });
}
