#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSError.h"
#include "Foundation/Value.h"
#include "UIKit/UIActivity.h"
#include "UIKit/UIViewController.h"

class UIAlertPanel;

// The share sheet: a list of the activities that can take the given items, shown by presenting the
// controller (over the presenting one, sliding up), or as the content of a popover.
//
// Items are strings, URLs (NSURL), images (UIImage), or item sources (objects deriving from
// UIActivityItemSource, see UIActivityItemSource.h) that answer per kind of activity. When the view
// loads, the placeholders of the items decide what is offered: first the system activities that take
// one of the items' kinds (text, URL, image), in a fixed order (AirDrop, Message, Mail, Twitter,
// Facebook, Weibo, Tencent Weibo, Flickr, Vimeo, Copy, Print, Assign to Contact, Save Image, Add to
// Reading List), then the application's activities that answer canPerformWithActivityItems; kinds in
// excludedActivityTypes (compared by text) are left out. A Cancel row ends the list.
//
// Choosing a row (a tap, or chooseActivityOfType) asks every item for that kind on a worker thread
// (an item source may take its time; null answers are left out), then, on the main thread:
// - Copy puts the items on the general pasteboard (UIPasteboard, the desktop's clipboard in a
//   window); with nothing to copy it leaves the pasteboard alone and does not complete; the sheet
//   goes away, then the completion handler runs;
// - Mail hands "mailto:?subject=...&body=..." and Message "sms:?body=..." to the desktop once the sheet
//   has gone (UIOpenFailureAlert::openURL; each part percent-encoded, only A-Z a-z 0-9 - . _ ~ left
//   as they are; the body is the text and URL items, one per line, a source's plain-text form in
//   place of its markup; images are not carried); when no
//   program takes the URL an alert says so; the handler runs once that is known, completed when a
//   program took it;
// - every other system activity (AirDrop, the social services, ...) has nothing on this computer
//   to go to: once the sheet has gone an alert says this computer cannot share that way (and points
//   to the copy row when there is one), and the handler runs, not completed.
// An application activity is different: the sheet goes away first, then the activity gets
// prepareWithActivityItems and either its own screen is presented (from the controller that
// presented the sheet) or performActivity runs; when it calls activityDidFinish its screen is
// dismissed and the completion handler runs. Cancel dismisses and runs the handler with a nil kind,
// not completed. While a choice is under way, or the sheet fades in or out, rows do nothing. A sheet in a UIPopoverController goes with its popover, as
// a presented one goes (the popover's delegate is not told, as after dismissPopoverAnimated); a sheet
// neither presented nor in a popover stays where it is. Main thread only.
class UIActivityViewController : public UIViewController {
public:
    using CompletionWithItemsHandler =
        std::function<void(const UIActivityType& activityType, bool completed, const std::vector<Value>& returnedItems,
                           const std::optional<NSError>& activityError)>;

    // initWithActivityItems:applicationActivities:
    UIActivityViewController(std::vector<Value> activityItems, std::vector<UIActivityRef> applicationActivities);
    ~UIActivityViewController() override;

    const std::vector<Value>& activityItems() const { return items_; }
    const std::vector<UIActivityRef>& applicationActivities() const { return applicationActivities_; }
    const std::vector<UIActivityType>& excludedActivityTypes() const { return excluded_; }
    void setExcludedActivityTypes(std::vector<UIActivityType> types);
    const CompletionWithItemsHandler& completionWithItemsHandler() const { return completion_; }
    void setCompletionWithItemsHandler(CompletionWithItemsHandler handler) { completion_ = std::move(handler); }
    // The mail subject, used when no item source gives one; key-value coding reaches it as "subject".
    const std::string& subject() const { return subject_; }
    void setSubject(std::string subject) { subject_ = std::move(subject); }

    // The title of an offered activity's row (the platform's private hook): the system activity's
    // name, an application activity's activityTitle, else the kind's text.
    virtual std::string _titleForActivity(const UIActivityType& type) const;

    // The offered kinds in row order (the view loads first).
    std::vector<UIActivityType> offeredActivityTypes();
    // Chooses the row of that kind (compared by text) as a tap does; false when it is not offered or
    // the sheet cannot take a choice now. A choice made while the sheet still slides in is kept and
    // carried out once it is up (the first such choice; later ones answer false).
    bool chooseActivityOfType(const UIActivityType& type);
    // The Cancel row.
    void cancel();
    // The button of a row (the view loads first), or nullptr; its accessibility label is its title.
    UIView* viewForActivityType(const UIActivityType& type);
    UIView* cancelButton();
    // True from a choice until the completion handler has run.
    bool isPerforming() const { return performing_; }

    void loadView() override;
    void viewDidAppear(bool animated) override;

private:
    struct Offer {
        UIActivityType type;
        UIActivityRef activity;  // nullptr for a system activity
    };
    struct Resolved {
        std::vector<Value> items;
        std::string subject;
    };
    void refresh();
    bool canTakeChoice() const;
    Resolved resolveItems(const UIActivityType& type);
    void perform(const Offer& offer, const Resolved& resolved);
    void performSystemActivity(const UIActivityType& type, const Resolved& resolved);
    void performApplicationActivity(const UIActivityRef& activity, const Resolved& resolved,
                                    const std::shared_ptr<UIViewController>& presenter);
    // Whether the sheet is presented, or shown by a UIPopoverController: a dismissal takes it away.
    bool isShownByOthers();
    // Takes the sheet away (when it was presented or a popover shows it), then runs `then`.
    void afterSheetHasGone(std::function<void()> then);
    // Takes the sheet away, then runs the completion handler.
    void finish(const UIActivityType& type, bool completed);
    // What the alert says when this computer has nothing to share by the kind of activity.
    std::string cannotShareMessage(const UIActivityType& type) const;
    static constexpr char kCannotShareTitle[] = "Cannot Share";
    void runCompletion(const UIActivityType& type, bool completed);

    std::vector<Value> items_;
    std::vector<UIActivityRef> applicationActivities_;
    std::vector<UIActivityType> excluded_;
    CompletionWithItemsHandler completion_;
    std::string subject_;
    std::vector<Offer> offers_;
    std::shared_ptr<UIAlertPanel> panel_;
    bool performing_ = false;
    std::optional<UIActivityType> pendingChoice_;  // chosen while the sheet slid in
};
using UIActivityViewControllerRef = std::shared_ptr<UIActivityViewController>;
