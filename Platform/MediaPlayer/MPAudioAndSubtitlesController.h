#pragma once

#include <functional>
#include <memory>

#include "MediaPlayer/MPAVItem.h"
#include "UIKit/UITableViewController.h"

// The list behind the media controls' audio-and-subtitles button: a section of audio languages when
// the item has more than one, and a section of subtitles under "Off"; the option in force is checked
// and a tap picks another at once (on the item). Done, or the popover closing, ends it: the completion
// runs once.
class MPAudioAndSubtitlesController : public UITableViewController {
public:
    using Completion = std::function<void()>;
    MPAudioAndSubtitlesController(std::shared_ptr<MPAVItem> item, Completion completion);

    const std::shared_ptr<MPAVItem>& item() const { return item_; }
    // The sections shown, in order (MPAVItem::kAudible, MPAVItem::kSubtitle).
    const std::vector<MPAVItem::AlternateType>& sections() const { return sections_; }
    // Runs the completion (only the first time).
    void finish();

    void viewDidLoad() override;
    int64_t numberOfSectionsInTableView(UITableView*) override { return static_cast<int64_t>(sections_.size()); }
    int64_t tableView_numberOfRowsInSection(UITableView*, int64_t section) override;
    std::string tableView_titleForHeaderInSection(UITableView*, int64_t section) override;
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;
    void tableView_didSelectRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;

private:
    // The option of a row: subtitles start with "Off" (nullopt).
    std::optional<AVMediaSelectionOption> optionAt(const NSIndexPath& indexPath) const;
    bool isChecked(const NSIndexPath& indexPath) const;

    std::shared_ptr<MPAVItem> item_;
    Completion completion_;
    std::vector<MPAVItem::AlternateType> sections_;
};
