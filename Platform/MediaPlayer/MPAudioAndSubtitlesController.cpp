/*
 * Lists an item's audio and subtitle options in a grouped table and applies a tap to the item
 * straight away. The constructor fixes which sections exist, and sections_ then maps a table
 * section to its track type for every row method. optionAt() translates a row into an option, and
 * isChecked() compares that with the item's current selection, so the check marks are derived from
 * the item and not stored here.
 */
#include "MediaPlayer/MPAudioAndSubtitlesController.h"

#include "Foundation/NSBundle.h"
#include "Foundation/NSLocale.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UITableViewCell.h"

namespace {

constexpr char kAlternateTrackCell[] = "MPAudioAndSubtitlesController";

}  // namespace

MPAudioAndSubtitlesController::MPAudioAndSubtitlesController(std::shared_ptr<MPAVItem> item, Completion completion)
    : UITableViewController(UITableViewStyleGrouped), item_(std::move(item)), completion_(std::move(completion)) {
    // A single audio track leaves nothing to choose, while a single subtitle track still does,
    // against "Off". A null item gets no sections, so the section range checks in the methods
    // below also keep them from using item_ when it is null.
    if (item_ && item_->alternatesForType(MPAVItem::kAudible).size() > 1) sections_.push_back(MPAVItem::kAudible);
    if (item_ && !item_->alternatesForType(MPAVItem::kSubtitle).empty()) sections_.push_back(MPAVItem::kSubtitle);
    setTitle(NSLocalizedString("Audio & Subtitles"));
}

void MPAudioAndSubtitlesController::viewDidLoad() {
    UITableViewController::viewDidLoad();
    // The controller holds the button through its navigation item, so a strong reference in the
    // button's action would keep both alive for good.
    std::weak_ptr<UIViewController> weak = sharedController();
    navigationItem()->setRightBarButtonItem(std::make_shared<UIBarButtonItem>(UIBarButtonSystemItemDone, this, [weak](UIBarButtonItem&) {
        auto self = std::dynamic_pointer_cast<MPAudioAndSubtitlesController>(weak.lock());
        if (!self) return;
        self->dismissViewControllerAnimated_completion(true);
        self->finish();
    }));
}

void MPAudioAndSubtitlesController::finish() {
    // The completion is moved out and the member cleared before the call, so a completion that
    // leads back into finish() does not run twice.
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) completion();
}

int64_t MPAudioAndSubtitlesController::tableView_numberOfRowsInSection(UITableView*, int64_t section) {
    if (section < 0 || section >= static_cast<int64_t>(sections_.size())) return 0;
    const auto type = sections_[static_cast<size_t>(section)];
    const auto count = static_cast<int64_t>(item_->alternatesForType(type).size());
    // The extra row is "Off": three subtitle tracks make four rows.
    return type == MPAVItem::kSubtitle ? count + 1 : count;
}

std::string MPAudioAndSubtitlesController::tableView_titleForHeaderInSection(UITableView*, int64_t section) {
    if (section < 0 || section >= static_cast<int64_t>(sections_.size())) return {};
    return NSLocalizedString(sections_[static_cast<size_t>(section)] == MPAVItem::kAudible ? "AUDIO" : "SUBTITLES");
}

std::optional<AVMediaSelectionOption> MPAudioAndSubtitlesController::optionAt(const NSIndexPath& indexPath) const {
    if (indexPath.section < 0 || indexPath.section >= static_cast<int64_t>(sections_.size())) return std::nullopt;
    const auto type = sections_[static_cast<size_t>(indexPath.section)];
    const auto options = item_->alternatesForType(type);
    // Subtitle row 0 becomes index -1 and so yields no option, which stands for "Off"; row 2
    // becomes options[1]. Audio rows map straight across.
    const int64_t index = type == MPAVItem::kSubtitle ? indexPath.row - 1 : indexPath.row;
    if (index < 0 || index >= static_cast<int64_t>(options.size())) return std::nullopt;
    return options[static_cast<size_t>(index)];
}

bool MPAudioAndSubtitlesController::isChecked(const NSIndexPath& indexPath) const {
    if (indexPath.section < 0 || indexPath.section >= static_cast<int64_t>(sections_.size())) return false;
    // Two empty optionals compare equal, so "Off" is checked exactly when the item has no subtitle
    // selected.
    return item_->selectedAlternate(sections_[static_cast<size_t>(indexPath.section)]) == optionAt(indexPath);
}

UITableViewCellRef MPAudioAndSubtitlesController::tableView_cellForRowAtIndexPath(UITableView* tableView,
                                                                                const NSIndexPath& indexPath) {
    UITableViewCellRef cell = tableView->dequeueReusableCellWithIdentifier(kAlternateTrackCell);
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, kAlternateTrackCell);
    const auto option = optionAt(indexPath);
    cell->textLabel()->setText(option ? option->displayNameWithLocaleIdentifier(NSLocale::currentLocaleIdentifier())
                                      : NSLocalizedString("Off"));
    cell->setAccessoryType(isChecked(indexPath) ? UITableViewCellAccessoryCheckmark : UITableViewCellAccessoryNone);
    return cell;
}

void MPAudioAndSubtitlesController::tableView_didSelectRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) {
    if (indexPath.section < 0 || indexPath.section >= static_cast<int64_t>(sections_.size())) return;
    const auto type = sections_[static_cast<size_t>(indexPath.section)];
    // An audio row always names a track; a subtitle row may be "Off".
    const auto option = optionAt(indexPath);
    if (type == MPAVItem::kAudible && !option) return;
    item_->selectAlternate(type, option);
    // Marks are updated in place on the cells in view, which clears the old one and sets the new
    // one without a reload. Rows that scroll in later get theirs from
    // tableView_cellForRowAtIndexPath().
    for (const auto& cell : tableView->visibleCells()) {
        if (const auto path = tableView->indexPathForCell(cell.get()))
            cell->setAccessoryType(isChecked(*path) ? UITableViewCellAccessoryCheckmark : UITableViewCellAccessoryNone);
    }
    tableView->deselectRowAtIndexPath_animated(indexPath, true);
}
