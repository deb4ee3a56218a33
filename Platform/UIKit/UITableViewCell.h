#pragma once

#include <memory>
#include <string>

#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIView.h"

enum UITableViewCellStyle {
    UITableViewCellStyleDefault,  // image, then one text label
    UITableViewCellStyleValue1,   // text left, detail right-aligned on the right
    UITableViewCellStyleValue2,   // a narrow right-aligned text column, then the detail
    UITableViewCellStyleSubtitle, // text above the detail
};

enum UITableViewCellSelectionStyle {
    UITableViewCellSelectionStyleNone,
    UITableViewCellSelectionStyleBlue,
    UITableViewCellSelectionStyleGray,
    UITableViewCellSelectionStyleDefault,
};

enum UITableViewCellAccessoryType {
    UITableViewCellAccessoryNone,
    UITableViewCellAccessoryDisclosureIndicator,
    UITableViewCellAccessoryDetailDisclosureButton,
    UITableViewCellAccessoryCheckmark,
    UITableViewCellAccessoryDetailButton,
};

enum UITableViewCellEditingStyle {
    UITableViewCellEditingStyleNone,
    UITableViewCellEditingStyleDelete,
    UITableViewCellEditingStyleInsert,
};

enum UITableViewCellSeparatorStyle {
    UITableViewCellSeparatorStyleNone,
    UITableViewCellSeparatorStyleSingleLine,
    UITableViewCellSeparatorStyleSingleLineEtched,
};

class UITableView;
class UITableViewCellLayoutManager;

// A row of a table: a content view holding the standard labels and image view of its style, an
// accessory on the right (a drawn type or a view of one's own), background and selected background
// views, and the separator line the table configures. The labels and image view are made on first
// use. Subclasses put their own views into contentView().
class UITableViewCell : public UIView {
public:
    UITableViewCell() : UITableViewCell(UITableViewCellStyleDefault, "") {}
    UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);
    ~UITableViewCell() override;

    UITableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // Called when the table hands the cell out again from its reuse queue: resets the selection,
    // highlight and editing state and the alpha. Subclasses call it first.
    virtual void prepareForReuse();

    const std::shared_ptr<UIView>& contentView() const { return contentView_; }
    const std::shared_ptr<UILabel>& textLabel();
    // None in the default style.
    std::shared_ptr<UILabel> detailTextLabel();
    // None in the value-2 style.
    std::shared_ptr<UIImageView> imageView();

    const UIViewRef& backgroundView() const { return backgroundView_; }
    void setBackgroundView(UIViewRef view);
    const UIViewRef& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(UIViewRef view);
    UITableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(UITableViewCellSelectionStyle s);

    UITableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(UITableViewCellAccessoryType type);
    // Shown instead of the accessory type when set.
    const UIViewRef& accessoryView() const { return accessoryView_; }
    void setAccessoryView(UIViewRef view);
    UITableViewCellAccessoryType editingAccessoryType() const { return editingAccessoryType_; }
    void setEditingAccessoryType(UITableViewCellAccessoryType type);
    const UIViewRef& editingAccessoryView() const { return editingAccessoryView_; }
    void setEditingAccessoryView(UIViewRef view);
    // The view now showing the accessory (own view or the drawn type), or nullptr.
    UIView* currentAccessoryView() const { return shownAccessory_.get(); }

    bool isSelected() const { return selected_; }
    void setSelected(bool selected) { setSelected_animated(selected, false); }
    virtual void setSelected_animated(bool selected, bool animated);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { setHighlighted_animated(highlighted, false); }
    virtual void setHighlighted_animated(bool highlighted, bool animated);
    bool isEditing() const { return editing_; }
    void setEditing(bool editing) { setEditing_animated(editing, false); }
    virtual void setEditing_animated(bool editing, bool animated);
    UITableViewCellEditingStyle editingStyle() const { return editingStyle_; }
    // Kept for callers; the reorder control shows while editing when the table's data source lets
    // the row move.
    bool showsReorderControl() const { return showsReorderControl_; }
    void setShowsReorderControl(bool s) { showsReorderControl_ = s; }
    // The reorder control on the right while it shows, else nullptr.
    UIView* reorderControl() const { return reorderControl_.get(); }
    bool shouldIndentWhileEditing() const { return shouldIndentWhileEditing_; }
    void setShouldIndentWhileEditing(bool s) { shouldIndentWhileEditing_ = s; }
    // Showing the delete button of a row whose editing control was tapped.
    bool showingDeleteConfirmation() const { return deleteButton_ != nullptr; }

    // The separator under the cell, inset from the left and right (the table's inset unless set).
    UIEdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(UIEdgeInsets inset);
    UIView* separatorView() const { return separator_.get(); }

    // Places the editing control and the content view when set (see UITableViewCellLayoutManager);
    // nullptr: the standard placement.
    const std::shared_ptr<UITableViewCellLayoutManager>& layoutManager() const { return layoutManager_; }
    void setLayoutManager(std::shared_ptr<UITableViewCellLayoutManager> manager);
    // The room the editing control takes at the left edge while editing.
    static constexpr CGFloat kEditingControlSlotWidth = 38;
    // Where the content view goes in the standard placement for that editing state (the
    // accessory, reorder control and delete button keep their room on the right).
    CGRect standardContentRectForEditing(bool editing) const;
    const UIViewRef& editingControl() const { return editingControl_; }

    void layoutSubviews() override;
    std::string accessibilityLabel() const override;
    UIAccessibilityTraits accessibilityTraits() const override;
    // The text and detail labels joined, nullopt when both are empty.
    std::optional<std::string> _accessibilityRetrieveTableViewCellText() const override;
    bool _accessibilityServesAsContainingParentForOrdering() const override;

private:
    friend class UITableView;
    void updateSelectionLook();
    void updateAccessory();
    void updateEditingControl();
    void updateReorderControl();
    void setMovableFromTable(bool movable) {
        if (movable == movable_) return;
        movable_ = movable;
        updateReorderControl();
    }
    void showDeleteConfirmation(bool show);
    // Set by the table.
    void applySeparator(UITableViewCellSeparatorStyle style, const UIColorRef& color, UIEdgeInsets tableInset,
                        CGFloat scale, bool hidden);
    void setEditingStyleFromTable(UITableViewCellEditingStyle style) { editingStyle_ = style; }

    UITableViewCellStyle style_;
    std::string reuseIdentifier_;
    UIViewRef contentView_;
    std::shared_ptr<UILabel> textLabel_, detailTextLabel_;
    std::shared_ptr<UIImageView> imageView_;
    UIViewRef backgroundView_, selectedBackgroundView_, defaultSelectedBackground_;
    UIViewRef accessoryView_, editingAccessoryView_, shownAccessory_, drawnAccessory_;
    UIViewRef separator_;
    UIViewRef editingControl_;
    std::shared_ptr<UITableViewCellLayoutManager> layoutManager_;
    CGFloat rightReserved_ = 0;
    UIViewRef reorderControl_;
    UIViewRef deleteButton_;
    UITableView* table_ = nullptr; // the table showing the cell, while it does
    UITableViewCellSelectionStyle selectionStyle_ = UITableViewCellSelectionStyleDefault;
    UITableViewCellAccessoryType accessoryType_ = UITableViewCellAccessoryNone;
    UITableViewCellAccessoryType editingAccessoryType_ = UITableViewCellAccessoryNone;
    UITableViewCellAccessoryType drawnType_ = UITableViewCellAccessoryNone;
    UITableViewCellEditingStyle editingStyle_ = UITableViewCellEditingStyleNone;
    UIEdgeInsets separatorInset_{};
    bool separatorInsetSet_ = false;
    bool selected_ = false, highlighted_ = false, editing_ = false;
    bool showsReorderControl_ = false, shouldIndentWhileEditing_ = true, movable_ = false;
};
using UITableViewCellRef = std::shared_ptr<UITableViewCell>;

// A section header or footer of a table that can be reused: a content view and a text label.
class UITableViewHeaderFooterView : public UIView {
public:
    UITableViewHeaderFooterView() : UITableViewHeaderFooterView(std::string()) {}
    explicit UITableViewHeaderFooterView(std::string reuseIdentifier);

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    virtual void prepareForReuse() {}
    const UIViewRef& contentView() const { return contentView_; }
    const std::shared_ptr<UILabel>& textLabel();
    const UIViewRef& backgroundView() const { return backgroundView_; }
    void setBackgroundView(UIViewRef view);

    void layoutSubviews() override;

private:
    std::string reuseIdentifier_;
    UIViewRef contentView_, backgroundView_;
    std::shared_ptr<UILabel> textLabel_;
};
using UITableViewHeaderFooterViewRef = std::shared_ptr<UITableViewHeaderFooterView>;
