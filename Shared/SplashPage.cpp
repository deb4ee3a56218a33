/*
 * Wraps a link's text, parsed by NSURL, in a new shared page object.
 */
#include "SplashPage.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(SplashPage, NSObject);

std::shared_ptr<SplashPage> SplashPage::initWithImageLink(std::string_view link) {
    auto page = std::make_shared<SplashPage>();
    page->imageLink_ = NSURL::URLWithString(link);
    return page;
}
