#include "Player/MediaPlayerView.h"

#include <cmath>
#include <cstdio>

#include "AV/NowPlaying/Models/QVPlayerChapterInfo.h"
#include "AV/NowPlaying/Models/QVPlayerItem.h"
#include "AV/NowPlaying/Models/QVPlayerManifest.h"
#include "AV/Views/QVAVVideoView.h"
#include "Foundation/NSNotificationCenter.h"
#include "MediaPlayer/MPNowPlayingInfoCenter.h"
#include "Foundation/ValueObject.h"
#include "Player/MediaPlayerArtwork.h"
#include "UIKit/NSStringDrawing.h"
#include "UIKit/UIColor.h"

namespace {

constexpr double kPlayerViewMargin = 16;
// Above the title and below the last line of text.
constexpr double kPlayerViewTextPadding = 8;
constexpr double kPlayerViewLineGap = 4;
constexpr const char* kPlayerViewKeyGroups[] = {"space play/pause", ", . 10 s", "[ ] speed", "p n previous/next", "c chapters", "q quit"};
constexpr const char* kPlayerViewKeyGroupGap = "   ";

}  // namespace

MediaPlayerView::MediaPlayerView(CGRect frame, std::shared_ptr<QVAVPlayer> player) : UIView(frame), player_(std::move(player)) {
    setBackgroundColor(UIColor::colorWithWhite_alpha(0.08, 1));
    video_ = player_->videoView();
    artwork_ = std::make_shared<UIImageView>(CGRectZero);
    artwork_->setContentMode(UIViewContentModeScaleAspectFit);
    artwork_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    auto label = [this](double size, bool bold, double white) {
        auto l = std::make_shared<UILabel>(CGRectZero);
        l->setFont(bold ? UIFont::boldSystemFontOfSize(size) : UIFont::systemFontOfSize(size));
        l->setTextColor(UIColor::colorWithWhite_alpha(white, 1));
        l->setBackgroundColor(nullptr);
        addSubview(l);
        return l;
    };
    title_ = label(20, true, 0.95);
    chapter_ = label(16, false, 0.8);
    status_ = label(14, false, 0.65);
    keys_ = label(12, false, 0.45);
    // The keys' help and a failure's reason (on the chapter line) take the lines they need: a
    // phone's width holds a few words of a reason.
    for (const auto& wrapped : {chapter_, keys_}) {
        wrapped->setNumberOfLines(0);
        wrapped->setLineBreakMode(NSLineBreakByWordWrapping);
    }
    auto center = NSNotificationCenter::defaultCenter();
    for (const char* name : {QVAVPlayerNotification_StateDidChange, QVAVPlayerNotification_PeriodicUpdate, QVAVPlayerNotification_MediaItemDidChange,
                             QVAVPlayerNotification_PlaybackSpeedChanged, QVAVPlayerNotification_LoadStateChanged,
                             QVAVPlayerNotification_DidCrossTimeBoundry, QVMediaItemDidLoadChaptersNotification})
        center->addObserver_selector_name_object(this, [this](const NSNotification&) { refresh(); }, name, nullptr);
    center->addObserver_selector_name_object(
        this,
        [this](const NSNotification& note) {
            if (note.object() == player_) itemFailed(note);
        },
        QVAVPlayerNotification_ErrorDidOccur, nullptr);
    // An item played again may fail again, and that is said again.
    center->addObserver_selector_name_object(
        this,
        [this](const NSNotification& note) {
            if (note.object() == player_) reportedItem_.reset();
        },
        QVAVPlayerNotification_MediaItemDidChange, nullptr);
    refresh();
}

void MediaPlayerView::itemFailed(const NSNotification& note) {
    // The failure names its item: by the time it reaches the main thread the engine may have moved on.
    auto item = note.userInfo()[QVAVPlayerNotificationKey_MediaItem].asObject<QVPlayerItem>();
    if (!item) item = player_->currentItem();
    if (!item) return;
    // A failure heard once the queue has left the item is old news, and one already reported is not
    // said again: each item is skipped once, to the one after it, never past a playable one.
    if (item != player_->currentItem() || reportedItem_.lock() == item) return;
    reportedItem_ = item;
    std::string reason;
    if (auto error = note.userInfo()[QVAVPlayerNotificationKey_Error].asObject<NSErrorObject>())
        reason = error->error().localizedDescription();
    if (reason.empty()) reason = "it cannot be played";
    const std::string name = item->title().empty() && item->url() ? item->url()->lastPathComponent() : item->title();
    failure_ = name + ": " + reason;
    // A broken item does not stop the queue: the next one plays.
    auto manifest = player_->manifest();
    const size_t index = item->manifestIndex();
    const bool more = manifest && manifest->currentIndex() == index && index + 1 < manifest->count();
    notice_ = (more ? "Skipped " : "Cannot play ") + failure_;
    noticeItems_ = {item, more ? manifest->objectAtIndex(index + 1) : item};
    std::fprintf(stderr, "media-player: %s\n", notice_.c_str());
    if (more) {
        // By index, not "next": however often the engine tells it, this failure moves the queue one step.
        manifest->setCurrentIndex(index + 1);
        player_->play();
    }
    refresh();
}

MediaPlayerView::~MediaPlayerView() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

std::string MediaPlayerView::clockText(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const long s = std::lround(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

void MediaPlayerView::setPictureView(std::shared_ptr<UIView> picture, std::shared_ptr<UILabel> subtitle) {
    if (picture_) picture_->removeFromSuperview();
    if (subtitle_) subtitle_->removeFromSuperview();
    picture_ = std::move(picture);
    subtitle_ = std::move(subtitle);
    if (picture_) {
        addSubview(picture_);
        // Behind the video view and the overlay: it shows while the item is sound only.
        picture_->insertSubview_atIndex(artwork_, 0);
    }
    // Over the picture but under the controls, which take the touches.
    if (subtitle_ && picture_) picture_->insertSubview_atIndex(subtitle_, 2);
    setNeedsLayout();
}

std::string MediaPlayerView::keyHelpText(CGFloat width, const UIFontRef& font) {
    NSAttributes attributes;
    attributes.set(NSFontAttributeName, Value(font));
    std::string text, line;
    for (const char* group : kPlayerViewKeyGroups) {
        const std::string longer = line.empty() ? group : line + kPlayerViewKeyGroupGap + group;
        if (line.empty() || NSStringDrawing::sizeWithAttributes(longer, attributes).width <= width) {
            line = longer;
            continue;
        }
        text += line + "\n";
        line = group;
    }
    return text + line;
}

void MediaPlayerView::layoutSubviews() {
    const CGRect b = bounds();
    const double textWidth = std::max(0.0, b.size.width - 2 * kPlayerViewMargin);
    keys_->setText(keyHelpText(textWidth, keys_->font()));
    // The help takes the lines it needs (a group wider than the window still wraps inside itself),
    // and so does the chapter line.
    const auto wrappedHeight = [textWidth](const UILabel& label, double least) {
        return std::max(least, std::ceil(label.sizeThatFits({textWidth, CGFLOAT_MAX}).height));
    };
    const std::pair<UILabel*, double> lines[] = {
        {title_.get(), 26.0}, {chapter_.get(), wrappedHeight(*chapter_, 22.0)}, {status_.get(), 20.0}, {keys_.get(), wrappedHeight(*keys_, 18.0)}};
    double textHeight = 2 * kPlayerViewTextPadding;
    for (const auto& line : lines) textHeight += line.second + kPlayerViewLineGap;
    const CGRect picture{{0, 0}, {b.size.width, std::max(0.0, b.size.height - textHeight)}};
    if (picture_) picture_->setFrame(picture);
    artwork_->setFrame(CGRectInset(CGRectMake(0, 0, picture.size.width, picture.size.height), kPlayerViewMargin * 4, kPlayerViewMargin * 4));
    // The line sits over the lower part of the picture, above the controls' bottom bar.
    if (subtitle_)
        subtitle_->setFrame(CGRectMake(kPlayerViewMargin, std::max(0.0, picture.size.height - 120),
                                       std::max(0.0, b.size.width - 2 * kPlayerViewMargin), 28));
    double y = picture.size.height + kPlayerViewTextPadding;
    for (const auto& [label, height] : lines) {
        label->setFrame({{kPlayerViewMargin, y}, {textWidth, height}});
        y += height + kPlayerViewLineGap;
    }
}

void MediaPlayerView::refresh() {
    auto item = player_->currentItem();
    if (!item) {
        title_->setText("Nothing to play");
        if (!chapter_->text().empty()) {
            chapter_->setText("");
            setNeedsLayout();
        }
        status_->setText("");
        artwork_->setImage(nullptr);
        return;
    }
    title_->setText(item->title().empty() ? item->url()->lastPathComponent() : item->title());
    // The notice about a failure stays with the failed item and the one the queue moved on to, until
    // that one shows a chapter of its own.
    auto chapter = player_->currentChapter();
    const bool noticeApplies = item == noticeItems_.first.lock() || item == noticeItems_.second.lock();
    if (!notice_.empty() && (chapter || !noticeApplies)) notice_.clear();
    const std::string chapterText =
        !notice_.empty() ? notice_
                         : chapter ? "Chapter " + std::to_string(player_->currentChapterIndex() + 1) + ": " + chapter->title() : item->album();
    if (chapterText != chapter_->text()) {
        chapter_->setText(chapterText);
        // It may need another number of lines.
        setNeedsLayout();
    }
    const char* state = player_->isPlaybackRequested() ? (player_->isStalled() ? "loading" : "playing") : "paused";
    char speed[16];
    std::snprintf(speed, sizeof speed, "%.2gx", QVAVPlayer::rateForPlaybackSpeed(player_->playbackSpeed()));
    status_->setText(clockText(player_->currentTime()) + " / " + clockText(player_->duration()) + "   " + state + "   " +
                     speed);
    const bool video = item->isVideo();
    if (video_) video_->setHidden(!video);
    artwork_->setHidden(video);
    if (!video) {
        std::shared_ptr<UIImage> picture;
        item->retrieveArtwork_withSize_atTime([&](std::shared_ptr<UIImage> image) { picture = std::move(image); }, kQVAVPlayerArtworkSize,
                                              player_->currentTime());
        // The file's own cover, else the generic picture: never an empty black square.
        if (!picture && item->asset()->statusOfValueForKey_error("commonMetadata", nullptr) == AVKeyValueStatusLoaded)
            for (auto& metadata : item->asset()->commonMetadata())
                if (metadata->commonKey == AVMetadataCommonKeyArtwork)
                    if (auto* data = metadata->dataValue()) picture = UIImage::imageWithData(*data);
        artwork_->setImage(picture ? picture : MediaPlayerArtwork::generic());
    }
}

std::string MediaPlayerView::chapterListing(QVPlayerItem& item) {
    std::string out = "Chapters of " + (item.title().empty() ? item.url()->absoluteString() : item.title()) + ":\n";
    int n = 0;
    for (auto& c : item.timeChapters()) out += "  " + std::to_string(++n) + ". " + clockText(c->time()) + "  " + c->title() + "\n";
    for (auto& c : item.metadataChapters())
        if (c->metadataType() == QVMediaChapterUrl)
            out += "     link at " + clockText(c->time()) + ": " + c->externalURL()->absoluteString() + "\n";
    if (n == 0) out += "  (none)\n";
    return out;
}

bool MediaPlayerView::handleKey(char key) {
    // A key the user presses is an answer to the notice: it goes.
    notice_.clear();
    switch (key) {
    case 'q':
        if (onQuit) onQuit();
        return true;
    case ' ':
        if (!replayFromStart()) player_->togglePlayPause();
        break;
    case '.':
        player_->setCurrentTime(player_->currentTime() + 10);
        break;
    case ',':
        player_->setCurrentTime(player_->currentTime() - 10);
        break;
    case ']':
        player_->setPlaybackSpeed(QVAVPlayer::incrementPlaybackSpeed(player_->playbackSpeed()));
        break;
    case '[':
        player_->setPlaybackSpeed(QVAVPlayer::decrementPlaybackSpeed(player_->playbackSpeed()));
        break;
    case 'n':
        player_->nextRemote();
        break;
    case 'p':
        if (!replayFromStart()) player_->previousRemote();
        break;
    case 'c':
        if (auto item = player_->currentItem()) {
            std::fputs(chapterListing(*item).c_str(), stdout);
            std::fflush(stdout);
        }
        break;
    default:
        return false;
    }
    refresh();
    return true;
}

bool MediaPlayerView::replayFromStart() {
    // Past the queue's last item nothing is current: play and previous start the queue over.
    auto manifest = player_->manifest();
    if (player_->currentItem() || !manifest || !manifest->isLoaded() || manifest->count() == 0 ||
        manifest->currentIndex() != QVPlayerManifestNotFound)
        return false;
    // Each item played to its end keeps its playhead there: from the start again, or each would end
    // as soon as it began.
    for (size_t i = 0; i < manifest->count(); ++i)
        if (auto each = manifest->objectAtIndex(i)) each->setPlayhead(0);
    manifest->setCurrentIndex(0);
    player_->play();
    return true;
}

void MediaPlayerView::insertText(const std::string& text) {
    for (char c : text) handleKey(c);
}
