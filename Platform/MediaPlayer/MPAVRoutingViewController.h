#pragma once

#include <memory>

#include "MediaPlayer/MPAudioDeviceController.h"
#include "UIKit/UITableView.h"
#include "UIKit/UIViewController.h"

class MPAVRoutingViewController;

class MPAVRoutingViewControllerDelegate {
public:
    virtual ~MPAVRoutingViewControllerDelegate() = default;
    virtual void routingViewController_didPickRoute(MPAVRoutingViewController&, const MPAudioRoute&) {}
    // The list changed (routes came or went): its preferred size may have changed.
    virtual void routingViewControllerDidUpdateContents(MPAVRoutingViewController&) {}
    // The list gave way to a wireless receiver's debug screen (there are no such receivers here).
    virtual void routingViewControllerDidShowAirPlayDebugScreen(MPAVRoutingViewController&) {}
};

// The list of routes sound can take, the picked one checked; choosing a row picks that route and
// tells the delegate. It follows the routes as they come and go. Its preferred content size is the
// height of its rows.
class MPAVRoutingViewController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    static constexpr CGFloat kRowHeight = 44;
    static constexpr CGFloat kWidth = 320;

    explicit MPAVRoutingViewController(int style = 0, std::shared_ptr<MPAudioDeviceController> routes = nullptr);
    ~MPAVRoutingViewController() override;

    int style() const { return style_; }
    const std::shared_ptr<MPAudioDeviceController>& audioDeviceController() const { return routes_; }
    std::shared_ptr<MPAVRoutingViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<MPAVRoutingViewControllerDelegate>& d) { delegate_ = d; }
    int64_t mediaItemType() const { return mediaItemType_; }
    void setMediaItemType(int64_t type) { mediaItemType_ = type; }
    bool allowMirroring() const { return allowMirroring_; }
    void setAllowMirroring(bool allow) { allowMirroring_ = allow; }
    const UIColorRef& cellBackgroundColor() const { return cellBackground_; }
    void setCellBackgroundColor(UIColorRef color) { cellBackground_ = std::move(color); }
    const UITableViewRef& tableView() const { return table_; }

    // Picks the route of a row, as a tap on it does.
    void pickRouteAtIndex(size_t index);

    void loadView() override;
    int64_t tableView_numberOfRowsInSection(UITableView*, int64_t) override;
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;
    void tableView_didSelectRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;

private:
    void routesChanged();
    void updatePreferredSize();

    int style_;
    std::shared_ptr<MPAudioDeviceController> routes_;
    std::vector<MPAudioRoute> shown_;
    std::weak_ptr<MPAVRoutingViewControllerDelegate> delegate_;
    int64_t mediaItemType_ = 0;
    bool allowMirroring_ = false;
    UIColorRef cellBackground_;
    UITableViewRef table_;
};
