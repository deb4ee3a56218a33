#pragma once

#include <string>

#include "PlaceholderViewController.h"
#include "RetrieverInterface.h"
#include "TrailersViewSection.h"

// The Featured tab's screen, the entry point of deep links and notification openings: it opens movie
// pages on its navigation controller, returning to the root first. The device classes make it with
// plain construction.
class FeaturedViewController : public PlaceholderViewController, public RetrieverInterface {
public:
    // The section a movie opens at when none is named.
    virtual TrailersViewSection defaultSection() const { return TrailersViewSectionDetails; }

    void openTrailerWithUID(const std::string& uid);
    void openTrailerWithUID_toSection(const std::string& uid, TrailersViewSection section);
    // The movie page at its showtimes with that theater disclosed.
    void openTrailerWithUID_andDiscloseTheater(const std::string& uid, const std::string& theaterId);
    // Asks the content host for the movie of a web page; its page opens when the answer names one,
    // otherwise the user is offered the page in the browser.
    void openTrailerWithWebUrl(const std::string& webUrl);

    void retrieved(const NSNotification& notification) override;
};
