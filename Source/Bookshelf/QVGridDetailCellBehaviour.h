#pragma once

#include <memory>
#include <string>

#include "Bookshelf/QVGridCollectionViewCell.h"
#include "Bookshelf/QVGridViewCell.h"

// A grid cell with a detail line under its title (which sits under the cell) and an icon over the
// detail line marking the item that is playing. Opening the enlarged state fades the detail line
// out while the cover grows with a faint shadow; closing brings it back once the cover has shrunk.
// Written once for both hosts, like the cell itself.
template <class Base>
class QVGridDetailCellBehaviour : public Base {
public:
    explicit QVGridDetailCellBehaviour(CGRect frame) : Base(frame) {}

    const std::shared_ptr<UILabel>& detailText();
    void setDetailText(const std::string& text);
    const std::shared_ptr<UIImageView>& currentlyPlayingIcon() const { return currentlyPlayingIcon_; }
    bool isCurrentlyPlaying() const { return currentlyPlayingIcon_ != nullptr; }
    void setIsCurrentlyPlaying(bool playing);
    // The playing item's icon, plain and on a selected cell.
    static UIImageRef nowPlayingListItemIcon();
    static UIImageRef nowPlayingListItemIconSelected();

    CGRect titleRectForBounds(CGRect b) const override;
    CGRect detailRectForBounds(CGRect b) const;
    void setEnlargedSelectedState(bool open) override;
    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    std::shared_ptr<UILabel> detailText_;
    std::shared_ptr<UIImageView> currentlyPlayingIcon_;
};

class QVGridViewCellDetail : public QVGridDetailCellBehaviour<QVGridViewCell> {
public:
    QVGridViewCellDetail() : QVGridViewCellDetail(CGRectZero) {}
    explicit QVGridViewCellDetail(CGRect frame);
};

// A reused detail cell forgets its delegate: its owner sets it again each time it configures it.
class QVGridCollectionViewDetailCell : public QVGridDetailCellBehaviour<QVGridCollectionViewCell> {
public:
    QVGridCollectionViewDetailCell() : QVGridCollectionViewDetailCell(CGRectZero) {}
    explicit QVGridCollectionViewDetailCell(CGRect frame);
    void prepareForReuse() override;
};
