/*
 * Keeps a search field centred between two thin grey lines. Layout moves these views but leaves
 * their sizes alone: the lines follow the header's width through their autoresizing masks, and the
 * field keeps whatever size its owner gives it.
 */
#include "Views/QVSearchTableHeader.h"

#include <cmath>

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVSearchTableHeader, UIView);

QVSearchTableHeader::QVSearchTableHeader(CGRect frame) : UIView(frame) {
    // The 1 by 1 size is a placeholder that layoutSubviews would preserve, so the owner has to
    // size the field. Once it is 300 by 30 in a 320 by 44 header, layout puts it at x 10, y 7.
    searchField_ = std::make_shared<QVSearchField>(CGRectMake(0, 0, 1, 1));
    addSubview(searchField_);
    const UIColorRef lineColor = UIColor::colorWithWhite_alpha(183 / 255.0, 1);
    topLineView_ = std::make_shared<UIView>(CGRectMake(0, 0, frame.size.width, 1));
    bottomLineView_ = std::make_shared<UIView>(CGRectMake(0, frame.size.height - 1, frame.size.width, 1));
    for (const auto& line : {topLineView_, bottomLineView_}) {
        line->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        line->setBackgroundColor(lineColor);
        addSubview(line);
    }
}

void QVSearchTableHeader::layoutSubviews() {
    const CGRect b = bounds();
    const CGSize field = searchField_->frame().size;
    searchField_->setFrame(CGRectMake(std::round(CGRectGetMidX(b) - field.width / 2),
                                      std::round(CGRectGetMidY(b) - field.height / 2), field.width, field.height));
    const CGSize top = topLineView_->frame().size;
    topLineView_->setFrame(CGRectMake(0, 0, top.width, top.height));
    const CGSize bottom = bottomLineView_->frame().size;
    bottomLineView_->setFrame(CGRectMake(0, std::round(CGRectGetMaxY(b) - bottom.height), bottom.width, bottom.height));
}
