#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AV/Engine/QVAVPlayer.h"
#include "Foundation/NSNotification.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UIKeyboard.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIView.h"

// The developer player's screen: the picture (the video controller's view, holding the engine's video
// view or, for sound, the item's artwork), the subtitle line over it, the item and chapter titles and
// the playing time below, and bare keys typed into the window:
//   space play/pause, "." / "," 10 s forward / back, "]" / "[" faster / slower, "n" / "p" next /
//   previous, "c" the chapters on standard output, "q" quit. Past the queue's end, space and "p"
//   play it again from its first item.
// An item that cannot be played says why, once, on the chapter line (until the next item shows a
// chapter; the line wraps, so the whole reason shows on a phone) and on standard error, and the queue moves on to the next one, playing; the last one that
// fails stays, paused, with its reason. Sound without artwork of its own shows a generic picture.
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
    // Called for "q" (the program ends its window).
    std::function<void()> onQuit;
    // The last item that failed, with why ("missing.mp4: Resource not found."); empty when none has.
    const std::string& failure() const { return failure_; }
    // What the chapter line says about a failure (empty when it shows the chapter).
    const std::string& notice() const { return notice_; }
    const std::shared_ptr<UIImageView>& artworkView() const { return artwork_; }

    bool canBecomeFirstResponder() const override { return true; }
    bool hasText() const override { return false; }
    void insertText(const std::string& text) override;
    void deleteBackward() override {}
    void layoutSubviews() override;

    // "m:ss" of a playing time (0:00 for one not known).
    static std::string clockText(double seconds);
    // The keys' help for a line `width` points wide in `font`: the keys' groups side by side, a group
    // that would not fit starting a new line (a narrow window gets two or three lines, never a cut one).
    static std::string keyHelpText(CGFloat width, const UIFontRef& font);
    // The view that fills the picture's place (it gets the artwork at its back) and the line over it.
    void setPictureView(std::shared_ptr<UIView> picture, std::shared_ptr<UILabel> subtitle);
    const std::shared_ptr<UIView>& pictureView() const { return picture_; }

    const std::shared_ptr<UILabel>& titleLabel() const { return title_; }
    const std::shared_ptr<UILabel>& statusLabel() const { return status_; }
    // The texts under the picture: title, chapter, status and the keys' help.
    std::vector<UILabel*> textLabels() const { return {title_.get(), chapter_.get(), status_.get(), keys_.get()}; }

private:
    void itemFailed(const NSNotification& note);
    // With nothing current after the queue's last item: the queue from its first item, playing.
    bool replayFromStart();

    std::shared_ptr<QVAVPlayer> player_;
    std::string failure_, notice_;
    // The item whose failure was last reported (until another item becomes current).
    std::weak_ptr<QVPlayerItem> reportedItem_;
    // The notice's items: the failed one and the one the queue moved on to.
    std::pair<std::weak_ptr<QVPlayerItem>, std::weak_ptr<QVPlayerItem>> noticeItems_;
    std::shared_ptr<UIView> video_;
    std::shared_ptr<UIImageView> artwork_;
    std::shared_ptr<UILabel> title_, chapter_, status_, keys_;
    std::shared_ptr<UIView> picture_;
    std::shared_ptr<UILabel> subtitle_;
};
