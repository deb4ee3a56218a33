#pragma once

#include "MovieActivityItemSource.h"

// AirDrop sends the movie's web link, with the poster as its thumbnail.
class AirDropActivityItemSource : public MovieActivityItemSource {
public:
    using MovieActivityItemSource::MovieActivityItemSource;
    // The link (a URL).
    Value activityViewControllerPlaceholderItem(UIActivityViewController& controller) override;
    Value activityViewController_itemForActivityType(UIActivityViewController& controller,
                                                     const UIActivityType& type) override;
    // The share image for AirDrop (waiting for it off the main thread); the size is not used.
    std::shared_ptr<UIImage> activityViewController_thumbnailImageForActivityType_suggestedSize(
        UIActivityViewController& controller, const UIActivityType& type, CGSize size) override;
};
