#pragma once

#include <memory>
#include <optional>
#include <string>

#include "AsynchronousImageView.h"
#include "QuartzCore/CALayer.h"
#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIView.h"

class RelatedContent;

// One store item related to a movie: its artwork (a poster shape for movies and books, a square for
// the others, an icon shape for apps), title, kind, a pre-order mark and a "View" button that opens
// the item's store page. The artwork shows the kind's placeholder until its image has loaded.
class RelatedContentView : public UIView {
public:
    // Where the text column starts.
    static constexpr CGFloat labelXInset = 74;

    explicit RelatedContentView(CGRect frame);

    const std::shared_ptr<RelatedContent>& content() const { return content_; }
    // Shows the item (nullptr clears the view): texts, button, artwork (loading the item's image
    // while keeping what shows until then); lays out at once.
    void setContent(std::shared_ptr<RelatedContent> content);

    const std::shared_ptr<AsynchronousImageView>& image() const { return image_; }
    const std::shared_ptr<CALayer>& appLayerMask() const { return appLayerMask_; }
    const std::shared_ptr<UILabel>& title() const { return title_; }
    const std::shared_ptr<UILabel>& contentType() const { return contentType_; }
    const std::shared_ptr<UILabel>& preOrderLabel() const { return preOrderLabel_; }
    const std::shared_ptr<UIButton>& viewButton() const { return viewButton_; }

    // The placeholders by kind, each loaded once per process.
    static UIImageRef smallMoviePlaceholder();
    static UIImageRef smallBookPlaceholder();
    static UIImageRef smallAlbumPlaceholder();
    static UIImageRef smallAppPlaceholder();
    static UIImageRef smallTVPlaceholder();
    static UIImageRef smallAudiobookPlaceholder();

    // The artwork's frame for the kind (compared without regard to case) and, with `placeholders`,
    // the kind's placeholder while no image has loaded and the icon mask for apps (none for the other
    // kinds). An unknown kind changes nothing but the content mode.
    void configureImageForContentType_withPlaceholders(const std::string& kind, bool placeholders);
    // The poster frame (YES) or the square frame (NO).
    void updateImageSize(bool poster);
    // Opens the item's store page.
    void viewContent();

    void layoutSubviews() override;

private:
    std::shared_ptr<RelatedContent> content_;
    std::shared_ptr<AsynchronousImageView> image_;
    std::shared_ptr<CALayer> appLayerMask_;
    std::shared_ptr<UILabel> title_, contentType_, preOrderLabel_;
    std::shared_ptr<UIButton> viewButton_;
};
