#pragma once

#include "MovieActivityItemSource.h"

// The words of a share: the HTML mail body for mail (and the same mail as plain text where only
// text is handed over: a mailto: link), nothing for copying (the link is copied instead), the
// movie's short share text for every other activity.
class TextActivityItemProvider : public MovieActivityItemSource {
public:
    using MovieActivityItemSource::MovieActivityItemSource;
    // An empty string: the sheet offers the text activities.
    Value activityViewControllerPlaceholderItem(UIActivityViewController& controller) override;
    Value activityViewController_itemForActivityType(UIActivityViewController& controller,
                                                     const UIActivityType& type) override;
    std::optional<std::string> activityViewController_plainTextItemForActivityType(UIActivityViewController& controller,
                                                                                  const UIActivityType& type) override;
};
