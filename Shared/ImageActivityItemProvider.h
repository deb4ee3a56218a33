#pragma once

#include "MovieActivityItemSource.h"

// The poster of a share, for every activity but mail (its body shows the poster) and AirDrop (which
// takes the poster as the link's thumbnail). Made on the main thread, it starts the poster's download
// when the image store does not have it; asked on the sheet's worker, it waits for it a while.
class ImageActivityItemProvider : public MovieActivityItemSource {
public:
    explicit ImageActivityItemProvider(std::shared_ptr<Movie> movie);
    // An empty image: the sheet offers the image activities.
    Value activityViewControllerPlaceholderItem(UIActivityViewController& controller) override;
    Value activityViewController_itemForActivityType(UIActivityViewController& controller,
                                                     const UIActivityType& type) override;
};
