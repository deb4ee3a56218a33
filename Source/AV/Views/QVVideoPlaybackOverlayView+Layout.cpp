// The overlay's view tree for its two styles and the constraints that place it.
#include <algorithm>

#include "AV/Views/QVVideoPlaybackOverlayView.h"
#include "Foundation/NSBundle.h"
#include "MediaPlayer/MPVolumeSlider.h"
#include "UIKit/UIFont.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIStatusBar.h"
#include "UIKit/UITraitCollection.h"
#include "UIKit/_UIBackdropView.h"
#include "Views/QVKnockoutButton.h"

namespace {

constexpr int64_t kOverlayBarBackdropStyle = 2020;

// Multiplier is fixed at 1, so the result reads a.attributeA = b.attributeB + constant (or the
// given relation). For right and bottom edges a negative constant moves a inward: -15 against the
// bar's right edge leaves 15 points of margin.
NSLayoutConstraintRef overlayConstraint(const std::shared_ptr<NSObject>& a, NSLayoutAttribute attributeA,
                                        const std::shared_ptr<NSObject>& b, NSLayoutAttribute attributeB, CGFloat constant = 0,
                                        NSLayoutRelation relation = NSLayoutRelationEqual) {
    return NSLayoutConstraint::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
        a, attributeA, relation, b, attributeB, 1, constant);
}

// One-sided form: with no second item the constant is the whole value. The priority is set before
// the constraint is handed back, since UIKit refuses to turn an installed required constraint into
// an optional one.
NSLayoutConstraintRef overlayConstant(const std::shared_ptr<NSObject>& a, NSLayoutAttribute attribute, CGFloat constant,
                                      UILayoutPriority priority = UILayoutPriorityRequired,
                                      NSLayoutRelation relation = NSLayoutRelationEqual) {
    auto c = NSLayoutConstraint::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
        a, attribute, relation, nullptr, NSLayoutAttributeNotAnAttribute, 1, constant);
    c->setPriority(priority);
    return c;
}

// One device pixel in points: 0.5 on a 2x screen, 1 on a 1x screen. The floor of 1 keeps a scale
// of 0 from dividing by zero.
CGFloat overlayHairline() { return 1 / std::max<CGFloat>(1, UIScreen::mainScreen()->scale()); }

// The bottom bar's metrics that updateConstraints also weighs the trailing group against.
constexpr CGFloat kPlayPauseButtonWidth = 21, kTransportButtonPadding = 58, kBottomBarMargin = 15;
// The trailing buttons' gap, and the least it narrows to on a crowded row.
constexpr CGFloat kItemGap = 10, kMinimumItemGap = 4;
// Below this the volume is too short to set and gives the row to the trailing buttons.
constexpr CGFloat kMinimumVolumeWidth = 60;
// On two rows, how far below the bottom row's top the trailing group's guide starts (it still ends
// at the bar's bottom).
constexpr CGFloat kSecondRowDrop = 6;

}  // namespace

// Returned without a superview or constraints; the caller adds and pins it. Children belong in
// contentView(), which clips them to the bar.
std::shared_ptr<_UIBackdropView> QVVideoPlaybackOverlayView::newFrostedGlassBackdropView() {
    auto backdrop = std::make_shared<_UIBackdropView>(CGRectZero, kOverlayBarBackdropStyle);
    backdrop->setTranslatesAutoresizingMaskIntoConstraints(false);
    backdrop->setUserInteractionEnabled(true);
    backdrop->contentView()->setClipsToBounds(true);
    return backdrop;
}

// A clear view that exists only to be constrained against, so a group of controls can be placed by
// moving one item. With interactive false, hit testing passes over it to whatever lies behind.
std::shared_ptr<UIView> QVVideoPlaybackOverlayView::newLayoutGuide(bool interactive) {
    auto guide = std::make_shared<UIView>(CGRectZero);
    guide->setTranslatesAutoresizingMaskIntoConstraints(false);
    guide->setUserInteractionEnabled(interactive);
    guide->setBackgroundColor(UIColor::clearColor());
    return guide;
}

// Names that the visual formats may use in place of numbers. They are computed afresh on each
// call, so a constraint takes the values of the traits and status bar at the time it is made.
Value QVVideoPlaybackOverlayView::layoutMetrics() const {
    const auto traits = traitCollection();
    // Missing traits count as not compact. On a 2x screen TOP_BAR_MARGIN is then 15.5, against 7.5
    // in a compact width.
    const bool compact = traits && traits->horizontalSizeClass() == UIUserInterfaceSizeClassCompact;
    return Value::dictionary({
        {"BOTTOM_BAR_HEIGHT", Value(50.0)},
        {"INLINE_BAR_MARGIN", Value(34.0)},
        {"STATUS_BAR_HEIGHT", Value(static_cast<double>(statusBar_ ? statusBar_->currentHeight() : UIStatusBar::kHeight))},
        {"TOP_BAR_HEIGHT", Value(30.0)},
        {"TOP_BAR_MARGIN", Value(static_cast<double>((compact ? 7 : 15) + overlayHairline()))},
        {"TRANSPORT_BUTTON_PADDING", Value(static_cast<double>(kTransportButtonPadding))},
        {"PLAY_PAUSE_BUTTON_WIDTH", Value(static_cast<double>(kPlayPauseButtonWidth))},
        {"BOTTOM_BAR_MARGIN", Value(static_cast<double>(kBottomBarMargin))},
    });
}

// Lookup table for the visual formats. A view that has not been created is left out, so every view
// a format names must be built before addFormat is called with it.
Value QVVideoPlaybackOverlayView::layoutViews() const {
    std::initializer_list<std::pair<std::string, std::shared_ptr<UIView>>> named = {
        {"_scrubber", scrubber_},
        {"_bottomBarBackdropView", bottomBarBackdropView_},
        {"_playPauseButton", playPauseButton_},
        {"_fullscreenButton", fullscreenButton_},
        {"_topBarBackdropView", topBarBackdropView_},
        {"_statusBar", statusBar_},
        {"_doneButton", doneButton_},
        {"_volumeSlider", volumeSlider_},
        {"_leftButton", leftButton_},
        {"_rightButton", rightButton_},
        {"_topBarLayoutGuide", topBarLayoutGuide_},
        {"_topBarItemsGuide", topBarItemsGuide_},
        {"_bottomBarTopLayoutGuide", bottomBarTopLayoutGuide_},
        {"_bottomBarBottomLayoutGuide", bottomBarBottomLayoutGuide_},
        {"_bottomBarItemsGuide", bottomBarItemsGuide_},
    };
    Value views = Value::dictionary({});
    for (const auto& [name, view] : named)
        if (view) views.set(name, Value(std::static_pointer_cast<NSObject>(view)));
    return views;
}

// The constraints are installed on the given view, which must therefore be that view's own
// ancestor-or-self for everything the format names.
void QVVideoPlaybackOverlayView::addFormat(UIView& view, const std::string& format, NSLayoutFormatOptions options) {
    view.addConstraints(NSLayoutConstraint::constraintsWithVisualFormat_options_metrics_views(format, options, layoutMetrics(), layoutViews()));
}

// Builds what both styles share, once per overlay; setStyle guards it by testing the backdrop. The
// scrubber, play button and items guide are created here but get no superview: each style's
// builder places them.
void QVVideoPlaybackOverlayView::buildBottomBar() {
    bottomBarBackdropView_ = newFrostedGlassBackdropView();
    addSubview(bottomBarBackdropView_);
    bottomBarTopLayoutGuide_ = newLayoutGuide(false);
    bottomBarBottomLayoutGuide_ = newLayoutGuide(false);
    bottomBarBackdropView_->contentView()->addSubview(bottomBarTopLayoutGuide_);
    bottomBarBackdropView_->contentView()->addSubview(bottomBarBottomLayoutGuide_);
    bottomBarItemsGuide_ = newLayoutGuide(true);
    addFormat(*this, "V:[_bottomBarBackdropView]|");
    addFormat(*this, "|[_bottomBarBackdropView]|");
    // The two guides are each 50 points high, one held to the bar's top and one to its bottom. In
    // a 50-point bar they coincide and form one row; in an 80-point bar they overlap by 20 and
    // their centres fall at 25 and 55, which gives two rows without new constraints.
    addFormat(*bottomBarBackdropView_, "V:|[_bottomBarTopLayoutGuide(BOTTOM_BAR_HEIGHT)]");
    addFormat(*bottomBarBackdropView_, "|[_bottomBarTopLayoutGuide]|");
    addFormat(*bottomBarBackdropView_, "V:[_bottomBarBottomLayoutGuide(BOTTOM_BAR_HEIGHT)]|");
    addFormat(*bottomBarBackdropView_, "|[_bottomBarBottomLayoutGuide]|");
    // Collapses the guide to zero width while it holds no buttons. Low priority lets the chain of
    // buttons in setButtons_inBar_animated stretch it to their real width.
    bottomBarItemsGuide_->addConstraint(overlayConstant(bottomBarItemsGuide_, NSLayoutAttributeWidth, 0, UILayoutPriorityDefaultLow));

    scrubber_ = std::make_shared<MPDetailSlider>(CGRectMake(0, 0, 200, MPDetailSlider::kHeight), 3);
    scrubber_->setTranslatesAutoresizingMaskIntoConstraints(false);
    scrubber_->setDelegate(self());

    playPauseButton_ = makeButton("_playPauseButtonTapped:", &QVVideoPlaybackOverlayView::playPauseButtonTapped);
    playPauseButton_->setAccessibilityIdentifier("PlayButton");
    fullscreenButton_ = makeButton("_fullscreenButtonTapped:", &QVVideoPlaybackOverlayView::fullscreenButtonTapped);
}

// Style 0 is taken as 2 before the comparison, so asking for 0 while style 2 is showing rebuilds
// nothing. Otherwise the tree is taken down and built again, with the bottom bar itself kept.
void QVVideoPlaybackOverlayView::setStyle(int style) {
    if (style == 0) style = 2;
    if (style == style_) return;
    style_ = style;
    if (!bottomBarBackdropView_) buildBottomBar();
    if (style_ == 1) buildStyle1(); else buildStyle2();
    configureAuxiliaryButtons(false);
    configureTransportControls();
    // The builders leave the bar's height and the trailing insets unset; updateConstraints
    // supplies them for the new style.
    setNeedsUpdateConstraints();
    setNeedsLayout();
}

// Both builders call this first, including on the very first build when most members are still
// null, hence the checks. Taking a view out of its superview also drops the constraints that tie
// it to views outside itself, so the scrubber, play button and items guide can be placed again
// without clashing with the old layout. Those three are kept; the rest of the style's own views
// are released.
void QVVideoPlaybackOverlayView::tearDownStyle2() {
    for (const std::shared_ptr<UIView>& view :
         {std::shared_ptr<UIView>(audioAndSubtitlesButton_), bottomBarItemsGuide_, std::shared_ptr<UIView>(leftButton_),
          std::shared_ptr<UIView>(playPauseButton_), std::shared_ptr<UIView>(rightButton_),
          std::shared_ptr<UIView>(topBarBackdropView_), std::shared_ptr<UIView>(volumeSlider_), std::shared_ptr<UIView>(scrubber_)})
        if (view) view->removeFromSuperview();
    // Targets are detached before the reference is dropped, so a button that something else still
    // holds no longer calls into this overlay. Done needs no removal of its own, because it leaves
    // the tree inside the top bar.
    for (auto* button : {&audioAndSubtitlesButton_, &doneButton_, &leftButton_, &rightButton_, &scaleButton_})
        if (*button) (*button)->removeTarget_action_forControlEvents(this, {}, UIControlEventAllEvents), button->reset();
    if (volumeSlider_) volumeSlider_->removeTarget_action_forControlEvents(this, {}, UIControlEventAllEvents);
    statusBar_.reset();
    topBarBackdropView_.reset();
    topBarLayoutGuide_.reset();
    topBarItemsGuide_.reset();
    volumeSlider_.reset();
    scrubInstructions1_.reset();
    scrubInstructions2_.reset();
    topBarBottomConstraint_.reset();
    topItemsTrailingConstraint_.reset();
    volumeSliderRightConstraint_.reset();
    volumeSliderWidthConstraint_.reset();
    // These buttons are not removed one by one: they sit in the top bar's content view, which has
    // already left the tree, and a later addSubview moves them to their new parent.
    topItems_.clear();
    topItemsConstraints_.clear();
    hasTopItemsConstraints_ = false;
    // The bottom bar's own group starts again with the new style.
    bottomBarBackdropView_->removeConstraints(bottomItemsConstraints_);
    // Unlike the top bar, the bottom bar survives the change of style, so its old buttons must be
    // taken out explicitly.
    for (const auto& item : bottomItems_) item->removeFromSuperview();
    bottomItems_.clear();
    bottomItemsConstraints_.clear();
    // Clearing the flag matters as well as the list: setButtons_inBar_animated would otherwise
    // treat an empty list as already installed and return early.
    hasBottomItemsConstraints_ = false;
    if (bottomItemsRightConstraint_) bottomBarBackdropView_->removeConstraint(bottomItemsRightConstraint_);
    bottomItemsRightConstraint_.reset();
    bottomItemsTopConstraint_.reset();
    bottomItemsHeightConstraint_.reset();
}

// Style 1 is a single row in the bottom bar with no top bar: play, scrubber, trailing buttons. The
// scrubber is given no width, so it takes what the 34-point margins and the items guide leave.
// With the guide at zero width in a 320-point bar, it ends at 286.
void QVVideoPlaybackOverlayView::buildStyle1() {
    tearDownStyle2();
    setButtonImage(*fullscreenButton_, "VideoPlayer_EnterFullscreen");
    fullscreenButton_->setAccessibilityLabel(NSLocalizedString("Full Screen"));
    auto content = bottomBarBackdropView_->contentView();
    content->addSubview(bottomBarItemsGuide_);
    content->addSubview(playPauseButton_);
    content->addSubview(scrubber_);
    addFormat(*bottomBarBackdropView_,
              "|-(INLINE_BAR_MARGIN)-[_playPauseButton]-(INLINE_BAR_MARGIN)-[_scrubber]-(INLINE_BAR_MARGIN)-[_bottomBarItemsGuide]");
    auto b = bottomBarBackdropView_;
    // Kept in a member because updateConstraints changes its constant to -34 once a trailing group
    // has been set.
    bottomItemsRightConstraint_ = overlayConstraint(bottomBarItemsGuide_, NSLayoutAttributeRight, b, NSLayoutAttributeRight);
    b->addConstraints({bottomItemsRightConstraint_,
                       overlayConstraint(playPauseButton_, NSLayoutAttributeCenterY, b, NSLayoutAttributeCenterY),
                       overlayConstraint(scrubber_, NSLayoutAttributeCenterY, b, NSLayoutAttributeCenterY),
                       overlayConstraint(bottomBarItemsGuide_, NSLayoutAttributeTop, b, NSLayoutAttributeTop),
                       overlayConstraint(bottomBarItemsGuide_, NSLayoutAttributeHeight, b, NSLayoutAttributeHeight)});
}

// Style 2 has two bars: the scrubber moves to the top bar between Done and the trailing buttons,
// and the bottom bar takes the volume, the transport buttons and its own trailing group. Views are
// all created and added before the formats that name them. The volume's right edge is left to
// updateConstraints, since it depends on the number of rows.
void QVVideoPlaybackOverlayView::buildStyle2() {
    tearDownStyle2();
    playPauseButton_->removeFromSuperview();
    bottomBarItemsGuide_->removeFromSuperview();
    setButtonImage(*fullscreenButton_, "VideoPlayer_ExitFullscreen");
    fullscreenButton_->setAccessibilityLabel(NSLocalizedString("Exit Full Screen"));
    // Made on the first pass through style 2 and kept afterwards, as tearDownStyle2 does not
    // release it; its action, image and label are therefore set only once.
    if (!pictureInPictureButton_) {
        pictureInPictureButton_ = makeButton("_pictureInPictureButtonTapped:", &QVVideoPlaybackOverlayView::pictureInPictureButtonTapped);
        setButtonImage(*pictureInPictureButton_, "VideoPlayer_PictureInPicture");
        pictureInPictureButton_->setAccessibilityLabel(NSLocalizedString("Picture in Picture"));
    }

    // Top bar: status bar, Done, the position bar and its trailing buttons.
    topBarBackdropView_ = newFrostedGlassBackdropView();
    addSubview(topBarBackdropView_);
    auto top = topBarBackdropView_->contentView();
    statusBar_ = std::make_shared<UIStatusBar>();
    statusBar_->setTranslatesAutoresizingMaskIntoConstraints(false);
    statusBar_->setLegacy(false);
    statusBar_->requestStyle_animated(0, false);
    statusBar_->setAlpha(0.4);
    top->addSubview(statusBar_);
    topBarLayoutGuide_ = newLayoutGuide(true);
    top->addSubview(topBarLayoutGuide_);
    doneButton_ = makeButton("_doneButtonTapped:", &QVVideoPlaybackOverlayView::doneButtonTapped);
    doneButton_->setCharge(-0.3f);
    doneButton_->setTitle_forState(NSLocalizedString("Done"), UIControlStateNormal);
    doneButton_->setTitleColor_forState(UIColor::blackColor(), UIControlStateNormal);
    doneButton_->setTitleColor_forState(UIColor::whiteColor(), UIControlStateHighlighted);
    doneButton_->titleLabel()->setFont(UIFont::boldSystemFontOfSize(17));
    top->addSubview(doneButton_);
    top->addSubview(scrubber_);
    topBarItemsGuide_ = newLayoutGuide(true);
    top->addSubview(topBarItemsGuide_);
    scaleButton_ = makeButton("_scaleButtonTapped:", &QVVideoPlaybackOverlayView::scaleButtonTapped);
    scaleShowsFill_ = -1;
    scaleButton_->setAccessibilityLabel(NSLocalizedString("Scale"));

    const bool overlayBlend = UIScreen::mainScreen()->scale() != 1;
    for (auto* label : {&scrubInstructions1_, &scrubInstructions2_}) {
        *label = std::make_shared<UILabel>(CGRectZero);
        (*label)->setTranslatesAutoresizingMaskIntoConstraints(false);
        (*label)->setFont(UIFont::systemFontOfSize(11));
        (*label)->setBackgroundColor(UIColor::clearColor());
        (*label)->setTextColor(UIColor::blackColor());
        (*label)->setTextAlignment(NSTextAlignmentCenter);
        (*label)->setHidden(true);
        // Plus-darker blends the text into the frosted bar behind it instead of painting over it.
        // On 1x screens the labels are drawn plainly.
        if (overlayBlend) (*label)->layer()->setCompositingFilter(CAFilterNameForBlendMode(kCGBlendModePlusDarker));
        top->addSubview(*label);
    }
    scrubInstructions1_->setAlpha(0.4);
    scrubInstructions2_->setAlpha(0.2);
    scrubInstructions1_->setText(NSLocalizedString("SCRUB_INSTRUCTIONS"));

    auto t = topBarBackdropView_;
    addFormat(*this, "V:|[_topBarBackdropView]");
    addFormat(*this, "|[_topBarBackdropView]|");
    addFormat(*t, "|[_statusBar]|");
    addFormat(*t, "V:|[_statusBar(STATUS_BAR_HEIGHT)]");
    addFormat(*t, "V:[_statusBar][_topBarLayoutGuide(TOP_BAR_HEIGHT)]");
    addFormat(*t, "|[_topBarLayoutGuide]");
    // At 999, one below required, the margin can give way when the bar is too narrow, without
    // making the layout unsatisfiable.
    addFormat(*t, "|-(TOP_BAR_MARGIN@999)-[_doneButton]");
    // The option lines up the scrubber and items guide with Done's vertical centre, so the single
    // centre constraint on Done below places the whole row. The scrubber has no width of its own
    // here and fills the space between the margins.
    addFormat(*t, "[_doneButton]-(TOP_BAR_MARGIN)-[_scrubber]-(TOP_BAR_MARGIN)-[_topBarItemsGuide]", NSLayoutFormatAlignAllCenterY);
    topItemsTrailingConstraint_ = overlayConstraint(topBarItemsGuide_, NSLayoutAttributeTrailing, t, NSLayoutAttributeTrailing);
    // Used as the distance from the first label's baseline to the second's, so the two read as
    // consecutive lines of one paragraph.
    const CGFloat lineHeight = scrubInstructions1_->font()->lineHeight();
    // The bar's bottom is only held at or below the guide's, so the bar may grow past its row.
    // With a status bar of 20 points the least height is 20 + 30 = 50.
    t->addConstraints({topItemsTrailingConstraint_,
                       overlayConstant(topBarItemsGuide_, NSLayoutAttributeWidth, 0, UILayoutPriorityDefaultLow),
                       overlayConstraint(t, NSLayoutAttributeBottom, topBarLayoutGuide_, NSLayoutAttributeBottom, 0,
                                         NSLayoutRelationGreaterThanOrEqual),
                       overlayConstraint(doneButton_, NSLayoutAttributeCenterY, topBarLayoutGuide_, NSLayoutAttributeCenterY, -1),
                       overlayConstraint(scrubInstructions1_, NSLayoutAttributeCenterX, t, NSLayoutAttributeCenterX),
                       overlayConstraint(scrubInstructions2_, NSLayoutAttributeCenterX, t, NSLayoutAttributeCenterX),
                       overlayConstraint(scrubInstructions2_, NSLayoutAttributeFirstBaseline, scrubInstructions1_,
                                         NSLayoutAttributeBaseline, lineHeight),
                       overlayConstraint(scrubInstructions1_, NSLayoutAttributeTop, scrubber_, NSLayoutAttributeBottom, 10)});

    // Bottom bar: the volume, the transport buttons and the trailing buttons.
    volumeSlider_ = std::make_shared<MPVolumeSlider>(CGRectMake(0, 0, 118, 34), 1);
    volumeSlider_->setTranslatesAutoresizingMaskIntoConstraints(false);
    volumeSlider_->setOffScreen(false);
    volumeSlider_->setHitRectTopInset(0);
    // A slider has no height of its own to give constraint layout.
    volumeSlider_->addConstraint(overlayConstant(volumeSlider_, NSLayoutAttributeHeight, MPDetailSlider::kHeight));
    // Dark on the pale bar, like the position bar.
    volumeSlider_->setMinimumTrackTintColor(UIColor::colorWithWhite_alpha(0, 0.6));
    volumeSlider_->setMaximumTrackTintColor(UIColor::colorWithWhite_alpha(0, 0.15));
    observeControl(*volumeSlider_);
    auto content = bottomBarBackdropView_->contentView();
    content->addSubview(volumeSlider_);
    content->addSubview(bottomBarItemsGuide_);
    content->addSubview(playPauseButton_);
    // Skip buttons report touch down and each way a touch can end as separate events, so the
    // handlers can follow a hold as well as a tap. The label doubles as the key for the localized
    // string.
    auto skipButton = [&](const std::string& label) {
        auto button = QVKnockoutButton::easyTouchButtonWithType(UIButtonTypeCustom);
        button->setTranslatesAutoresizingMaskIntoConstraints(false);
        button->setAccessibilityLabel(NSLocalizedString(label));
        // The overlay owns the button and the button owns its handlers, so a strong capture would
        // keep both alive forever. Once the overlay is gone, the handler does nothing.
        std::weak_ptr<QVVideoPlaybackOverlayView> weak = self();
        const auto on = [weak](void (QVVideoPlaybackOverlayView::*handler)(UIControl&)) {
            return [weak, handler](UIControl& sender, UIEvent*) {
                if (auto overlay = weak.lock()) ((*overlay).*handler)(sender);
            };
        };
        // Registered with this as the target, which is what tearDownStyle2 later removes the
        // handlers by.
        button->addTarget_action_forControlEvents(this, "_skipButtonTouchDown:", on(&QVVideoPlaybackOverlayView::skipButtonTouchDown),
                                                  UIControlEventTouchDown);
        button->addTarget_action_forControlEvents(this, "_skipButtonTouchCancel:",
                                                  on(&QVVideoPlaybackOverlayView::skipButtonTouchCancel), UIControlEventTouchCancel);
        button->addTarget_action_forControlEvents(this, "_skipButtonTouchUpInside:",
                                                  on(&QVVideoPlaybackOverlayView::skipButtonTouchUpInside), UIControlEventTouchUpInside);
        button->addTarget_action_forControlEvents(this, "_skipButtonTouchUpOutside:",
                                                  on(&QVVideoPlaybackOverlayView::skipButtonTouchUpOutside), UIControlEventTouchUpOutside);
        observeControl(*button);
        content->addSubview(button);
        return button;
    };
    leftButton_ = skipButton("Rewind");
    rightButton_ = skipButton("Fast Forward");
    // Created without a superview; a place in the tree comes only when it is put into a bar.
    audioAndSubtitlesButton_ = makeButton("_audioAndSubtitlesButtonTapped:", &QVVideoPlaybackOverlayView::audioAndSubtitlesButtonTapped);
    setButtonImage(*audioAndSubtitlesButton_, "VideoPlayer_AlternateTracks");
    audioAndSubtitlesButton_->setAccessibilityIdentifier("AlternateTracksButton");
    audioAndSubtitlesButton_->setAccessibilityLabel(NSLocalizedString("Audio & Subtitles"));
    audioAndSubtitlesButton_->setAlpha(0.4);

    auto b = bottomBarBackdropView_;
    // Top and height are kept as a pair because updateConstraints shifts both together when the
    // bar has two rows.
    bottomItemsTopConstraint_ = overlayConstraint(bottomBarItemsGuide_, NSLayoutAttributeTop, bottomBarBottomLayoutGuide_, NSLayoutAttributeTop);
    bottomItemsHeightConstraint_ =
        overlayConstraint(bottomBarItemsGuide_, NSLayoutAttributeHeight, bottomBarBottomLayoutGuide_, NSLayoutAttributeHeight);
    // Play is centred in the bar, so the skip buttons' inner edges lie 10.5 + 58 = 68.5 points
    // either side of the middle. updateConstraints repeats this sum from the same constants to
    // find the room beside fast-forward.
    addFormat(*b, "[_leftButton]-(TRANSPORT_BUTTON_PADDING)-[_playPauseButton(PLAY_PAUSE_BUTTON_WIDTH)]-(TRANSPORT_BUTTON_PADDING)-[_rightButton]",
              NSLayoutFormatAlignAllCenterY);
    addFormat(*b, "|-(BOTTOM_BAR_MARGIN@999)-[_volumeSlider]");
    bottomItemsRightConstraint_ = overlayConstraint(bottomBarItemsGuide_, NSLayoutAttributeRight, b, NSLayoutAttributeRight);
    // The transport buttons follow the top guide, while the volume and trailing group follow the
    // bottom one. Changing the bar's height is thus enough to merge or split the rows.
    b->addConstraints({overlayConstraint(volumeSlider_, NSLayoutAttributeCenterY, bottomBarBottomLayoutGuide_, NSLayoutAttributeCenterY),
                       bottomItemsRightConstraint_,
                       overlayConstraint(playPauseButton_, NSLayoutAttributeCenterX, bottomBarTopLayoutGuide_, NSLayoutAttributeCenterX),
                       overlayConstraint(playPauseButton_, NSLayoutAttributeCenterY, bottomBarTopLayoutGuide_, NSLayoutAttributeCenterY),
                       bottomItemsTopConstraint_, bottomItemsHeightConstraint_});
    // Only created here. updateConstraints installs it in a regular width and takes it off
    // otherwise.
    volumeSliderWidthConstraint_ = overlayConstant(volumeSlider_, NSLayoutAttributeWidth, 225, UILayoutPriorityRequired,
                                                   NSLayoutRelationLessThanOrEqual);
}

// Settles everything that depends on size, traits or the number of buttons: rows, gaps, bar
// height, insets and the volume's right edge. It may run many times, so it adjusts existing
// constraints and makes or installs new ones only on a change.
void QVVideoPlaybackOverlayView::updateConstraints() {
    if (!bottomBarBackdropView_) return UIView::updateConstraints();
    auto b = bottomBarBackdropView_;
    // Made once and kept across styles. The zero is a placeholder that both branches below replace
    // in the same pass.
    if (!bottomBarHeightConstraint_) {
        bottomBarHeightConstraint_ = overlayConstant(b, NSLayoutAttributeHeight, 0);
        b->addConstraint(bottomBarHeightConstraint_);
    }
    const auto traits = traitCollection();
    const bool compactWidth = traits && traits->horizontalSizeClass() == UIUserInterfaceSizeClassCompact;
    const bool regularWidth = traits && traits->horizontalSizeClass() == UIUserInterfaceSizeClassRegular;
    // Compact width with regular height, the upright phone, takes two rows whatever the buttons
    // need. Without traits this is false and the fit alone decides.
    const bool upright = compactWidth && traits->verticalSizeClass() == UIUserInterfaceSizeClassRegular;
    // The bottom bar's trailing group at its usual gaps. It shares the transport buttons' row only
    // where it fits between fast-forward and the edge; otherwise it goes to a second row with the
    // volume, as on an upright phone, its gaps narrowing and the volume giving way when even that
    // row is too short for them.
    const auto widthOf = [](const UIView& view) {
        // UIKit reports a missing intrinsic width as -1, in which case the current frame's width
        // stands in.
        const CGFloat intrinsic = view.intrinsicContentSize().width;
        return intrinsic >= 0 ? intrinsic : view.frame().size.width;
    };
    CGFloat group = 0;
    for (const auto& item : bottomItems_) group += widthOf(*item);
    // One gap fewer than there are buttons. The empty case is handled apart because size() - 1 is
    // unsigned and would wrap to a huge number.
    const CGFloat gaps = bottomItems_.empty() ? 0 : static_cast<CGFloat>(bottomItems_.size() - 1);
    const CGFloat width = bounds().size.width;
    // Room from fast-forward's outer edge to the bar's edge. In a width of 667 with a 30-point
    // button it is 333.5 - 10.5 - 58 - 30 = 235. Style 1 has no such button and counts the full
    // width.
    const CGFloat beside = rightButton_ ? width / 2 - kPlayPauseButtonWidth / 2 - kTransportButtonPadding - widthOf(*rightButton_) : width;
    // Against that 235, three 40-point buttons need 120 + 20 + 30 = 170 and share the row; four
    // 50-point ones need 200 + 30 + 30 = 260 and force a second.
    const bool twoRows = upright || (!bottomItems_.empty() && group + kItemGap * gaps + 2 * kBottomBarMargin > beside);
    if (style_ == 2) {
        // What the second row has left for gaps and volume. At 320 wide, four 44-point buttons
        // leave 114: the gap stays at 10 and the volume gets 114 - 30 - 15 = 69, so it shows. Four
        // 70-point buttons leave 10: the gap clamps to 4 and the volume is hidden.
        const CGFloat row = width - 2 * kBottomBarMargin - group;
        const CGFloat gap = twoRows && gaps > 0 ? std::clamp(row / gaps, kMinimumItemGap, kItemGap) : kItemGap;
        // The list also holds centre and edge constraints, whose constant is 0; a nonzero constant
        // is what marks a gap. A gap must therefore never be set to 0, or later passes would no
        // longer recognise it, and the minimum of 4 ensures that.
        for (const auto& constraint : bottomItemsConstraints_)
            if (constraint->constant() != 0 && constraint->constant() != -gap) constraint->setConstant(-gap);
        if (volumeSlider_) volumeSlider_->setHidden(twoRows && row - gap * gaps - kBottomBarMargin < kMinimumVolumeWidth);
        bottomBarHeightConstraint_->setConstant(twoRows ? 80 : 50);
        // On two rows the trailing group sits as low as the bar allows, so that a full-size touch
        // target (44 points) stays clear of the transport buttons above it.
        const CGFloat lower = twoRows ? kSecondRowDrop : 0;
        // Raising the top offset and cutting the height by the same 6 points keeps the bottom edge
        // in place: in the 80-point bar the guide goes from 30-80 to 36-80, exactly 44 high.
        if (bottomItemsTopConstraint_ && bottomItemsTopConstraint_->constant() != lower) {
            bottomItemsTopConstraint_->setConstant(lower);
            bottomItemsHeightConstraint_->setConstant(-lower);
        }
        // The inset applies once a group has been set. Before that the empty guide sits on the
        // bar's edge, and the scrubber's own margin is the only space there.
        if (topItemsTrailingConstraint_) topItemsTrailingConstraint_->setConstant(hasTopItemsConstraints_ ? -(15 + overlayHairline()) : 0);
        if (bottomItemsRightConstraint_) bottomItemsRightConstraint_->setConstant(hasBottomItemsConstraints_ ? -15 : 0);
        // The volume's right edge is made again only when its anchor changes: a new constraint
        // means a new solve of the whole overlay.
        const UIView* anchor = twoRows ? bottomBarItemsGuide_.get() : leftButton_.get();
        // Being active is checked too, because a constraint can be dropped along with a view that
        // leaves the tree and must then be made again.
        const bool anchored = volumeSliderRightConstraint_ && volumeSliderRightConstraint_->isActive() &&
                              volumeSliderRightConstraint_->secondItem().get() == anchor;
        if (volumeSlider_ && !anchored) {
            // The old edge goes first; left in place, it would compete with the new one at the
            // same priority.
            if (volumeSliderRightConstraint_ && volumeSliderRightConstraint_->ownerView())
                volumeSliderRightConstraint_->ownerView()->removeConstraint(volumeSliderRightConstraint_);
            volumeSliderRightConstraint_ =
                twoRows ? overlayConstraint(volumeSlider_, NSLayoutAttributeRight, bottomBarItemsGuide_, NSLayoutAttributeLeft, -15)
                        : overlayConstraint(volumeSlider_, NSLayoutAttributeRight, leftButton_, NSLayoutAttributeLeft, -55);
            // Weaker than the trailing buttons' own widths, so that a volume held to 225 points in a
            // regular width stops short instead of stretching a button toward it.
            volumeSliderRightConstraint_->setPriority(249);
            b->addConstraint(volumeSliderRightConstraint_);
        }
        if (volumeSlider_) {
            // The 225-point cap holds in regular widths only. Testing isActive first makes
            // repeated passes leave it alone.
            if (regularWidth) {
                if (!volumeSliderWidthConstraint_->isActive()) volumeSlider_->addConstraint(volumeSliderWidthConstraint_);
            } else if (volumeSliderWidthConstraint_->isActive()) {
                volumeSliderWidthConstraint_->ownerView()->removeConstraint(volumeSliderWidthConstraint_);
            }
        }
    } else {
        // The 34 points match INLINE_BAR_MARGIN, so the trailing group stands as far from the edge
        // as the play button does on the other side.
        if (bottomItemsRightConstraint_) bottomItemsRightConstraint_->setConstant(hasBottomItemsConstraints_ ? -34 : 0);
        bottomBarHeightConstraint_->setConstant(44);
    }
    // UIKit expects the superclass call last, after the view's own constraints are up to date.
    UIView::updateConstraints();
}

// Replaces a bar's trailing group with the given views, in order from the leading or left end;
// entries must not be null. A null bar is ignored, which covers the top bar while style 1 is
// showing. Any bar other than the current top bar is handled as the bottom one.
void QVVideoPlaybackOverlayView::setButtons_inBar_animated(std::vector<std::shared_ptr<UIView>> buttons, _UIBackdropView* bar, bool) {
    if (!bar) return;
    const bool isTop = bar == topBarBackdropView_.get();
    auto& items = isTop ? topItems_ : bottomItems_;
    auto& constraints = isTop ? topItemsConstraints_ : bottomItemsConstraints_;
    auto& has = isTop ? hasTopItemsConstraints_ : hasBottomItemsConstraints_;
    // The same views in the same order change nothing. The flag is needed because an empty list
    // equals the cleared one even when nothing has been installed.
    if (has && items == buttons) return;
    for (const auto& old : items)
        if (std::find(buttons.begin(), buttons.end(), old) == buttons.end()) old->removeFromSuperview();
    // Buttons that stay keep their superview, so their old constraints would survive and conflict
    // with the new chain unless removed here, before the list is cleared.
    bar->removeConstraints(constraints);
    constraints.clear();
    const auto guide = isTop ? topBarItemsGuide_ : bottomBarItemsGuide_;
    // Leading and trailing mirror in right-to-left languages, left and right do not. Each guide's
    // own edge constraint uses the same kind, and UIKit does not allow the two kinds to be mixed
    // in one constraint.
    const auto leading = isTop ? NSLayoutAttributeLeading : NSLayoutAttributeLeft;
    const auto trailing = isTop ? NSLayoutAttributeTrailing : NSLayoutAttributeRight;
    // Chains the buttons from one side of the guide to the other. For A and B: A starts at the
    // guide's start, A ends 10 before B, and B ends at the guide's end, so the guide becomes as
    // wide as both plus the gap.
    for (size_t i = 0; i < buttons.size(); ++i) {
        const auto& button = buttons[i];
        button->setTranslatesAutoresizingMaskIntoConstraints(false);
        // The button must be in the bar before the constraints are added, as they need a common
        // ancestor.
        bar->contentView()->addSubview(button);
        if (i == 0) constraints.push_back(overlayConstraint(button, leading, guide, leading));
        constraints.push_back(overlayConstraint(button, NSLayoutAttributeCenterY, guide, NSLayoutAttributeCenterY));
        if (i + 1 < buttons.size()) {
            // For the bottom bar in style 2 this is only the starting gap; updateConstraints may
            // narrow it to 4.
            constraints.push_back(overlayConstraint(button, trailing, buttons[i + 1], leading, -kItemGap));
        } else {
            constraints.push_back(overlayConstraint(button, trailing, guide, trailing));
        }
    }
    bar->addConstraints(constraints);
    items = std::move(buttons);
    // Set even for an empty list, so the trailing inset then applies with no buttons showing.
    has = true;
    // A new group can change the number of rows, the gaps and the insets, all of which
    // updateConstraints works out.
    setNeedsUpdateConstraints();
}
