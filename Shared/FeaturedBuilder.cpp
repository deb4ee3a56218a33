/*
 * Turns the slideshow feed's text into slides: buildFeatured parses it and picks the arrays for
 * this device's idiom and screen scale, and build makes the slides of each. A value that is not an
 * array gives an empty list, not an error.
 */
#include "FeaturedBuilder.h"

#include <algorithm>

#include "UIKit/UIDeviceSettings.h"

namespace {

// Clamps before narrowing, so 3000000000 becomes 2147483647 instead of wrapping to a negative
// number.
int32_t integerOf(const Value& v) {
    if (!v.isNumber() && !v.isString()) return 0;
    return static_cast<int32_t>(std::clamp<int64_t>(v.integerValue(), INT32_MIN, INT32_MAX));
}

double realOf(const Value& v) { return v.isNumber() || v.isString() ? v.doubleValue() : 0; }

}  // namespace

bool FeaturedBuilder::useLargeThumbs() { return UIDeviceSettings::screenScale() >= 2; }

FeaturedBuilder::Slides FeaturedBuilder::build(const Value& items) {
    Slides slides;
    const auto* list = items.asArray();
    if (!list) return slides;
    // With large thumbnails a width of 640 stays 640, otherwise it becomes 320; an odd 25 becomes
    // 12, as the integer division drops the half.
    const bool large = useLargeThumbs();
    // Small thumbnails are laid out at half the feed's size.
    auto size = [large](const Value& v) { return large ? integerOf(v) : integerOf(v) / 2; };
    for (const Value& item : *list) {
        auto slide = std::make_shared<FeaturedThumbnail>();
        slide->setOrder(integerOf(item["order"]));
        const Value& id = item["movieID"];
        // The id may be text or a number and is kept as text.
        if (id.isString() || id.isInteger() || id.isReal()) slide->setUid(id.stringValue());
        if (const auto image = textFor(item, "image")) slide->setImageLink(feedURL(*image));
        slide->setImageWidth(size(item["width"]));
        slide->setImageHeight(size(item["height"]));
        slide->setOffset(size(item["offset"]));
        slide->setTransitionDuration(realOf(item["transitionDuration"]));
        slide->setHoldDuration(realOf(item["holdDuration"]));
        if (const auto title = textFor(item, "movieTitle")) slide->setMovieTitle(std::string(*title));
        slides.push_back(std::move(slide));
    }
    return slides;
}

FeaturedBuilder::Slideshow FeaturedBuilder::buildFeatured(std::string_view text) {
    Slideshow show;
    const Value file = parse(text).value_or(Value());
    // build asks the same question for its halving, so the array chosen here and the sizes read
    // from it agree.
    const bool large = useLargeThumbs();
    if (UIDeviceSettings::idiom() == UIUserInterfaceIdiomPhone) {
        show.phone = build(file[large ? "iPhoneRetina" : "iPhone"]);
    } else {
        show.landscape = build(file[large ? "iPadLandscape_Large" : "iPadLandscape"]);
        show.portrait = build(file[large ? "iPadPortrait_Large" : "iPadPortrait"]);
    }
    return show;
}
