#pragma once

#include <memory>
#include <string>

#include "ObjC/Methods.h"
#include "UIKit/UICollectionView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIView.h"

// A titled, horizontally scrolling row of items: a title label above a one-line collection view.
// The base of every strip; a subclass supplies its collection view (with layout, data source and
// delegate) through createCollectionView.
//
// Make strips with BaseSwooshView::create<T>(frame, title, ...): it constructs the strip and then
// sends it initCommon, where the title label and the collection view are made; subclasses extend
// initCommon (calling their superclass first), since the collection view needs the finished object
// as its data source. Main thread only.
class BaseSwooshView : public UIView {
public:
    // Where the collection view starts below the strip's top, and the title label's height.
    static constexpr CGFloat kCollectionViewTop = 27;
    static constexpr CGFloat kTitleHeight = 22;
    static constexpr CGFloat kTitleLeft = 15;

    template <class T = BaseSwooshView, class... Args>
    static std::shared_ptr<T> create(Args&&... args) {
        auto view = std::make_shared<T>(std::forward<Args>(args)...);
        static_cast<BaseSwooshView&>(*view).initCommon();
        objc::runLifecycleHook(*view, "initWithFrame:andTitle:");  // behaviour added at run time
        return view;
    }

    BaseSwooshView(CGRect frame, std::string title);

    // The title label: system font 18, the strip title colour, sized to its text.
    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    void setTitleLabel(std::shared_ptr<UILabel> label) { titleLabel_ = std::move(label); }
    const UICollectionViewRef& collectionView() const { return collectionView_; }
    void setCollectionView(UICollectionViewRef view) { collectionView_ = std::move(view); }

    // Stored in the title label.
    UIColorRef titleLabelTextColor() const;
    void setTitleLabelTextColor(UIColorRef color);

    // Places the title at (15, 0) with its own width and a height of 22, and the collection view below
    // y = 27 across the strip. Subclasses call it from their own.
    virtual void updateLayout();
    void setFrame(CGRect frame) override;

protected:
    // Builds the title label and the collection view (from createCollectionView, with the strip's
    // content inset) and lays them out.
    virtual void initCommon();
    // The strip's collection view; nullptr in the base.
    virtual UICollectionViewRef createCollectionView() { return nullptr; }

private:
    std::string initialTitle_;
    std::shared_ptr<UILabel> titleLabel_;
    UICollectionViewRef collectionView_;
};
using BaseSwooshViewRef = std::shared_ptr<BaseSwooshView>;
