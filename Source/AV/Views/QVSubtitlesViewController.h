#pragma once

#include <memory>
#include <optional>

#include "AVFoundation/AVAsset.h"
#include "UIKit/UITableView.h"
#include "UIKit/UIViewController.h"

class QVSubtitlesViewController;

class QVSubtitlesViewControllerDelegate {
public:
    virtual ~QVSubtitlesViewControllerDelegate() = default;
    virtual void subtitlesViewControllerDidCancel(QVSubtitlesViewController& controller) = 0;
    // `option` empty: off.
    virtual void subtitlesViewController_didSelectSelectionOption_inSelectionGroup(
        QVSubtitlesViewController& controller, const std::optional<AVMediaSelectionOption>& option,
        const AVMediaSelectionGroup& group) = 0;
};

// A list of one selection group's options (subtitles or other audio tracks) under an "Off" row. It
// keeps the option in force when it opened and the one picked since; "Done" reports the new choice,
// or a cancellation when nothing changed. Inside a blurred backdrop container its backgrounds go clear.
class QVSubtitlesViewController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    QVSubtitlesViewController(AVMediaSelectionGroup group, std::optional<AVMediaSelectionOption> option);
    static std::shared_ptr<QVSubtitlesViewController> initWithSelectionGroup_selectionOption(
        AVMediaSelectionGroup group, std::optional<AVMediaSelectionOption> option) {
        return std::make_shared<QVSubtitlesViewController>(std::move(group), std::move(option));
    }

    std::shared_ptr<QVSubtitlesViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<QVSubtitlesViewControllerDelegate>& d) { delegate_ = d; }
    const AVMediaSelectionGroup& selectionGroup() const { return selectionGroup_; }
    const std::optional<AVMediaSelectionOption>& originalSelectionOption() const { return originalSelectionOption_; }
    const std::optional<AVMediaSelectionOption>& selectedSelectionOption() const { return selectedSelectionOption_; }
    const UITableViewRef& tableView() const { return tableView_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int64_t tableView_numberOfRowsInSection(UITableView* tableView, int64_t section) override;
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;
    void tableView_didSelectRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;

    // Empty for row 0 ("Off"), else the option at row - 1.
    std::optional<AVMediaSelectionOption> selectionOptionAtIndexPath(const NSIndexPath& indexPath) const;
    void doneButtonTapped();
    void cancelButtonTapped();

private:
    bool rowIsSelected(const NSIndexPath& indexPath) const;

    std::weak_ptr<QVSubtitlesViewControllerDelegate> delegate_;
    AVMediaSelectionGroup selectionGroup_;
    std::optional<AVMediaSelectionOption> originalSelectionOption_, selectedSelectionOption_;
    UITableViewRef tableView_;
};
