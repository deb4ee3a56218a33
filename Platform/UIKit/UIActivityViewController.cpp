/*
 * Builds the rows of a share sheet from the items' kinds and carries out the chosen one. Loading
 * the view or changing the exclusions rebuilds offers_, whose order the panel's buttons share,
 * with Cancel last. A choice sets performing_, resolves the items on a worker queue, returns to
 * the main queue and follows either the system or the application path; both lead to
 * runCompletion, which clears performing_. A choice made during the slide-in waits in
 * pendingChoice_. The closures of a running choice hold the sheet strongly, so it outlives its own
 * dismissal.
 */
#include "UIKit/UIActivityViewController.h"

#include <algorithm>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSString.h"
#include "Foundation/NSURL.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIActivityItemSource.h"
#include "UIKit/UIAlertPanel.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIOpenFailureAlert.h"
#include "UIKit/UIPasteboard.h"
#include "UIKit/UIPopoverController.h"
#include "UIKit/UIPopoverPresentationController.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"

OBJC_REGISTER_CLASS(UIActivityViewController, UIViewController)
    .property("subject", &UIActivityViewController::subject, &UIActivityViewController::setSubject);

namespace {

// What an item can be taken as.
enum Kinds : unsigned {
    // One bit per kind, so the kinds of several items combine with | and are tested against an
    // activity's mask with &.
    kText = 1 << 0,
    kURL = 1 << 1,
    kWebURL = 1 << 2,   // an http or https URL
    kFileURL = 1 << 3,  // a file, such as a movie
    kImage = 1 << 4,
};

// One matching bit in takes is enough for the activity to be offered; the other items need not fit
// it.
struct SystemActivity {
    UIActivityType type;
    const char* title;
    unsigned takes;
};

// The system activities in row order, and the kinds of items each takes.
const std::vector<SystemActivity>& systemActivities() {
    // Allocated once and never freed, so the pointers systemActivity returns stay valid for the
    // life of the process.
    static const auto* table = new std::vector<SystemActivity>{
        {UIActivityTypeAirDrop, "AirDrop", kText | kURL | kImage},
        {UIActivityTypeMessage, "Message", kText | kURL | kImage},
        {UIActivityTypeMail, "Mail", kText | kURL | kImage},
        {UIActivityTypePostToTwitter, "Twitter", kText | kURL | kImage},
        {UIActivityTypePostToFacebook, "Facebook", kText | kURL | kImage},
        {UIActivityTypePostToWeibo, "Weibo", kText | kURL | kImage},
        {UIActivityTypePostToTencentWeibo, "Tencent Weibo", kText | kURL | kImage},
        {UIActivityTypePostToFlickr, "Flickr", kImage},
        {UIActivityTypePostToVimeo, "Vimeo", kFileURL},
        {UIActivityTypeCopyToPasteboard, "Copy", kText | kURL | kImage},
        {UIActivityTypePrint, "Print", kImage},
        {UIActivityTypeAssignToContact, "Assign to Contact", kImage},
        {UIActivityTypeSaveToCameraRoll, "Save Image", kImage},
        {UIActivityTypeAddToReadingList, "Add to Reading List", kWebURL},
    };
    return *table;
}

// Compares by text, so a kind made with withText finds its row too. A nil or application-defined
// kind gives nullptr.
const SystemActivity* systemActivity(const UIActivityType& type) {
    for (const SystemActivity& s : systemActivities())
        if (s.type == type) return &s;
    return nullptr;
}

// An https URL gives kURL | kWebURL = 6: Mail's mask 19 shares bit 2 with it and is offered, while
// Flickr's 16 shares none. A file URL gives 10, which also matches Vimeo. A value of no known kind
// gives 0 and adds no row.
unsigned kindsOf(const Value& item) {
    if (item.isString()) return kText;
    if (auto url = item.asObject<NSURL>()) {
        const std::string scheme = NSString::lowercaseString(url->scheme().value_or(""));
        unsigned kinds = kURL;
        if (url->isFileURL()) kinds |= kFileURL;
        else if (scheme == "http" || scheme == "https") kinds |= kWebURL;
        return kinds;
    }
    if (item.asObject<UIImage>()) return kImage;
    return 0;
}

// A cast across to the second base class: null means the item is to be used as it stands.
std::shared_ptr<UIActivityItemSource> sourceOf(const Value& item) {
    return std::dynamic_pointer_cast<UIActivityItemSource>(item.asObject());
}

// The text and URL items as lines of a message body.
std::string bodyOf(const std::vector<Value>& items) {
    std::string body;
    for (const Value& item : items) {
        std::string line;
        if (item.isString()) line = *item.asString();
        else if (auto url = item.asObject<NSURL>()) line = url->absoluteString();
        else continue;
        // Empty lines are skipped before the separator is added, so they leave no blank line.
        // "Hi", an image and a URL give two lines.
        if (line.empty()) continue;
        if (!body.empty()) body += "\n";
        body += line;
    }
    return body;
}

// Escapes everything but unreserved characters, so an & or a line break in the text cannot split
// the link's query: "a & b" becomes "a%20%26%20b".
std::string mailEncoded(std::string_view text) {
    return NSURLEncoding::percentEncode(text, NSURLEncoding::Allowed::Unreserved);
}

}  // namespace

UIActivityViewController::UIActivityViewController(std::vector<Value> activityItems,
                                                   std::vector<UIActivityRef> applicationActivities)
    : items_(std::move(activityItems)) {
    // Null activities are dropped here; refresh dereferences the stored ones without a check.
    for (auto& a : applicationActivities)
        if (a) applicationActivities_.push_back(std::move(a));
    setModalPresentationStyle(UIModalPresentationOverFullScreen);
}

UIActivityViewController::~UIActivityViewController() = default;

void UIActivityViewController::setExcludedActivityTypes(std::vector<UIActivityType> types) {
    excluded_ = std::move(types);
    // Before the view is loaded this does nothing, and loadView then applies the stored
    // exclusions.
    refresh();
}

// System titles come first, then the title of an offered application activity; a kind found in
// neither is shown as its own text.
std::string UIActivityViewController::_titleForActivity(const UIActivityType& type) const {
    if (const SystemActivity* s = systemActivity(type)) return s->title;
    for (const auto& offer : offers_)
        if (offer.activity && offer.type == type) return offer.activity->activityTitle();
    return type.string();
}

void UIActivityViewController::loadView() {
    panel_ = std::make_shared<UIAlertPanel>(UIAlertPanel::Layout::Sheet);
    panel_->setFrame(UIScreen::mainScreen()->bounds());
    std::weak_ptr<UIActivityViewController> weakSelf =
        std::static_pointer_cast<UIActivityViewController>(sharedController());
    // The controller owns the panel and the panel holds this handler, so a strong reference would
    // make a cycle and neither would be released.
    panel_->setTapHandler([weakSelf](size_t index) {
        auto me = weakSelf.lock();
        if (!me) return;
        // Button indexes follow offers_: with three offers, 0 to 2 are activities and 3 is Cancel.
        if (index < me->offers_.size()) me->chooseActivityOfType(me->offers_[index].type);
        else me->cancel();
    });
    setView(panel_);
    refresh();
}

void UIActivityViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    if (!pendingChoice_) return;
    // The sheet counts as being presented until its appearance has ended: the choice runs just after.
    std::weak_ptr<UIActivityViewController> weak = std::static_pointer_cast<UIActivityViewController>(sharedController());
    dispatch_async(dispatch_get_main_queue(), [weak] {
        auto self = weak.lock();
        // Checked again because the choice may have been taken up between queueing this block and
        // running it.
        if (!self || !self->pendingChoice_) return;
        // Copied out before the reset, which destroys the stored kind. The reset must come before
        // the choice, since canTakeChoice refuses while one is pending.
        const UIActivityType type = *self->pendingChoice_;
        self->pendingChoice_.reset();
        self->chooseActivityOfType(type);
    });
}

void UIActivityViewController::refresh() {
    // Without a panel there is nothing to fill; loadView calls this again once it has made one.
    if (!panel_) return;
    std::vector<Value> placeholders;
    for (const Value& item : items_) {
        // A source is judged by its placeholder here, so building the rows does not wait for the
        // real item.
        if (auto source = sourceOf(item)) placeholders.push_back(source->activityViewControllerPlaceholderItem(*this));
        else placeholders.push_back(item);
    }
    unsigned kinds = 0;
    for (const Value& p : placeholders) kinds |= kindsOf(p);
    auto excluded = [this](const UIActivityType& type) {
        return std::find(excluded_.begin(), excluded_.end(), type) != excluded_.end();
    };
    // Rebuilt from nothing on each call, system rows first and application rows after them. Any
    // iterator or reference into offers_ is invalid afterwards.
    offers_.clear();
    for (const SystemActivity& s : systemActivities())
        if ((s.takes & kinds) && !excluded(s.type)) offers_.push_back({s.type, nullptr});
    for (const auto& activity : applicationActivities_) {
        UIActivityType type = activity->activityType();
        // Exclusion is tested first, so an excluded activity is not asked whether it can perform.
        if (!excluded(type) && activity->canPerformWithActivityItems(placeholders)) offers_.push_back({type, activity});
    }
    std::vector<UIAlertPanel::Button> buttons;
    for (const Offer& offer : offers_) buttons.push_back({_titleForActivity(offer.type), UIAlertPanel::Role::Default});
    buttons.push_back({"Cancel", UIAlertPanel::Role::Cancel});
    // Room for the rows and the cancel panel, no more, when shown in a popover.
    setPreferredContentSize({320, UIAlertPanel::sheetHeightForButtons(buttons.size())});
    panel_->setContent({}, {}, std::move(buttons));
}

std::vector<UIActivityType> UIActivityViewController::offeredActivityTypes() {
    loadViewIfNeeded();
    std::vector<UIActivityType> types;
    for (const Offer& offer : offers_) types.push_back(offer.type);
    return types;
}

UIView* UIActivityViewController::viewForActivityType(const UIActivityType& type) {
    loadViewIfNeeded();
    // Buttons were made from offers_ in the same order, so one index serves both; Cancel lies
    // beyond the loop's range.
    for (size_t i = 0; i < offers_.size(); ++i)
        if (offers_[i].type == type) return panel_->buttonViews()[i].get();
    return nullptr;
}

UIView* UIActivityViewController::cancelButton() {
    loadViewIfNeeded();
    return panel_->buttonViews().back().get();
}

// performing_ stays set from the accepted choice until runCompletion, so a second tap meanwhile is
// refused.
bool UIActivityViewController::canTakeChoice() const {
    return !performing_ && !pendingChoice_ && !isBeingPresented() && !isBeingDismissed();
}

// True means the choice was accepted, perhaps to run later, not that the activity completed; the
// completion handler reports that.
bool UIActivityViewController::chooseActivityOfType(const UIActivityType& type) {
    loadViewIfNeeded();
    auto it = std::find_if(offers_.begin(), offers_.end(), [&](const Offer& o) { return o.type == type; });
    // A tap on a row while the sheet still slides in is the user's choice all the same: dropping it
    // would leave the tap answered with nothing. It is carried out once the sheet is up.
    if (it != offers_.end() && isBeingPresented() && !performing_ && !pendingChoice_) {
        pendingChoice_ = type;
        return true;
    }
    if (!canTakeChoice()) return false;
    if (it == offers_.end()) return false;
    // Set before the work is queued, so another tap during the wait for slow items cannot start a
    // second activity.
    performing_ = true;
    auto self = std::static_pointer_cast<UIActivityViewController>(sharedController());
    // A copy, because refresh may rebuild offers_ while the worker is still resolving items.
    Offer offer = *it;
    // Item sources may take their time (an image still downloading): never on the main thread.
    // The worker hands its references on, so the sheet is never released off the main thread.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [self, offer]() mutable {
        auto resolved = std::make_shared<Resolved>(self->resolveItems(offer.type));
        dispatch_async(dispatch_get_main_queue(), [self = std::move(self), offer = std::move(offer), resolved] {
            self->perform(offer, *resolved);
        });
    });
    return true;
}

void UIActivityViewController::cancel() {
    loadViewIfNeeded();
    if (!canTakeChoice()) return;
    performing_ = true;
    // Cancelling is reported like any other end, with a nil kind and completed false.
    finish(UIActivityType(), false);
}

// Runs on the worker queue, so the sources' methods called here must not rely on being on the main
// thread.
UIActivityViewController::Resolved UIActivityViewController::resolveItems(const UIActivityType& type) {
    Resolved resolved;
    // Mail and Message reach the desktop as a link whose body is text.
    const bool textOnly = type == UIActivityTypeMail || type == UIActivityTypeMessage;
    for (const Value& item : items_) {
        if (auto source = sourceOf(item)) {
            std::optional<std::string> text;
            if (textOnly) text = source->activityViewController_plainTextItemForActivityType(*this, type);
            // A plain text answer takes the item's place, and the source is then not asked for the
            // item itself.
            Value answer = text ? Value(*text) : source->activityViewController_itemForActivityType(*this, type);
            if (!answer.isNull()) resolved.items.push_back(std::move(answer));
            // The first non-empty subject wins. A source whose item was null, and so left out, can
            // still supply it.
            if (resolved.subject.empty())
                resolved.subject = source->activityViewController_subjectForActivityType(*this, type);
        } else if (!item.isNull()) {
            resolved.items.push_back(item);
        }
    }
    return resolved;
}

void UIActivityViewController::perform(const Offer& offer, const Resolved& resolved) {
    if (offer.activity) {
        // Found before the dismissal, after which the sheet no longer has a presenter. A sheet
        // without one falls back to its window's root controller.
        auto presenter = presentingViewController();
        if (!presenter && view()->window()) presenter = view()->window()->rootViewController();
        if (isShownByOthers()) {
            auto self = std::static_pointer_cast<UIActivityViewController>(sharedController());
            auto activity = offer.activity;
            // The activity starts in the dismissal's completion, so its own screen is not
            // presented while the sheet is still leaving.
            dismissViewControllerAnimated_completion(true, [self, activity, resolved, presenter] {
                self->performApplicationActivity(activity, resolved, presenter);
            });
        } else {
            performApplicationActivity(offer.activity, resolved, presenter);
        }
        return;
    }
    performSystemActivity(offer.type, resolved);
}

void UIActivityViewController::performSystemActivity(const UIActivityType& type, const Resolved& resolved) {
    // Returned types identify the system activity as the constant itself.
    const SystemActivity* known = systemActivity(type);
    const UIActivityType kind = known ? known->type : type;
    auto self = std::static_pointer_cast<UIActivityViewController>(sharedController());
    if (type == UIActivityTypeCopyToPasteboard) {
        // Nothing to copy leaves the pasteboard as it was.
        const bool completed = std::any_of(resolved.items.begin(), resolved.items.end(),
                                           [](const Value& item) { return kindsOf(item) != 0; });
        if (completed) UIPasteboard::generalPasteboard()->setItems(resolved.items);
        finish(kind, completed);
    } else if (type == UIActivityTypeMail || type == UIActivityTypeMessage) {
        const bool mail = type == UIActivityTypeMail;
        // A subject from an item source takes precedence over the controller's own; it is used for
        // Mail and ignored for Message.
        const std::string subject = resolved.subject.empty() ? subject_ : resolved.subject;
        const std::string body = bodyOf(resolved.items);
        std::string query;
        if (mail && !subject.empty()) query += "subject=" + mailEncoded(subject);
        // Subject "Hi" and body "a b" give "mailto:?subject=Hi&body=a%20b". Without a subject no &
        // is added, and with neither part the link is just "mailto:".
        if (!body.empty()) query += (query.empty() ? "" : "&") + std::string("body=") + mailEncoded(body);
        auto url = NSURL::URLWithString(std::string(mail ? "mailto:" : "sms:") + (query.empty() ? "" : "?" + query));
        // Handed over once the sheet has gone, so that an alert saying nothing took it has the
        // screen to itself; completed is whether a program took it.
        afterSheetHasGone([self, kind, url] {
            UIOpenFailureAlert::openURL(url, kCannotShareTitle, [self, kind](bool opened) { self->runCompletion(kind, opened); });
        });
    } else {
        // AirDrop, the social services, printing...: this computer has nothing to hand them to.
        const std::string message = cannotShareMessage(type);
        afterSheetHasGone([self, kind, message] {
            UIOpenFailureAlert::present(kCannotShareTitle, message);
            // Reported right after the alert is put up, without waiting for the user to close it.
            self->runCompletion(kind, false);
        });
    }
}

std::string UIActivityViewController::cannotShareMessage(const UIActivityType& type) const {
    std::string message = "This computer cannot share by " + _titleForActivity(type) + ".";
    // Copy is suggested only when this sheet offers it, so the advice does not name an excluded or
    // unsuitable row.
    for (const Offer& offer : offers_)
        if (offer.type == UIActivityTypeCopyToPasteboard)
            message += " Choose \u201c" + _titleForActivity(offer.type) +
                       "\u201d to put it on the clipboard, then paste it where you want to share it.";
    return message;
}

void UIActivityViewController::performApplicationActivity(const UIActivityRef& activity, const Resolved& resolved,
                                                          const std::shared_ptr<UIViewController>& presenter) {
    auto self = std::static_pointer_cast<UIActivityViewController>(sharedController());
    const UIActivityType type = activity->activityType();
    // Preparation comes before the request for a screen, so the activity can build that screen
    // from the items.
    activity->prepareWithActivityItems(resolved.items);
    auto screen = activity->activityViewController();
    if (screen && presenter) {
        // The activity may finish while its screen is still sliding in: the screen then goes once it
        // is up.
        struct Shown {
            bool up = false;
            std::optional<bool> finished;
        };
        // Shared by the finish callback and the presentation's completion: whichever comes second
        // takes the screen down. A finish during the slide-in is stored in finished; one after it
        // acts at once.
        auto shown = std::make_shared<Shown>();
        // Weak, because the activity keeps the callback, and a strong reference there would keep
        // the screen alive as long as the activity waits.
        std::weak_ptr<UIViewController> weakScreen = screen;
        auto takeDown = [self, type, weakScreen](bool completed) {
            auto s = weakScreen.lock();
            // A screen that is gone or no longer presented has nothing to dismiss, so the
            // completion runs directly.
            if (s && s->presentingViewController())
                s->dismissViewControllerAnimated_completion(true, [self, type, completed] {
                    self->runCompletion(type, completed);
                });
            else
                self->runCompletion(type, completed);
        };
        // Installed before the presentation starts, or a finish during the slide-in would find no
        // callback and be lost.
        activity->finished_ = [shown, takeDown](bool completed) {
            if (shown->up) takeDown(completed);
            else shown->finished = completed;
        };
        presenter->presentViewController_animated_completion(screen, true, [shown, takeDown] {
            shown->up = true;
            if (shown->finished) takeDown(*shown->finished);
        });
        return;
    }
    // Set before performActivity, whose default finishes within the call. This path also serves an
    // activity that has a screen but no presenter.
    activity->finished_ = [self, type](bool completed) { self->runCompletion(type, completed); };
    activity->performActivity();
}

// A popover counts as well as a presenter. When neither shows the sheet, there is no dismissal to
// wait for.
bool UIActivityViewController::isShownByOthers() {
    if (presentingViewController()) return true;
    auto popover = popoverPresentationController();
    return popover && popover->showingPopoverController();
}

void UIActivityViewController::afterSheetHasGone(std::function<void()> then) {
    // Without a presentation to end, the work runs at once, inside the caller's own call.
    if (isShownByOthers()) dismissViewControllerAnimated_completion(true, std::move(then));
    else then();
}

void UIActivityViewController::finish(const UIActivityType& type, bool completed) {
    auto self = std::static_pointer_cast<UIActivityViewController>(sharedController());
    afterSheetHasGone([self, type, completed] { self->runCompletion(type, completed); });
}

void UIActivityViewController::runCompletion(const UIActivityType& type, bool completed) {
    // Cleared before the handler runs, so the handler may make another choice on the same sheet.
    performing_ = false;
    if (completion_) {
        // A local copy keeps the function alive while it runs, even if it replaces or clears
        // completion_.
        auto handler = completion_;
        handler(type, completed, {}, std::nullopt);
    }
}
