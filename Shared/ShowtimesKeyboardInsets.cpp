/*
 * Works out the content insets of a showtimes pane from a keyboard notification: a fixed top, and
 * at the bottom the bar's height plus the keyboard's while it is shown.
 */
#include "ShowtimesKeyboardInsets.h"

#include "UIKit/NSValue.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIKeyboard.h"
#include "Utilities/QVDevicePredicates.h"

CGFloat ShowtimesKeyboardInsets::barHeight() { return isPad() ? 54 : 49; }

UIEdgeInsets ShowtimesKeyboardInsets::insetsForKeyboardNotification(const NSNotification& notification, bool shown) {
    CGFloat bottom = barHeight();
    if (shown) {
        const Value& frame = notification.userInfo()[UIKeyboardFrameBeginUserInfoKey];
        const CGRect keyboard = NSValue::CGRectValueOf(frame);
        const auto orientation = UIApplication::sharedApplication()->statusBarOrientation();
        const bool portrait = orientation == UIInterfaceOrientationPortrait || orientation == UIInterfaceOrientationPortraitUpsideDown;
        // In landscape, a keyboard rectangle 352 wide and 1024 high gives 54 + 352 = 406 on a
        // tablet.
        bottom += portrait ? keyboard.size.height : keyboard.size.width;
    }
    return UIEdgeInsets{kTop, 0, bottom, 0};
}
