/*
 * Sets the width and wrapping rules before sizeToFit, because that call measures the text with
 * them.
 */
#include "Views/UILabel+QVAdditions.h"

namespace UILabel_QVAdditions {

void sizeToFitWidth(UILabel& label, CGFloat width) {
    label.setFrame(CGRectMake(label.frame().origin.x, label.frame().origin.y, width, 0));
    label.setLineBreakMode(NSLineBreakByWordWrapping);
    label.setNumberOfLines(0);
    label.sizeToFit();
}

}  // namespace UILabel_QVAdditions
