#pragma once

#include <memory>

class UIPopoverController;

// A screen that may show a share popover (the tablet movie page): clearing a navigation stack closes it.
class SharePopoverOwner {
public:
    virtual ~SharePopoverOwner() = default;
    // The share popover, or nullptr when none is shown.
    virtual std::shared_ptr<UIPopoverController> sharePopover() const = 0;
};
