#pragma once

#include <memory>
#include <string>

#include "ImageSwooshCell.h"
#include "UIKit/UILabel.h"

class Trailer;

// One trailer of a trailer strip: its still (the artwork), then under it the title in up to two
// lines, the posting date and the run time.
class TrailerSwooshCell : public ImageSwooshCell {
public:
    explicit TrailerSwooshCell(CGRect frame);

    // The still's size: 142 x 80, or 163.3 x 92 on a big tablet.
    static CGSize thumbnailSize();
    // Where the title starts: 85, or 97 on a big tablet.
    static CGFloat titleTop();

    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<UILabel>& releaseDateLabel() const { return releaseDateLabel_; }
    const std::shared_ptr<UILabel>& runtimeLabel() const { return runtimeLabel_; }

    // Fills the labels and stacks the date and run time under the title's height.
    void setTrailer(const std::shared_ptr<Trailer>& trailer);

    // The height of the title in system font 12 within the still's width and two lines (44 points),
    // rounded up; 0 without a title.
    static CGFloat heightForTitle(const std::string& title);
    // The whole cell: the still's band, the title and 28 points for the date and run time.
    static CGFloat heightForTrailer(const Trailer& trailer);

    // The labels span the cell's width (cells are made before the collection view sizes them).
    void layoutSubviews() override;

private:
    std::shared_ptr<UILabel> titleLabel_, releaseDateLabel_, runtimeLabel_;
};
