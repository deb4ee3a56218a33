#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "MovieTypes.h"
#include "UIKit/UIImage.h"

class NSBundle;

// What movie cells show that comes from the resources rather than the movie: the localized texts
// of their marks and formats, and the rating glyphs in the metadata colour. Looked up for every
// cell that comes into view, each localized text would cost a read of the locale and a table
// lookup, and each glyph a lookup by name; here they are resolved once and kept until the locale,
// the main bundle, the device settings (the screen's scale picks the glyph's pixels) or the rating
// glyph's installed override (the accessibility layer's, which labels it) change. Per thread.
class MovieSummaryCellResources {
public:
    // Those of the current locale, main bundle and settings.
    static const MovieSummaryCellResources& current();

    std::string ordinalFormat;       // a phone row's rank
    std::string padOrdinalFormat;    // a tablet's rank before the title
    std::string runtimeFormat;       // the run time after the genres
    std::string exclusiveRowText;    // the exclusive mark of a small row
    std::string exclusiveBandText;   // the exclusive band under a grid poster
    std::string exclusiveLargeText;  // the large row's band, in capitals
    std::string onBrivoText;
    std::string preorderText;

    // The rating's glyph in the metadata colour, speaking the rating as the generator's own does.
    UIImageRef ratingGlyph(MovieRating rating) const;

private:
    void resolve();

    std::string locale_;
    std::shared_ptr<NSBundle> bundle_;  // held, so that a new bundle never takes its address
    uint64_t settings_ = ~uint64_t{0};
    std::shared_ptr<const void> ratingOverride_;  // held for the same reason
    bool resolved_ = false;
    mutable std::map<int32_t, UIImageRef> glyphs_;
};
