#pragma once

#include <memory>
#include <string>

#include "AV/Engine/QVAVPlayer.h"
#include "Player/MediaPlayerControls.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UIKeyboard.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIView.h"

// The developer player's screen: the engine's video view (or the item's artwork for sound), the control
// bar when given one, the item and chapter titles and the playing time, and bare keys typed into the
// window:
//   space play/pause, "." / "," 10 s forward / back, "]" / "[" faster / slower, "n" / "p" next /
//   previous, "c" the chapters on standard output.
class MediaPlayerView : public UIView, public UIKeyInput {
public:
    MediaPlayerView(CGRect frame, std::shared_ptr<QVAVPlayer> player);
    ~MediaPlayerView() override;

    // Updates the texts and the picture from the engine (main thread).
    void refresh();
    // The item's chapters, one line each ("  2. 0:08  Our guest"), after its title.
    static std::string chapterListing(QVPlayerItem& item);
    // A key typed; false when it means nothing.
    bool handleKey(char key);

    bool canBecomeFirstResponder() const override { return true; }
    bool hasText() const override { return false; }
    void insertText(const std::string& text) override;
    void deleteBackward() override {}
    void layoutSubviews() override;

    // The control bar under the picture (none: keys only).
    const std::shared_ptr<MediaPlayerControls>& controls() const { return controls_; }
    void setControls(std::shared_ptr<MediaPlayerControls> controls);

    const std::shared_ptr<UILabel>& titleLabel() const { return title_; }
    const std::shared_ptr<UILabel>& statusLabel() const { return status_; }

private:
    std::shared_ptr<QVAVPlayer> player_;
    std::shared_ptr<UIView> video_;
    std::shared_ptr<UIImageView> artwork_;
    std::shared_ptr<UILabel> title_, chapter_, status_, keys_;
    std::shared_ptr<MediaPlayerControls> controls_;
};
