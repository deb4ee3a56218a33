#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "PJActivityIndicatorView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UITableViewController.h"

class NoShowtimesView;
class Theater;

// Hears which theater the user chose in a theater list.
class InTheatersTheaterListViewControllerDelegate {
public:
    virtual ~InTheatersTheaterListViewControllerDelegate() = default;
    virtual void theaterSelected(const std::shared_ptr<Theater>& theater) = 0;
    virtual void theaterFocused(const std::shared_ptr<Theater>&) {}
    virtual void theatersDidChange() {}
};

// The plain theater list: a row per theater from row 0, a spinner until a list arrives, and a
// pending theater that is announced again when the next list arrives. Main thread only.
class InTheatersBaseTheaterListViewController : public UITableViewController {
public:
    using Theaters = std::vector<std::shared_ptr<Theater>>;

    InTheatersBaseTheaterListViewController();

    const std::optional<Theaters>& theaters() const { return theaters_; }
    // nil: no answer (yet), or a failed fetch.
    virtual void setTheaters(std::optional<Theaters> theaters);
    bool hasTheaters() const { return theaters_ && !theaters_->empty(); }
    const std::shared_ptr<Theater>& shouldSelectTheater() const { return shouldSelectTheater_; }
    void setShouldSelectTheater(std::shared_ptr<Theater> theater) { shouldSelectTheater_ = std::move(theater); }
    std::shared_ptr<InTheatersTheaterListViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<InTheatersTheaterListViewControllerDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<PJActivityIndicatorView>& loadingIndicator() const { return loadingIndicator_; }

    // A failed fetch: the spinner stops and the list says the showtimes could not be loaded
    // (false takes the message away).
    void showLoadFailure(bool failed, std::function<void()> retry = {});
    const std::shared_ptr<UILabel>& failureLabel() const { return failureLabel_; }
    // Under the header while an answer holds no theater: "No showtimes found near <place> on this
    // day." (nullptr otherwise).
    const std::shared_ptr<NoShowtimesView>& noShowtimesView() const { return noShowtimes_; }
    static constexpr CGFloat kNoShowtimesHeight = 60;

    virtual std::shared_ptr<Theater> theaterAtIndexPath(const std::optional<NSIndexPath>& path) const;
    std::optional<NSIndexPath> indexPathForTheater(const Theater& theater) const;

    void viewDidLoad() override;
    int64_t tableView_numberOfRowsInSection(UITableView*, int64_t) override;
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;
    CGFloat tableView_heightForRowAtIndexPath(UITableView*, const NSIndexPath& indexPath) override;
    void tableView_didSelectRowAtIndexPath(UITableView*, const NSIndexPath& indexPath) override;

protected:
    std::optional<Theaters> theaters_;
    std::shared_ptr<Theater> shouldSelectTheater_;
    std::weak_ptr<InTheatersTheaterListViewControllerDelegate> delegate_;
    std::shared_ptr<PJActivityIndicatorView> loadingIndicator_;
    std::shared_ptr<UILabel> failureLabel_;
    std::shared_ptr<NoShowtimesView> noShowtimes_;

private:
    void updateNoShowtimes();
};
