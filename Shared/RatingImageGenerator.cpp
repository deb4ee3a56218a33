/*
 * Maps a rating value to a short text and to an image name through two separate switches, and
 * loads the image of that name. A new rating needs a case in both, or it falls to their defaults:
 * an empty text and the not-rated glyph.
 */
#include "RatingImageGenerator.h"

#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIImage.h"

OBJC_REGISTER_CLASS(RatingImageGenerator, NSObject);

std::string RatingImageGenerator::textForRating(int64_t rating) {
    switch (rating) {
        case MovieRatingG: return "G";
        case MovieRatingPG: return "PG";
        case MovieRatingPG13: return "PG-13";
        case MovieRatingR: return "R";
        case MovieRatingX: return "X";
        case MovieRatingNotYetRated: return "Not Yet Rated";
        default: return "";
    }
}

const char* RatingImageGenerator::imageNameForRating(int64_t rating) {
    switch (rating) {
        case MovieRatingG: return "g_dark";
        case MovieRatingPG: return "pg_dark";
        case MovieRatingPG13: return "pg13_dark";
        case MovieRatingR: return "r_dark";
        // No glyph of its own for X: it shows as not rated, like anything unknown.
        default: return "nr_dark";
    }
}

std::shared_ptr<UIImage> RatingImageGenerator::imageForRating(int64_t rating) {
    // An implementation found under this name takes over the whole call and its result is returned
    // as it is. The image is loaded by name below only when the lookup finds none.
    if (auto imp = objc::lookupClassMethod<objc::SignatureOf<&RatingImageGenerator::imageForRating>>(
            OBJC_CLASS(RatingImageGenerator), "imageForRating"))
        return (*imp)(*OBJC_CLASS(RatingImageGenerator), rating);
    return UIImage::imageNamed(imageNameForRating(rating));
}
