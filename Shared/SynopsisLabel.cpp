/*
 * Builds the "more" button first, sized to its title and then reshaped, and after it the expanding
 * label that takes the button together with its text attributes.
 */
#include "SynopsisLabel.h"

#include "UIColor+PJTheme.h"
#include "UIKit/NSParagraphStyle.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIFont.h"
#include "Views/QVExpandingLabel.h"

std::shared_ptr<QVExpandingLabel> makeSynopsisLabel(const std::string& moreButtonTitle) {
    auto more = UIButton::buttonWithType(UIButtonTypeSystem);
    more->setTitle_forState(moreButtonTitle, UIControlStateNormal);
    more->titleLabel()->setFont(UIFont::boldSystemFontOfSize(12));
    more->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentRight);
    more->sizeToFit();
    // A wider, shorter touch area than the title's own: it sits on the synopsis's last line.
    const CGRect m = more->frame();
    // Moving down by 6.5, half of the 13 taken off the height, keeps the vertical centre: a button
    // 30 high at y 0 becomes 17 high at 6.5, centred on 15 both times. The extra 10 of width
    // extends the right edge.
    more->setFrame(CGRectMake(m.origin.x, m.origin.y + 6.5, m.size.width + 10, m.size.height - 13));

    auto label = std::make_shared<QVExpandingLabel>(CGRectZero);
    label->setTextMode(QVExpandingLabelTextModePlain);
    label->setAutoresizingMask(UIViewAutoresizingNone);
    auto paragraph = NSParagraphStyle::defaultParagraphStyle()->mutableCopy();
    paragraph->setLineHeightMultiple(1.1);
    NSAttributes attributes;
    attributes.set(NSFontAttributeName, Value(UIFont::systemFontOfSize(12)));
    attributes.set(NSForegroundColorAttributeName, Value(UIColor_PJTheme::colorForSubtitleText()));
    attributes.set(NSParagraphStyleAttributeName, Value(paragraph));
    label->setTextAttributes(attributes);
    label->setMoreButton(more);
    return label;
}
