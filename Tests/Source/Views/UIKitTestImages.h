#pragma once

#include <memory>

#include "UIKit/UIColor.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImage.h"

// An image of one colour, at a scale (1 unless given).
inline std::shared_ptr<UIImage> solidImage(CGSize size, const std::shared_ptr<UIColor>& color, CGFloat scale = 1) {
    UIGraphicsBeginImageContextWithOptions(size, false, scale);
    color->setFill();
    UIRectFill(CGRectMake(0, 0, size.width, size.height));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}
