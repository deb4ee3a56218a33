/*
 * Keeps one set of localized texts and tinted rating glyphs per thread and hands it out by
 * reference. A call to current() compares the locale, bundle, settings generation and installed
 * override with those the set was built from, and rebuilds it when one differs. The texts are read
 * at once in a rebuild, while a glyph is made on first request and kept in a map.
 */
#include "MovieSummaryCellResources.h"

#include "Foundation/NSBundle.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSString.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "RatingImageGenerator.h"
#include "System/PerThread.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIDeviceSettings.h"
#include "Utilities/UIImage+QVAdditions.h"

const MovieSummaryCellResources& MovieSummaryCellResources::current() {
    MB_PER_THREAD(thread_local MovieSummaryCellResources resources;)
    std::string locale = NSLocale::currentLocaleIdentifier();
    std::shared_ptr<NSBundle> bundle = NSBundle::mainBundle();
    const uint64_t settings = UIDeviceSettings::generation();
    std::shared_ptr<const void> ratingOverride = objc::lookupClassMethod<objc::SignatureOf<&RatingImageGenerator::imageForRating>>(
        OBJC_CLASS(RatingImageGenerator), "imageForRating");
    if (!resources.resolved_ || resources.locale_ != locale || resources.bundle_ != bundle || resources.settings_ != settings ||
        resources.ratingOverride_ != ratingOverride) {
        // These are stored before resolve(), which reads bundle_ and locale_. The object stays the
        // same across a rebuild, so a reference to one of its texts sees the new wording.
        resources.locale_ = std::move(locale);
        resources.bundle_ = std::move(bundle);
        resources.settings_ = settings;
        resources.ratingOverride_ = std::move(ratingOverride);
        resources.resolve();
    }
    return resources;
}

void MovieSummaryCellResources::resolve() {
    const auto text = [this](const char* key) { return bundle_->localizedStringForKey_value_table(key); };
    ordinalFormat = text("MovieSummaryOrdinalFormat");
    padOrdinalFormat = text("MovieSummaryOrdinalPadTVFormat");
    runtimeFormat = text("MovieSummaryAppendRuntimeFormat");
    exclusiveRowText = text("ExclusiveLabelMovieSummary");
    exclusiveBandText = text("ExclusiveLabel");
    exclusiveLargeText = NSString::uppercaseStringWithLocale(exclusiveBandText, locale_);
    onBrivoText = text("OnBrivo");
    preorderText = text("Pre-Order");
    // Glyphs depend on the settings and the override too, so ratingGlyph() has to make them again.
    glyphs_.clear();
    resolved_ = true;
}

UIImageRef MovieSummaryCellResources::ratingGlyph(MovieRating rating) const {
    auto found = glyphs_.find(rating);
    if (found != glyphs_.end()) return found->second;
    const UIImageRef source = RatingImageGenerator::imageForRating(rating);
    UIImageRef glyph = UIImage_QVAdditions::qv_flatImageWithColor(source, UIColor_PJTheme::colorForSubtitleText());
    // The tinted copy speaks the rating as the glyph it was made from does (the accessibility
    // layer's override labels that one as it hands it out).
    if (glyph && source) glyph->setAccessibilityLabel(source->accessibilityLabel());
    // A null glyph is stored too, so a rating without an image is not looked up again before the
    // next rebuild.
    return glyphs_.emplace(rating, std::move(glyph)).first->second;
}
