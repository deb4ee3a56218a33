#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AVFoundation/AVAsset.h"
#include "Foundation/NSObject.h"

// Posted (object: the item) when the item learns its alternate audio and subtitle tracks.
inline constexpr char MPAVItemAlternateTracksAvailableNotification[] = "MPAVItemAlternateTracksAvailableNotification";

// The media controls' view of an asset's alternate tracks: its audio languages (type 1) and its
// subtitles (type 2), and the option of each in force. Choosing an option tells `onSelection`, which
// the player that plays the asset hooks up; a subtitle choice of none turns subtitles off.
class MPAVItem : public NSObject {
public:
    enum AlternateType { kAudible = 1, kSubtitle = 2 };
    using Selection = std::function<void(AlternateType, const std::optional<AVMediaSelectionOption>&)>;

    explicit MPAVItem(std::shared_ptr<AVAsset> asset);

    const std::shared_ptr<AVAsset>& asset() const { return asset_; }
    // The options of a type (none while the asset's tracks have not loaded).
    std::vector<AVMediaSelectionOption> alternatesForType(AlternateType type) const;
    // Reads the asset's groups again; posts the notification when they are now known.
    void reloadAlternates();

    const std::optional<AVMediaSelectionOption>& selectedAlternate(AlternateType type) const {
        return type == kAudible ? audio_ : subtitle_;
    }
    void selectAlternate(AlternateType type, std::optional<AVMediaSelectionOption> option);
    // Main thread.
    Selection onSelection;

private:
    bool readGroups();

    std::shared_ptr<AVAsset> asset_;
    AVMediaSelectionGroup audible_, legible_;
    std::optional<AVMediaSelectionOption> audio_, subtitle_;
    bool known_ = false;
};
