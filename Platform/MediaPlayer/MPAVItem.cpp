/*
 * Keeps an asset's audible and legible options and the one chosen from each. readGroups() runs at
 * construction and again on each reloadAlternates() until a group is found, after which known_
 * stops further reading.
 */
#include "MediaPlayer/MPAVItem.h"

#include "Foundation/NSNotificationCenter.h"

MPAVItem::MPAVItem(std::shared_ptr<AVAsset> asset) : asset_(std::move(asset)) { readGroups(); }

void MPAVItem::reloadAlternates() {
    if (known_ || !readGroups()) return;
    // shared_from_this() needs a shared owner, which does not exist yet during construction;
    // groups found there are therefore not announced.
    NSNotificationCenter::defaultCenter()->postNotificationName_object(MPAVItemAlternateTracksAvailableNotification,
                                                                       shared_from_this());
}

bool MPAVItem::readGroups() {
    if (!asset_ || known_) return known_;
    auto audible = asset_->mediaSelectionGroupForMediaCharacteristic(AVMediaCharacteristicAudible);
    auto legible = asset_->mediaSelectionGroupForMediaCharacteristic(AVMediaCharacteristicLegible);
    if (!audible && !legible) return false;
    // One group is enough to settle the item: the absent one becomes an empty group and is not
    // looked up again.
    audible_ = audible.value_or(AVMediaSelectionGroup{});
    legible_ = legible.value_or(AVMediaSelectionGroup{});
    // The first audio track plays unless another is picked.
    if (!audio_ && !audible_.options.empty()) audio_ = audible_.options.front();
    known_ = true;
    return true;
}

std::vector<AVMediaSelectionOption> MPAVItem::alternatesForType(AlternateType type) const {
    return type == kAudible ? audible_.options : legible_.options;
}

void MPAVItem::selectAlternate(AlternateType type, std::optional<AVMediaSelectionOption> option) {
    (type == kAudible ? audio_ : subtitle_) = option;
    if (onSelection) onSelection(type, option);
}
