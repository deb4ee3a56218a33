/*
 * Fills a screen with one centred label whose text is put together from the current title. The
 * label is made in viewDidLoad, and both that method and setTitle write its text from
 * placeholderText(), so the title may be set before or after the view loads.
 */
#include "PlaceholderViewController.h"

#include "ObjC/ObjCClass.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIFont.h"
#include "UIKit/UILabel.h"

OBJC_REGISTER_CLASS(PlaceholderViewController, UIViewController);

std::string PlaceholderViewController::placeholderText() const {
    // With the title "News" the text is "News", a line break, then "not built yet"; an empty title
    // adds no blank first line.
    return (title().empty() ? std::string() : title() + "\n") + "not built yet";
}

void PlaceholderViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    const auto& root = view();
    root->setBackgroundColor(UIColor_PJTheme::backgroundColor());
    label_ = std::make_shared<UILabel>(root->bounds());
    label_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    label_->setNumberOfLines(0);
    label_->setTextAlignment(NSTextAlignmentCenter);
    label_->setFont(UIFont::systemFontOfSize(17));
    label_->setTextColor(UIColor_PJTheme::colorForSubtitleText());
    label_->setText(placeholderText());
    root->addSubview(label_);
}

void PlaceholderViewController::setTitle(std::string title) {
    UIViewController::setTitle(std::move(title));
    // Before viewDidLoad there is no label to update; viewDidLoad reads the stored title itself.
    if (label_) label_->setText(placeholderText());
}
