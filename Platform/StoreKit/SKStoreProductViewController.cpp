/*
 * Runs a product page that first names an item by its number, then fills in text and a picture
 * from the store host. A load raises the generation number, stores the identifier and the other
 * parameters, refreshes the labels and requests the item's JSON, whose answer may start a second
 * request for the artwork. Both answers carry the generation they were requested under and are
 * dropped once a newer load has begun. A load may come before the views exist, so the display code
 * tests for them, and building the views ends by showing the stored state.
 */
#include "StoreKit/SKStoreProductViewController.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSJSONSerialization.h"
#include "Foundation/NSURL.h"
#include "Foundation/NSURLResponse.h"
#include "Foundation/NSURLSession.h"
#include "ObjC/ObjCClass.h"
#include "StoreKit/SKStoreSettings.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINavigationBar.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UIOpenFailureAlert.h"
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
        // The upper bound stays below the int64_t maximum of about 9.223e18, as casting a larger
        // double is undefined. NaN fails the comparisons. 1234.0 is taken, 12.5 is not.
        if (d >= 1 && d < 9.2e18 && std::floor(d) == d) return static_cast<int64_t>(d);
        return std::nullopt;
    }
    if (const auto s = v.asString()) {
        // Checking the characters first refuses a sign or spaces; from_chars alone would read a
        // leading minus. Leading zeros pass, so "007" gives 7.
        if (s->empty() || s->find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        int64_t n = 0;
        auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), n);
        // A run of digits too long for 64 bits comes back as an error code, and "0" is stopped by
        // the last test.
        if (ec != std::errc() || end != s->data() + s->size() || n <= 0) return std::nullopt;
        return n;
    }
    return std::nullopt;
}

// Text for a query: already encoded text is decoded first, so that it is not encoded twice.
std::string queryText(const std::string& text) {
    // "a b" and "a%20b" both reach the encoder as "a b". When decoding gives nothing, the text is
    // encoded as it stands.
    auto decoded = NSURLEncoding::percentDecode(text);
    return NSURLEncoding::percentEncode(decoded ? *decoded : text, NSURLEncoding::Allowed::QueryItem);
}

// Loads the URL; `use` runs on the main queue with the body of a 200 answer (nothing else).
void loadThenOnMain(const std::shared_ptr<NSURL>& url, std::function<void(const Value::Data&)> use) {
    if (!url) return;
    auto task = NSURLSession::sharedSession()->dataTaskWithURL_completionHandler(
        url, [use = std::move(use)](std::optional<Value::Data> data, std::shared_ptr<NSURLResponse> response, std::optional<NSError> error) {
            // An answer that is not HTTP has no status code; the cast gives null for it and it is
            // dropped like a failed request. The caller is not told, so the page simply keeps what
            // it shows.
            auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
            if (error || !data || !http || http->statusCode() != 200) return;
            // The body moves into the queued block, which may run after this handler has returned.
            dispatch_async(dispatch_get_main_queue(), [use, data = std::move(*data)] { use(data); });
        });
    task->resume();
}

}  // namespace

SKStoreProductViewController::SKStoreProductViewController() = default;
SKStoreProductViewController::~SKStoreProductViewController() = default;

void SKStoreProductViewController::loadView() {
    const CGRect screen = UIScreen::mainScreen()->bounds();
    auto root = std::make_shared<UIView>(screen);
    root->setBackgroundColor(UIColor::blackColor());
    root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    const CGFloat width = screen.size.width;

    bar_ = std::make_shared<UINavigationBar>(CGRectMake(0, kStatusBarHeight, width, kBarHeight));
    bar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    bar_->setBarStyle(UIBarStyleBlack);
    auto item = std::make_shared<UINavigationItem>("Store");
    // The page owns the buttons and the buttons own these actions, so a strong pointer in them
    // would keep the page alive for good.
    std::weak_ptr<SKStoreProductViewController> weakSelf =
        std::static_pointer_cast<SKStoreProductViewController>(sharedController());
    done_ = std::make_shared<UIBarButtonItem>(UIBarButtonSystemItemDone, this, [weakSelf](UIBarButtonItem&) {
        if (auto me = weakSelf.lock()) me->done();
    });
    item->setRightBarButtonItem(done_);
    bar_->setItems({item});
    root->addSubview(bar_);

    artwork_ = std::make_shared<UIImageView>(CGRectZero);
    artwork_->setContentMode(UIViewContentModeScaleAspectFit);
    artwork_->setBackgroundColor(UIColor::colorWithWhite_alpha(0.12, 1));
    artwork_->layer()->setCornerRadius(6);
    artwork_->setClipsToBounds(true);
    root->addSubview(artwork_);

    auto makeLabel = [&root](UIFontRef font, UIColorRef color) {
        auto label = std::make_shared<UILabel>(CGRectZero);
        label->setFont(std::move(font));
        label->setTextColor(std::move(color));
        // Zero lifts the line limit, so a long title wraps and layout can measure its full height.
        label->setNumberOfLines(0);
        root->addSubview(label);
        return label;
    };
    label_ = makeLabel(UIFont::boldSystemFontOfSize(17), UIColor::whiteColor());
    kindLabel_ = makeLabel(UIFont::systemFontOfSize(14), UIColor::colorWithWhite_alpha(0.6, 1));
    priceLabel_ = makeLabel(UIFont::systemFontOfSize(15), UIColor::colorWithWhite_alpha(0.88, 1));

    openButton_ = UIButton::buttonWithType(UIButtonTypeSystem);
    openButton_->setTitle_forState("View", UIControlStateNormal);
    openButton_->titleLabel()->setFont(UIFont::boldSystemFontOfSize(15));
    openButton_->layer()->setCornerRadius(4);
    openButton_->layer()->setBorderWidth(1);
    openButton_->setAccessibilityLabel("View");
    openButton_->addAction_forControlEvents(
        [weakSelf](UIControl&, UIEvent*) {
            if (auto me = weakSelf.lock()) me->openInBrowser();
        },
        UIControlEventTouchUpInside);
    root->addSubview(openButton_);

    // The root is set before showState, which asks view() for a new layout. That call also
    // displays a load made before the views existed, when showState had returned at once.
    setView(root);
    showState();
}

void SKStoreProductViewController::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    // label_ stands for all the subviews here, since loadView makes them together.
    if (!label_) return;
    // The artwork at the left, the item's text beside it and the View button under the text.
    const CGFloat width = view()->bounds().size.width;
    const CGFloat top = kStatusBarHeight + kBarHeight + 20;
    // On a page 320 wide the artwork is 120, so the text starts at 16 + 120 + 16 = 152 and is 320
    // - 152 - 16 = 152 wide. From 600 on the artwork is 200.
    const CGFloat side = width >= 600 ? 200 : 120;
    artwork_->setFrame(CGRectMake(kMargin, top, side, side));
    const CGFloat x = kMargin + side + kMargin;
    const CGFloat textWidth = std::max<CGFloat>(width - x - kMargin, 0);
    CGFloat y = top;
    for (UILabel* label : {label_.get(), kindLabel_.get(), priceLabel_.get()}) {
        // An empty label gets neither height nor gap, so the button moves up while kind and price
        // are unknown. Rounding up keeps a fractional height from cutting off the text.
        const CGFloat h = label->text().empty() ? 0 : std::ceil(label->sizeThatFits({textWidth, 1000}).height);
        label->setFrame(CGRectMake(x, y, textWidth, h));
        y += h + (h > 0 ? 4 : 0);
    }
    openButton_->setFrame(CGRectMake(x, y + 8, 84, 30));
    // The layer stores a fixed colour that does not follow the tint, so it is copied again at each
    // layout.
    if (const auto tint = openButton_->tintColor()) openButton_->layer()->setBorderColor(tint->CGColor());
}

// Brings the views in line with the stored state. Details already shown keep their text; otherwise
// the label falls back to the item's number, then the failure, then the loading text. A successful
// load clears failure_ and a failed one clears identifier_, so the two are not set together.
void SKStoreProductViewController::showState() {
    if (!label_) return;
    if (!detailsShown_) {
        if (identifier_) label_->setText("Store item " + std::to_string(*identifier_));
        else if (!failure_.empty()) label_->setText(failure_);
        else label_->setText("Loading\u2026");
        kindLabel_->setText("");
        priceLabel_->setText("");
    }
    if (!artworkShown_) artwork_->setImage(nullptr);
    artwork_->setHidden(!identifier_);
    openButton_->setHidden(!identifier_);
    // The texts decide the label heights and the button's position, so new text needs a new
    // layout.
    view()->setNeedsLayout();
}

bool SKStoreProductViewController::showsProductDetails(bool artwork) const {
    return detailsShown_ && (!artwork || artworkShown_);
}

void SKStoreProductViewController::fetchDetails() {
    if (!identifier_) return;
    auto url = NSURL::URLWithString(SKStoreSettings::storeHost() + "/store/id" + std::to_string(*identifier_) + ".json");
    std::weak_ptr<SKStoreProductViewController> weakSelf =
        std::static_pointer_cast<SKStoreProductViewController>(sharedController());
    // Copied by value so that the answer brings back the number of the load that asked, even if
    // generation_ has moved on by then.
    const uint64_t generation = generation_;
    loadThenOnMain(url, [weakSelf, generation](const Value::Data& data) {
        auto details = NSJSONSerialization::JSONObjectWithData_options_error(data);
        auto me = weakSelf.lock();
        // The page may have been released while the request ran. Data that is not a JSON
        // dictionary changes nothing, and the item's number stays on screen.
        if (me && details && details->isDictionary()) me->showDetails(*details, generation);
    });
}

void SKStoreProductViewController::showDetails(const Value& details, uint64_t generation) {
    // An answer that arrives before the views are made is dropped too, as there are no labels to
    // fill.
    if (generation != generation_ || !label_) return;
    auto text = [&details](const char* key) {
        const auto s = details[key].asString();
        // A field that gives no string reads as empty, and layout then leaves no space for it.
        return s ? std::string(*s) : std::string();
    };
    // The title is required: without it the answer is ignored as a whole, and kind, price and
    // artwork stay unset.
    if (text("title").empty()) return;
    detailsShown_ = true;
    label_->setText(text("title"));
    kindLabel_->setText(text("kind"));
    priceLabel_->setText(text("price"));
    view()->setNeedsLayout();
    // Only a picture on the web: the address comes from the host's data.
    auto artwork = NSURL::URLWithString(text("artwork"));
    const std::string scheme = artwork ? artwork->scheme().value_or("") : std::string();
    // The text is already on screen here, so an item without a usable picture address still counts
    // as having its details shown.
    if (scheme != "http" && scheme != "https") return;
    std::weak_ptr<SKStoreProductViewController> weakSelf =
        std::static_pointer_cast<SKStoreProductViewController>(sharedController());
    // The picture goes by the generation of the details it belongs to, so a load begun between the
    // two requests drops it as well.
    loadThenOnMain(artwork, [weakSelf, generation](const Value::Data& data) {
        auto image = UIImage::imageWithData(data);
        auto me = weakSelf.lock();
        if (me && image) me->showArtwork(image, generation);
    });
}

// No new layout is needed: the artwork's frame depends on the page width alone, and the picture is
// fitted inside it.
void SKStoreProductViewController::showArtwork(const std::shared_ptr<UIImage>& image, uint64_t generation) {
    if (generation != generation_ || !artwork_) return;
    artworkShown_ = true;
    artwork_->setImage(image);
}

void SKStoreProductViewController::loadProductWithParameters_completionBlock(const Value& parameters,
                                                                             CompletionBlock completion) {
    std::optional<int64_t> identifier;
    if (parameters.isDictionary()) identifier = identifierFrom(parameters[SKStoreProductParameterBrivoItemIdentifier]);
    std::optional<NSError> error;
    // Raised for a load that fails as well, so a late answer for the previous item cannot replace
    // the error text.
    ++generation_;
    detailsShown_ = artworkShown_ = false;
    if (identifier) {
        Value others = parameters;
        // The identifier is already in the path of the web page's address, so it is taken out of
        // the copy that becomes the query.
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
    // Returns at once after a failed load, because identifier_ was reset above.
    fetchDetails();
    if (!completion) return;
    // Held strongly so that the page lives until the completion has run. Success means the
    // parameters named an item; it does not wait for the host's data.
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
            // A null value leaves just the name: item 42 with at = "x1" and ref = null ends in
            // /store/id42?at=x1&ref.
            if (!value.isNull()) query += "=" + queryText(value.stringValue());
        }
    if (!query.empty()) text += "?" + query;
    return NSURL::URLWithString(text);
}

void SKStoreProductViewController::done() {
    // The local pointer keeps the delegate alive during the call. Once a delegate is told, the
    // page does not dismiss itself, so one that keeps the empty default handler leaves the page
    // up.
    if (auto d = delegate()) {
        d->productViewControllerDidFinish(this);
        return;
    }
    dismissViewControllerAnimated_completion(true);
}

bool SKStoreProductViewController::openInBrowser() {
    auto url = webURL();
    if (!url || !UIApplication::sharedApplication()) return false;
    // A press that seems to do nothing would leave the user guessing: nothing to open it is said on screen.
    UIOpenFailureAlert::openURL(url, UIOpenFailureAlert::kLinkTitle);
    // True means the address was handed over, not that a program opened it.
    return true;
}

// This and the accessors below build the views first, since the members are null until then. The
// page keeps ownership, so the raw pointers must not be deleted or used after it is gone.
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

UILabel* SKStoreProductViewController::kindLabel() {
    loadViewIfNeeded();
    return kindLabel_.get();
}

UILabel* SKStoreProductViewController::priceLabel() {
    loadViewIfNeeded();
    return priceLabel_.get();
}

UIImageView* SKStoreProductViewController::artworkView() {
    loadViewIfNeeded();
    return artwork_.get();
}

// The button exists from the first call but stays hidden until an item is loaded.
UIButton* SKStoreProductViewController::openInBrowserButton() {
    loadViewIfNeeded();
    return openButton_.get();
}
