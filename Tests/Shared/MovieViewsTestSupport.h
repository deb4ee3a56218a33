/*
 * Gives view tests ready-made model objects, a PNG to serve and a player that only takes notes. A
 * test holds a RecordingPlayerScope while the code it exercises reaches the shared player, then
 * reads the recorded contexts through the scope's player member. The make functions build a fresh
 * object on each call, so a test can extend one without touching another.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BasicDetails.h"
#include "Foundation/NSURL.h"
#include "Movie.h"
#include "PJPlaybackContext.h"
#include "PJPlayerController.h"
#include "RelatedContent.h"
#include "RottenTomatoes.h"
#include "Trailer.h"

// A player that records what it is asked to play (or to make ready) instead of playing it.
class RecordingPlayer : public PJPlayerController {
public:
    // Each list keeps the order of the calls and any repeats. The shared pointers keep a context
    // alive for the test to inspect after the view that asked for it is gone.
    std::vector<std::shared_ptr<PJPlaybackContext>> played;
    std::vector<std::shared_ptr<PJPlaybackContext>> prerolled;
    std::vector<std::shared_ptr<PJPlaybackContext>> cancelled;
    bool playWithContext(const std::shared_ptr<PJPlaybackContext>& context) override {
        played.push_back(context);
        // The answer is true whatever the context, so a test with this player cannot reach the
        // path a caller takes when playback is refused.
        return true;
    }
    void prerollWithContext(const std::shared_ptr<PJPlaybackContext>& context) override { prerolled.push_back(context); }
    void cancelPrerollWithContext(const std::shared_ptr<PJPlaybackContext>& context) override { cancelled.push_back(context); }
};

// Puts a recording player in the shared player's place for its lifetime.
class RecordingPlayerScope {
public:
    // Members are initialised in declaration order, so player must stay declared above previous_:
    // the second initialiser installs what the first has just made. The instance handed back is
    // kept for the destructor, so nested scopes unwind properly when they end in reverse order.
    RecordingPlayerScope() : player(std::make_shared<RecordingPlayer>()), previous_(PJPlayerController::setSharedInstanceForTesting(player)) {}
    ~RecordingPlayerScope() { PJPlayerController::setSharedInstanceForTesting(previous_); }
    std::shared_ptr<RecordingPlayer> player;

private:
    std::shared_ptr<PJPlayerController> previous_;
};

inline std::shared_ptr<Trailer> makeTrailer(const std::string& title, double posted1970 = 1772712000 /* 5 March 2026, noon UTC */,
                                            std::optional<std::string> runtime = "2:31", const std::string& image = "") {
    auto trailer = std::make_shared<Trailer>();
    trailer->setTitle(title);
    trailer->setDatePosted(NSDate::dateWithTimeIntervalSince1970(posted1970));
    trailer->setRuntime(std::move(runtime));
    // An empty image leaves the link unset, which differs from setting one made of an empty
    // string.
    if (!image.empty()) trailer->setImageLink(NSURL::URLWithString(image));
    return trailer;
}

inline std::shared_ptr<RelatedContent> makeRelated(const std::string& title, std::optional<std::string> type,
                                                   StoreAvailability availability = StoreAvailabilityNone, const std::string& image = "") {
    auto item = std::make_shared<RelatedContent>();
    item->setTitle(title);
    item->setType(std::move(type));
    item->setAvailability(availability);
    // The title is appended as it stands, without escaping: "Song" gives a link ending in
    // /store/Song, so items with different titles get different links.
    item->setLink(NSURL::URLWithString("http://127.0.0.1/store/" + title));
    if (!image.empty()) item->setImageLink(NSURL::URLWithString(image));
    return item;
}

// A movie page with full details; the parts a test needs are added to it.
inline std::shared_ptr<Movie> makeMovie(const std::string& title = "Up") {
    auto movie = std::make_shared<Movie>();
    // The uid is the same for each movie made here, so a test that needs two distinct movies has
    // to change one of them.
    movie->setUid("m1");
    movie->setTitle(title);
    auto details = std::make_shared<FullDetails>();
    details->setRating(MovieRatingPG);
    details->setSynopsis("An old balloon seller ties thousands of balloons to his house and flies away.");
    details->setDirector("Pete Docter");
    details->setCast(std::string("Ed Asner, Jordan Nagai"));
    details->setGenres(std::vector<std::string>{"Family", "Comedy"});
    details->setRuntimeString(std::string("1 hr 36 min"));
    details->setWebsiteLink(NSURL::URLWithString("http://www.example.com/up"));
    movie->setDetails(details);
    return movie;
}

#include "CoreGraphics/CGContext.h"
#include "ImageIO/CGImageSource.h"
#include "UIKit/UIImage.h"

// A PNG file of one colour, for a test server to answer.
inline std::string solidPNG(size_t width, size_t height, CGFloat red, CGFloat green, CGFloat blue) {
    // A null buffer makes Core Graphics allocate the pixels itself, and 0 bytes per row lets it
    // work out the row length from the width.
    auto context = CGBitmapContextCreate(nullptr, width, height, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    CGContextSetRGBFillColor(context, red, green, blue, 1);
    CGContextFillRect(context, CGRectMake(0, 0, static_cast<CGFloat>(width), static_cast<CGFloat>(height)));
    const auto png = ImageIOEncodePNG(CGBitmapContextCreateImage(context));
    // A failed encoding comes back as an empty string, which a test can tell from a picture.
    return png ? std::string(png->begin(), png->end()) : std::string();
}
