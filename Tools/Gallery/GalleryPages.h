#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Themes/QVTheme.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIView.h"
#include "UIKit/UIWindow.h"

// What a page's state builds into: the page's area (already in the window), the window, the theme,
// and a place for objects the page keeps alive while it shows (controllers, delegates, animators).
struct GalleryPageContext {
    UIView* content = nullptr;
    std::shared_ptr<UIWindow> window;
    QVThemeRef theme;
    bool tablet = false;
    std::vector<std::any> keep;
};

// One state of a page: what it builds, and when its picture is taken: once everything has settled,
// or (captureAfter >= 0) that many seconds after building, in the middle of a running animation.
struct GalleryState {
    std::string name;
    std::function<void(GalleryPageContext&)> build;
    double captureAfter = -1;
};

struct GalleryPage {
    std::string name;   // in file names: <page>-<state>-<device>.png
    std::string title;  // shown in the header
    std::vector<GalleryState> states;
};

// Every page of the gallery, in order: theme, toolbar, search, popover, cardflip, minimonth, vitre,
// imagecontrol, thumbnails, textview, quickscroller, buttons, radial, pie; then the transition pages,
// the labels and controls, the container pages (GalleryContainerPages.h) and the application's
// showtimes pages (timelines, legend, datepicker, eventeditor).
const std::vector<GalleryPage>& galleryPages();
// The pages of the labels and controls (GalleryControlsPages.cpp), added after those above.
void appendControlsPages(std::vector<GalleryPage>& pages);
// The application's showtimes pages: timelines, legend, date picker, the calendar's event editor
// (GalleryShowtimesPages.cpp).
void appendShowtimesPages(std::vector<GalleryPage>& pages);
// The movie page's views: strips, details, store items, reviews (GalleryMovieViewsPages.cpp).
void appendMovieViewsPages(std::vector<GalleryPage>& pages);
// The movie page's pieces: the showtimes summary strip (GalleryMoviePagePages.cpp).
void appendMoviePagePages(std::vector<GalleryPage>& pages);
// The library's book grid and the generic covers (GalleryBookshelfPages.cpp).
void appendBookshelfPages(std::vector<GalleryPage>& pages);
// The media controls (GalleryPlayerPages.cpp).
void appendPlayerPages(std::vector<GalleryPage>& pages);
// The cloud sync's alerts (GallerySyncPages.cpp).
void appendSyncPages(std::vector<GalleryPage>& pages);
// The annotations on the sample book's page (GalleryAnnotationPages.cpp).
void appendAnnotationPages(std::vector<GalleryPage>& pages);

// Small helpers the page files share.
namespace GalleryParts {
// Places `view` at `frame` in `parent` and answers it.
template <class V>
std::shared_ptr<V> add(UIView* parent, std::shared_ptr<V> view, CGRect frame) {
    view->setFrame(frame);
    parent->addSubview(view);
    return view;
}
// A clear label of the system font (size 13 and a slate colour unless given).
std::shared_ptr<UILabel> label(UIView* parent, const std::string& text, CGRect frame, CGFloat size = 13,
                               UIColorRef color = nullptr, bool bold = false);
}  // namespace GalleryParts

// White bold titles for bar button items on the gallery theme's dark bar-button backgrounds.
void galleryWhiteTitles(UIBarButtonItem& item);

// The wall-clock date the snapshots see (a Wednesday, 18 March 2026, 10:30 local time).
inline constexpr double kGallerySnapshotDate = 795522600;
