/*
 * Shows one store item as an image on the left, a block of text beside it and a button on the
 * right. setContent stores the item, sets the image's URL and the texts, then forces a layout
 * pass. That pass hides what the item does not need, picks the image's frame, placeholder and mask
 * by the item's type, and centres the text block vertically. A tap on the button runs viewContent,
 * which hands the link and title to the shared app delegate.
 */
#include "RelatedContentView.h"

#include "AppDelegate_Shared.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"
#include "RelatedContent.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIImage.h"
#include "Utilities/QVDevicePredicates.h"
#include "Utilities/QVGeometry.h"

// The accessibility layer reads the labels and the button by name.
OBJC_REGISTER_CLASS(RelatedContentView, UIView)
    .property("title", &RelatedContentView::title)
    .property("contentType", &RelatedContentView::contentType)
    .property("viewButton", &RelatedContentView::viewButton);

namespace {
// Just a starting width for the title, which layoutSubviews measures for each item; the type and
// pre-order labels keep it.
constexpr CGFloat kLabelWidth = 152;
constexpr CGFloat kButtonWidth = 53;

// Named images are read once and kept for the process.
UIImageRef loadOnce(const char* name) { return UIImage::imageNamed(name); }

std::shared_ptr<UILabel> label(CGRect frame, UIColorRef color) {
    auto l = std::make_shared<UILabel>(frame);
    l->setFont(UIFont::systemFontOfSize(13));
    l->setTextColor(std::move(color));
    return l;
}

enum class Kind { Unknown, Movie, Book, Album, App, TV, Audiobook };

// Case does not matter, and a song counts as an album: "Song" gives Kind::Album. An empty or
// unlisted text gives Unknown.
Kind kindOf(const std::string& type) {
    const std::string k = NSString::lowercaseString(type);
    if (k == "movie") return Kind::Movie;
    if (k == "book") return Kind::Book;
    if (k == "album" || k == "song") return Kind::Album;
    if (k == "app") return Kind::App;
    if (k == "tv") return Kind::TV;
    if (k == "audiobook") return Kind::Audiobook;
    return Kind::Unknown;
}

UIImageRef placeholderFor(Kind kind) {
    switch (kind) {
    case Kind::Movie: return RelatedContentView::smallMoviePlaceholder();
    case Kind::Book: return RelatedContentView::smallBookPlaceholder();
    case Kind::Album: return RelatedContentView::smallAlbumPlaceholder();
    case Kind::App: return RelatedContentView::smallAppPlaceholder();
    case Kind::TV: return RelatedContentView::smallTVPlaceholder();
    case Kind::Audiobook: return RelatedContentView::smallAudiobookPlaceholder();
    case Kind::Unknown: break;
    }
    return nullptr;
}

// Posters are upright (2 to 3) and the other kinds square. The x offsets bring their centres close
// together: 10 + 20 = 30 for a poster, 32 for a square.
CGRect posterFrame() { return CGRectMake(10, isPad() ? 2 : 3, 40, 60); }
CGRect squareFrame() { return CGRectMake(0, isPad() ? 5 : 1, 64, 64); }
}  // namespace

UIImageRef RelatedContentView::smallMoviePlaceholder() { return loadOnce("poster_unavailable-60"); }
UIImageRef RelatedContentView::smallBookPlaceholder() { return loadOnce("poster_book_unavailable-60"); }
UIImageRef RelatedContentView::smallAlbumPlaceholder() { return loadOnce("poster_album_unavailable-64"); }
UIImageRef RelatedContentView::smallAppPlaceholder() { return loadOnce("poster_app_unavailable-64"); }
UIImageRef RelatedContentView::smallTVPlaceholder() { return loadOnce("poster_tv_unavailable-64"); }
UIImageRef RelatedContentView::smallAudiobookPlaceholder() { return loadOnce("poster_audiobook_unavailable-64"); }

RelatedContentView::RelatedContentView(CGRect frame) : UIView(frame) {
    setClipsToBounds(true);
    // The image has no size until a known type or updateImageSize gives it a frame.
    image_ = std::make_shared<AsynchronousImageView>(CGRectZero);
    addSubview(image_);
    // One mask layer is made per view and put on the image only while an app is shown.
    appLayerMask_ = CALayer::layer();
    if (auto mask = UIImage::imageNamed("AppIconMaskRelated")) {
        appLayerMask_->setContents(mask->CGImage());
        appLayerMask_->setFrame(CGRectMake(0, 0, mask->size().width, mask->size().height));
    }
    title_ = label(CGRectMake(labelXInset, 0, kLabelWidth, 20), UIColor_PJTheme::colorForMainText());
    title_->setNumberOfLines(2);
    contentType_ = label(CGRectMake(labelXInset, 0, kLabelWidth, 15), UIColor_PJTheme::colorForSubtitleText());
    preOrderLabel_ = label(CGRectMake(labelXInset, 0, kLabelWidth, 15), UIColor_PJTheme::colorForPreorders());
    preOrderLabel_->setText(NSLocalizedString("Pre-Order"));
    viewButton_ = std::make_shared<UIButton>(CGRectMake(labelXInset + kLabelWidth + 10, 19, kButtonWidth, 24));
    viewButton_->titleLabel()->setFont(UIFont::boldSystemFontOfSize(13));
    // The lambda captures a plain pointer, so it does not itself keep the view that owns the
    // button alive.
    viewButton_->addTarget_action_forControlEvents(
        this, "viewContent", [this](UIControl&, UIEvent*) { viewContent(); }, UIControlEventTouchUpInside);
    viewButton_->layer()->setBorderWidth(QVRoundToPixel(0.5));
    viewButton_->layer()->setCornerRadius(3);
    // The casts give the braced list a single element type, without which the loop could not
    // deduce it.
    for (const auto& view : {std::static_pointer_cast<UIView>(title_), std::static_pointer_cast<UIView>(contentType_),
                             std::static_pointer_cast<UIView>(preOrderLabel_), std::static_pointer_cast<UIView>(viewButton_)})
        addSubview(view);
    // Running the empty state once sets the button's title and colours and hides the button before
    // the first item arrives.
    setContent(nullptr);
}

// Also the way to empty the view: null clears the texts and the image URL, and the layout pass
// hides the button and the pre-order label.
void RelatedContentView::setContent(std::shared_ptr<RelatedContent> content) {
    content_ = std::move(content);
    contentType_->setText(content_ ? content_->type().value_or("") : std::string());
    viewButton_->setTitle_forState(NSLocalizedString("RelatedContentViewButton"), UIControlStateNormal);
    viewButton_->setTitleColor_forState(UIColor_PJTheme::appTintColor(), UIControlStateNormal);
    viewButton_->layer()->setBorderColor(UIColor_PJTheme::appTintColor()->CGColor());
    // The layout pass at the end gives a placeholder only while loaded() is false, so the last
    // item's flag must not survive until then.
    image_->setLoaded(false);
    image_->setImageLoading(false);
    // With a link no clearing is asked for: until something has loaded, the layout pass puts a
    // placeholder there for a known type.
    if (content_ && content_->imageLink()) image_->setUrl_clearImage(content_->imageLink(), false);
    else image_->setUrl_clearImage(nullptr, true);
    title_->setText(content_ ? content_->title() : std::string());
    setNeedsLayout();
    // Laying out now rather than later means that the frames and the placeholder fit the new item
    // when this returns.
    layoutIfNeeded();
}

// Takes the raw type text. With placeholders false it sets only the content mode and the frame;
// with true it also sets the placeholder and the mask.
void RelatedContentView::configureImageForContentType_withPlaceholders(const std::string& kind, bool placeholders) {
    image_->setContentMode(UIViewContentModeScaleAspectFit);
    const Kind k = kindOf(kind);
    if (k == Kind::Unknown) return;
    image_->setFrame(k == Kind::Movie || k == Kind::Book ? posterFrame() : squareFrame());
    if (!placeholders) return;
    // Layout passes come often: once the item's own image has loaded it stays.
    if (!image_->loaded()) image_->setImage(placeholderFor(k));
    // A view reused from an app keeps no icon mask for another kind.
    image_->layer()->setMask(k == Kind::App ? appLayerMask_ : nullptr);
}

// Lasts until the next layout pass with a known type, which sets the frame from the type again.
void RelatedContentView::updateImageSize(bool poster) { image_->setFrame(poster ? posterFrame() : squareFrame()); }

void RelatedContentView::viewContent() {
    // Without an item there is nothing to open, and layoutSubviews hides the button as well.
    if (!content_) return;
    if (auto delegate = AppDelegate_Shared::sharedDelegate()) delegate->openStoreUrl_withTitle(content_->link(), content_->title());
}

void RelatedContentView::layoutSubviews() {
    UIView::layoutSubviews();
    if (content_ && content_->type()) configureImageForContentType_withPlaceholders(*content_->type(), false);
    // The hidden flag is settled before the heights are added up, since the pre-order line counts
    // only when it shows.
    preOrderLabel_->setHidden(!content_ || content_->availability() != StoreAvailabilityPreorder);
    viewButton_->setHidden(!content_);
    if (content_) configureImageForContentType_withPlaceholders(content_->type().value_or(""), true);

    // The 20 is two gaps of 10, one between text and button and one right of the button.
    const CGFloat textWidth = bounds().size.width - labelXInset - 20 - kButtonWidth;
    const CGSize titleSize = title_->sizeThatFits(CGSizeMake(textWidth, 26));
    CGFloat blockHeight = titleSize.height + contentType_->frame().size.height;
    if (!preOrderLabel_->isHidden()) blockHeight += preOrderLabel_->frame().size.height;
    // Half the spare height goes above the block. In a view 65 high, a title of 16 and a type line
    // of 15 make 31, so top is 17; a pre-order line makes 46 and top 9.5.
    const CGFloat top = (bounds().size.height - blockHeight) * 0.5;
    title_->setFrame(CGRectMake(labelXInset, top, titleSize.width, titleSize.height));
    contentType_->setFrame(CGRectMake(labelXInset, top + titleSize.height, contentType_->frame().size.width, 15));
    if (!preOrderLabel_->isHidden())
        preOrderLabel_->setFrame(CGRectMake(labelXInset, CGRectGetMaxY(contentType_->frame()), preOrderLabel_->frame().size.width, 15));
    // The inset cancels out, so the button always ends 10 points before the right edge: a width of
    // 305 puts it at x 242 to 295.
    viewButton_->setFrame(CGRectMake(textWidth + labelXInset + 10, 19, kButtonWidth, 24));
}
