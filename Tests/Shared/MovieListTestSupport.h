#pragma once

#include <memory>
#include <optional>
#include <string>

#include "BasicDetails.h"
#include "Foundation/NSURL.h"
#include "ModelTestSupport.h"
#include "MovieSummary.h"
#include "Posters.h"
#include "UIKit/UIDeviceSettings.h"

// A movie summary as the lists get them: a uid, a title, details, and optionally the store link,
// critics score and exclusivity.
struct SummaryFixture {
    std::string uid = "m1";
    std::string title = "Up";
    bool exclusive = false;
    int32_t criticsScore = 0;
    std::optional<std::string> runtime = "1 hr 36 min";
    std::optional<StoreAvailability> store;  // a store link with this availability
    std::optional<NSDate> releaseDate;
    std::string posterURL;

    std::shared_ptr<MovieSummary> make() const {
        auto summary = std::make_shared<MovieSummary>();
        summary->setUid(uid);
        summary->setTitle(title);
        summary->setExclusive(exclusive);
        summary->setRottenTomatoesRating(criticsScore);
        auto details = std::make_shared<BasicDetails>();
        details->setCast("Ed Asner, Jordan Nagai");
        details->setGenres(std::vector<std::string>{"Family", "Comedy"});
        details->setRating(MovieRatingPG);
        details->setRuntimeString(runtime);
        details->setReleaseDate(releaseDate);
        if (store) {
            details->setRodudIrl(NSURL::URLWithString("http://127.0.0.1/store/" + uid));
            details->setAvailability(*store);
        }
        summary->setDetails(details);
        if (!posterURL.empty()) {
            auto posters = std::make_shared<Posters>();
            posters->setPosterForSize(PosterSizePoster, NSURL::URLWithString(posterURL));
            summary->setPosters(posters);
        }
        return summary;
    }
};

// ModelTest with the screen of a given device: idiom and size in points (portrait).
class MovieListTest : public ModelTest {
protected:
    static void setScreen(UIUserInterfaceIdiom idiom, CGSize size) {
        UIDeviceSettings::setIdiom(idiom);
        UIDeviceSettings::setScreenSize(size);
    }
};
