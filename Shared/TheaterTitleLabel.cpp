/*
 * Shows a theater's name and, right after it, a star while the theater is a favourite. setTheater
 * stores the theater and fills in the text, and layoutSubviews decides whether the star shows and
 * where it goes, so a new theater or a favourites change only has to ask for a layout. The
 * constructor registers with the favourites store and the destructor unregisters.
 */
#include "TheaterTitleLabel.h"

#include <algorithm>

#include "Foundation/NSOperationQueue.h"
#include "ObjC/ObjCClass.h"
#include "Theater.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIImage.h"
#include "Utilities/UIImage+QVAdditions.h"

// The accessibility layer reads the name and the star by name.
OBJC_REGISTER_CLASS(TheaterTitleLabel, UIView)
    .property("label", [](const TheaterTitleLabel& v) { return Value(std::static_pointer_cast<NSObject>(v.label())); })
    .property("favoriteIcon", [](const TheaterTitleLabel& v) { return Value(std::static_pointer_cast<NSObject>(v.favoriteIcon())); });

TheaterTitleLabel::TheaterTitleLabel(CGRect frame) : UIView(frame) {
    label_ = std::make_shared<UILabel>(CGRectZero);
    label_->setFont(UIFont::systemFontOfSize(17));
    label_->setBackgroundColor(UIColor::clearColor());
    addSubview(label_);
    favoriteIcon_ = std::make_shared<UIImageView>(CGRectZero);
    favoriteIcon_->setHidden(true);
    addSubview(favoriteIcon_);
    // Comes after both subviews are made, because it writes to the label and to the star.
    setTextColor(UIColor_PJTheme::theaterTitleLabelColor());
    // The listener must not keep the view: it holds a weak flag and the raw view, and touches the
    // view only on the main queue while the flag is alive (the view is destroyed on the main thread).
    std::weak_ptr<bool> alive = alive_;
    TheaterTitleLabel* self = this;
    store_ = FavoritesKVSManager::sharedInstance();
    if (store_)
        favoritesChangeListener_ = store_->addFavoriteTheaterChangeListener([alive, self](const auto&) {
            NSOperationQueue::mainQueue()->addOperationWithBlock([alive, self] {
                if (alive.lock()) self->setNeedsLayout();
            });
        });
}

TheaterTitleLabel::~TheaterTitleLabel() {
    // Dropping the flag first turns layouts already waiting on the main queue into no-ops;
    // removing the listener would not stop those.
    alive_.reset();
    if (store_ && favoritesChangeListener_) store_->removeFavoriteTheaterChangeListener(favoritesChangeListener_);
    favoritesChangeListener_.reset();
}

void TheaterTitleLabel::setTextColor(UIColorRef color) {
    label_->setTextColor(color);
    favoriteIcon_->setImage(UIImage_QVAdditions::qv_flatImageWithColor(UIImage::imageNamed("favorite_star"), color));
}

void TheaterTitleLabel::setTheater(std::shared_ptr<Theater> theater) {
    theater_ = std::move(theater);
    label_->setText("");
    // The star stays hidden until the next layout asks the new theater, so a reused view does not
    // keep the previous theater's star.
    favoriteIcon_->setHidden(true);
    if (theater_) {
        label_->setText(theater_->title());
        label_->sizeToFit();
    }
    setNeedsLayout();
}

void TheaterTitleLabel::layoutSubviews() {
    const bool favorite = theater_ && theater_->isFavorite();
    favoriteIcon_->setHidden(!favorite);
    // The huge width makes the label report the full width of its name, which is then cut to the
    // room there is.
    const CGSize fitted = label_->sizeThatFits(CGSizeMake(100000, bounds().size.height));
    const CGFloat available = bounds().size.width - (favorite ? kStarRoom : 0);
    // With bounds 200 wide and a favourite, 186 is available: a name 250 wide is cut to 186 and
    // its star spans 190 to 200, while a name 60 wide has its star at 64. Bounds narrower than the
    // star's room give 0, not a negative width.
    const CGFloat width = std::max<CGFloat>(0, std::min(fitted.width, available));
    label_->setFrame(CGRectMake(0, 0, width, bounds().size.height));
    favoriteIcon_->setFrame(CGRectMake(width + 4, 6, 10, 10));
}
