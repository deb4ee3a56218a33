#include "StoreKit/SKStoreProductViewController.h"

#include <charconv>
#include <cmath>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSURL.h"
#include "ObjC/ObjCClass.h"
#include "StoreKit/SKStoreSettings.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINavigationBar.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UIScreen.h"

OBJC_REGISTER_CLASS(SKStoreProductViewController, UIViewController);

namespace {

constexpr CGFloat kStatusBarHeight = 20;
constexpr CGFloat kBarHeight = 44;
constexpr CGFloat kMargin = 16;

// A positive identifier from a number or a string of digits.
std::optional<int64_t> identifierFrom(const Value& v) {
    if (v.isInteger()) {
        const int64_t n = v.integerValue();
        return n > 0 ? std::optional<int64_t>(n) : std::nullopt;
    }
    if (v.isReal()) {
        const double d = v.doubleValue();
        if (d >= 1 && d < 9.2e18 && std::floor(d) == d) return static_cast<int64_t>(d);
        return std::nullopt;
    }
    if (const std::string* s = v.asString()) {
        if (s->empty() || s->find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        int64_t n = 0;
        auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), n);
        if (ec != std::errc() || end != s->data() + s->size() || n <= 0) return std::nullopt;
        return n;
    }
    return std::nullopt;
}

// Text for a query: already encoded text is decoded first, so that it is not encoded twice.
std::string queryText(const std::string& text) {
    auto decoded = NSURLEncoding::percentDecode(text);
    return NSURLEncoding::percentEncode(decoded ? *decoded : text, NSURLEncoding::Allowed::QueryItem);
}

}  // namespace

SKStoreProductViewController::SKStoreProductViewController() = default;
SKStoreProductViewController::~SKStoreProductViewController() = default;

void SKStoreProductViewController::loadView() {
    const CGRect screen = UIScreen::mainScreen()->bounds();
    auto root = std::make_shared<UIView>(screen);
    root->setBackgroundColor(UIColor::whiteColor());
    root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    const CGFloat width = screen.size.width;

    bar_ = std::make_shared<UINavigationBar>(CGRectMake(0, kStatusBarHeight, width, kBarHeight));
    bar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    auto item = std::make_shared<UINavigationItem>("Store");
    std::weak_ptr<SKStoreProductViewController> weakSelf =
        std::static_pointer_cast<SKStoreProductViewController>(sharedController());
    done_ = std::make_shared<UIBarButtonItem>(UIBarButtonSystemItemDone, this, [weakSelf](UIBarButtonItem&) {
        if (auto me = weakSelf.lock()) me->done();
    });
    item->setRightBarButtonItem(done_);
    bar_->setItems({item});
    root->addSubview(bar_);

    const CGFloat top = kStatusBarHeight + kBarHeight + 24;
    label_ = std::make_shared<UILabel>(CGRectMake(kMargin, top, width - 2 * kMargin, 60));
    label_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    label_->setFont(UIFont::boldSystemFontOfSize(17));
    label_->setTextAlignment(NSTextAlignmentCenter);
    label_->setNumberOfLines(0);
    root->addSubview(label_);

    openButton_ = UIButton::buttonWithType(UIButtonTypeSystem);
    openButton_->setFrame(CGRectMake(kMargin, top + 72, width - 2 * kMargin, 44));
    openButton_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    openButton_->setTitle_forState("Open in Browser", UIControlStateNormal);
    openButton_->setAccessibilityLabel("Open in Browser");
    openButton_->addAction_forControlEvents(
        [weakSelf](UIControl&, UIEvent*) {
            if (auto me = weakSelf.lock()) me->openInBrowser();
        },
        UIControlEventTouchUpInside);
    root->addSubview(openButton_);

    setView(root);
    showState();
}

void SKStoreProductViewController::showState() {
    if (!label_) return;
    if (identifier_) label_->setText("Store item " + std::to_string(*identifier_));
    else if (!failure_.empty()) label_->setText(failure_);
    else label_->setText("Loading\u2026");
    openButton_->setHidden(!identifier_);
}

void SKStoreProductViewController::loadProductWithParameters_completionBlock(const Value& parameters,
                                                                             CompletionBlock completion) {
    std::optional<int64_t> identifier;
    if (parameters.isDictionary()) identifier = identifierFrom(parameters[SKStoreProductParameterBrivoItemIdentifier]);
    std::optional<NSError> error;
    if (identifier) {
        Value others = parameters;
        others.mutableDictionary().erase(SKStoreProductParameterBrivoItemIdentifier);
        identifier_ = identifier;
        otherParameters_ = std::move(others);
        failure_.clear();
    } else {
        identifier_.reset();
        otherParameters_ = Value();
        error = NSError::errorWithDescription(SKErrorDomain, SKErrorStoreProductNotAvailable,
                                              "The item is not available in the store.");
        failure_ = error->localizedDescription();
    }
    showState();
    if (!completion) return;
    auto self = std::static_pointer_cast<SKStoreProductViewController>(sharedController());
    dispatch_async(dispatch_get_main_queue(), [self, completion = std::move(completion), error] {
        completion(!error, error);
    });
}

std::shared_ptr<NSURL> SKStoreProductViewController::webURL() const {
    if (!identifier_) return nullptr;
    std::string text = SKStoreSettings::storeHost() + "/store/id" + std::to_string(*identifier_);
    std::string query;
    if (const auto* entries = otherParameters_.asDictionary())
        for (const auto& [name, value] : *entries) {
            if (!query.empty()) query += "&";
            query += queryText(name);
            if (!value.isNull()) query += "=" + queryText(value.stringValue());
        }
    if (!query.empty()) text += "?" + query;
    return NSURL::URLWithString(text);
}

void SKStoreProductViewController::done() {
    if (auto d = delegate()) {
        d->productViewControllerDidFinish(this);
        return;
    }
    dismissViewControllerAnimated_completion(true);
}

bool SKStoreProductViewController::openInBrowser() {
    auto url = webURL();
    auto app = UIApplication::sharedApplication();
    return url && app && app->openURL(url);
}

UINavigationBar* SKStoreProductViewController::navigationBar() {
    loadViewIfNeeded();
    return bar_.get();
}

UIBarButtonItem* SKStoreProductViewController::doneButtonItem() {
    loadViewIfNeeded();
    return done_.get();
}

UILabel* SKStoreProductViewController::itemLabel() {
    loadViewIfNeeded();
    return label_.get();
}

UIButton* SKStoreProductViewController::openInBrowserButton() {
    loadViewIfNeeded();
    return openButton_.get();
}
