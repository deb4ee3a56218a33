#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Foundation/NSObject.h"
#include "Themes/QVThemeSlot.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIImage.h"

class ObjCClass;
class UIBarButtonItem;
class UIButton;
class UISegmentedControl;
class UISlider;
class UISwitch;
class UITableView;
class UITableViewCell;
class UIToolbar;
class QVPopoverView;
class QVRadialProgressButton;
class QVTopBar;
class QVToolbar;

// The control state under which a button keeps its compact-bar look: every application-reserved
// state bit. Combine it with a state: QVControlStateMiniBar | UIControlStateHighlighted.
inline constexpr UIControlState QVControlStateMiniBar = 0x00FF0000;

// The object properties of a theme, as X(type, name, Setter): colours, fonts and images.
#define QV_THEME_COLOR_PROPERTIES(X)                                                          \
    X(UIColor, headerTextColor, HeaderTextColor)                                              \
    X(UIColor, headerTextColorDimmed, HeaderTextColorDimmed)                                  \
    X(UIColor, contentBackgroundColor, ContentBackgroundColor)                                \
    X(UIColor, contentTextColor, ContentTextColor)                                            \
    X(UIColor, pageCurlBackPageColor, PageCurlBackPageColor)                                  \
    X(UIColor, buttonTitleColor, ButtonTitleColor)                                            \
    X(UIColor, buttonTitleColorDisabled, ButtonTitleColorDisabled)                            \
    X(UIColor, buttonTitleShadowColor, ButtonTitleShadowColor)                                \
    X(UIColor, toolbarButtonTitleColor, ToolbarButtonTitleColor)                              \
    X(UIColor, toolbarButtonTitleColorDisabled, ToolbarButtonTitleColorDisabled)              \
    X(UIColor, toolbarButtonTitleShadowColor, ToolbarButtonTitleShadowColor)                  \
    X(UIColor, toolbarDeleteButtonTitleColor, ToolbarDeleteButtonTitleColor)                  \
    X(UIColor, toolbarDeleteButtonTitleColorDisabled, ToolbarDeleteButtonTitleColorDisabled)  \
    X(UIColor, toolbarDeleteButtonTitleShadowColor, ToolbarDeleteButtonTitleShadowColor)      \
    X(UIColor, dictionaryBackgroundColor, DictionaryBackgroundColor)                          \
    X(UIColor, dictionaryForegroundColor, DictionaryForegroundColor)                          \
    X(UIColor, footnoteBackgroundColor, FootnoteBackgroundColor)                              \
    X(UIColor, footnoteForegroundColor, FootnoteForegroundColor)                              \
    X(UIColor, segmentedControlTextColor, SegmentedControlTextColor)                          \
    X(UIColor, segmentedControlTextShadowColor, SegmentedControlTextShadowColor)              \
    X(UIColor, switchOnTintColor, SwitchOnTintColor)                                          \
    X(UIColor, tableViewCellSelectedColor, TableViewCellSelectedColor)                        \
    X(UIFont, buttonTitleFont, ButtonTitleFont)                                               \
    X(UIFont, toolbarButtonTitleFont, ToolbarButtonTitleFont)                                 \
    X(UIFont, toolbarDeleteButtonTitleFont, ToolbarDeleteButtonTitleFont)                     \
    X(UIFont, segmentedControlFont, SegmentedControlFont)

#define QV_THEME_IMAGE_PROPERTIES(X)                                                          \
    X(UIImage, buttonBackground, ButtonBackground)                                            \
    X(UIImage, buttonBackgroundPressed, ButtonBackgroundPressed)                              \
    X(UIImage, buttonBackgroundDisabled, ButtonBackgroundDisabled)                            \
    X(UIImage, toolbarBackground, ToolbarBackground)                                          \
    X(UIImage, toolbarBackgroundBottom, ToolbarBackgroundBottom)                              \
    X(UIImage, toolbarButtonBackground, ToolbarButtonBackground)                              \
    X(UIImage, toolbarButtonBackgroundPressed, ToolbarButtonBackgroundPressed)                \
    X(UIImage, toolbarButtonBackgroundDisabled, ToolbarButtonBackgroundDisabled)              \
    X(UIImage, toolbarDeleteButtonBackground, ToolbarDeleteButtonBackground)                  \
    X(UIImage, toolbarDeleteButtonBackgroundMini, ToolbarDeleteButtonBackgroundMini)          \
    X(UIImage, toolbarDeleteButtonBackgroundPressed, ToolbarDeleteButtonBackgroundPressed)    \
    X(UIImage, toolbarDeleteButtonBackgroundPressedMini, ToolbarDeleteButtonBackgroundPressedMini) \
    X(UIImage, toolbarDeleteButtonBackgroundDisabled, ToolbarDeleteButtonBackgroundDisabled)  \
    X(UIImage, toolbarDeleteButtonBackgroundDisabledMini, ToolbarDeleteButtonBackgroundDisabledMini) \
    X(UIImage, segmentedControlBackground, SegmentedControlBackground)                        \
    X(UIImage, segmentedControlBackgroundMini, SegmentedControlBackgroundMini)                \
    X(UIImage, segmentedControlBackgroundPressed, SegmentedControlBackgroundPressed)          \
    X(UIImage, segmentedControlBackgroundPressedMini, SegmentedControlBackgroundPressedMini)  \
    X(UIImage, segmentedControlDivider, SegmentedControlDivider)                              \
    X(UIImage, segmentedControlDividerMini, SegmentedControlDividerMini)                      \
    X(UIImage, segmentedControlDividerLeftPressed, SegmentedControlDividerLeftPressed)        \
    X(UIImage, segmentedControlDividerLeftPressedMini, SegmentedControlDividerLeftPressedMini) \
    X(UIImage, segmentedControlDividerRightPressed, SegmentedControlDividerRightPressed)      \
    X(UIImage, segmentedControlDividerRightPressedMini, SegmentedControlDividerRightPressedMini)

// The five compact-bar images whose setters ignore their argument on a tablet.
#define QV_THEME_MINI_IMAGE_PROPERTIES(X)                                                     \
    X(UIImage, toolbarBackgroundMini, ToolbarBackgroundMini)                                  \
    X(UIImage, toolbarBackgroundBottomMini, ToolbarBackgroundBottomMini)                      \
    X(UIImage, toolbarButtonBackgroundMini, ToolbarButtonBackgroundMini)                      \
    X(UIImage, toolbarButtonBackgroundPressedMini, ToolbarButtonBackgroundPressedMini)        \
    X(UIImage, toolbarButtonBackgroundDisabledMini, ToolbarButtonBackgroundDisabledMini)

// Text properties, as X(name, Setter, copied): font names, style-sheet colours, the popover template.
#define QV_THEME_STRING_PROPERTIES(X)                                                         \
    X(headerTextFontName, HeaderTextFontName, true)                                           \
    X(jumpTextFontName, JumpTextFontName, true)                                               \
    X(popoverTemplateName, PopoverTemplateName, false)                                        \
    X(dictionaryBackgroundCSSColor, DictionaryBackgroundCSSColor, true)                       \
    X(dictionaryForegroundCSSColor, DictionaryForegroundCSSColor, true)                       \
    X(dictionaryPronunciationCSSColor, DictionaryPronunciationCSSColor, true)                 \
    X(footnoteBackgroundCSSColor, FootnoteBackgroundCSSColor, true)                           \
    X(footnoteForegroundCSSColor, FootnoteForegroundCSSColor, true)

// The style object of the framework's screens: colours, fonts, images, offsets and alphas, and the
// stylize operations that apply them to controls. Screens are handed a theme; clients subclass it and
// fill the properties in their constructor, or lazily: a property registered with its attributes and
// backing variable (see QVTheme.cpp) can be filled on first read by a handler installed with
// installLazyAccessorForProperty_withHandler, per class. Read `buttonTitleFont` of a fresh theme and
// the handler installed for QVTheme itself answers the bold system font of size 15.
//
// Object properties are none (nullptr, or "" for text) until set. The getter of a property with a
// lazy accessor fills it once: threads racing to read it all get the first value stored (a handler
// may run twice). Setting a property to none makes the next read fill it again.
class QVTheme : public NSObject {
public:
    QVTheme();

    // A handler makes the value of a lazily filled property: an object, or a string for text.
    using LazyHandler = std::function<Value(const QVTheme&)>;
    // Installs, on `cls` (QVTheme or a registered subclass), a getter that fills the property named
    // `name` from `handler` when it is empty. Raises NSInternalInconsistencyException, through the
    // assertion handler, when the property cannot take one: "Invalid parameter not satisfying:
    // prop != NULL" (no such property), "... props != NULL" (no declared attributes), "Can't create
    // lazy accessor for readonly property -name", "... for weak property -name", "... for non-object
    // property -name", "Lazy accessor for -name requires a backing ivar", "Backing ivar _x for lazy
    // accessor -name does not exist".
    static void installLazyAccessorForProperty_withHandler(const ObjCClass* cls, std::string_view name,
                                                           LazyHandler handler);

    // The class's name; two instances of one theme class are the same theme.
    static std::string identifier(const ObjCClass* cls);
    std::string identifier() const;
    bool isTheme(const QVTheme* other) const;

#define QV_THEME_DECLARE_OBJECT(Type, name, Setter)                                           \
    std::shared_ptr<Type> name() const { return themeValue(#name, name##_).asObject<Type>(); } \
    void set##Setter(std::shared_ptr<Type> value) { name##_.store(Value(std::move(value))); }
#define QV_THEME_DECLARE_MINI(Type, name, Setter)                                             \
    std::shared_ptr<Type> name() const { return themeValue(#name, name##_).asObject<Type>(); } \
    void set##Setter(std::shared_ptr<Type> value) { storeMini(name##_, std::move(value)); }
#define QV_THEME_DECLARE_STRING(name, Setter, copied)                                         \
    std::string name() const { return themeValue(#name, name##_).stringValue(); }             \
    void set##Setter(const std::string& value) { name##_.store(value.empty() ? Value() : Value(value)); }
    QV_THEME_COLOR_PROPERTIES(QV_THEME_DECLARE_OBJECT)
    QV_THEME_IMAGE_PROPERTIES(QV_THEME_DECLARE_OBJECT)
    QV_THEME_MINI_IMAGE_PROPERTIES(QV_THEME_DECLARE_MINI)
    QV_THEME_STRING_PROPERTIES(QV_THEME_DECLARE_STRING)
#undef QV_THEME_DECLARE_OBJECT
#undef QV_THEME_DECLARE_MINI
#undef QV_THEME_DECLARE_STRING

    CGSize buttonTitleShadowOffset() const { return buttonTitleShadowOffset_; }
    void setButtonTitleShadowOffset(CGSize s) { buttonTitleShadowOffset_ = s; }
    CGSize toolbarButtonTitleShadowOffset() const { return toolbarButtonTitleShadowOffset_; }
    void setToolbarButtonTitleShadowOffset(CGSize s) { toolbarButtonTitleShadowOffset_ = s; }
    CGSize toolbarDeleteButtonTitleShadowOffset() const { return toolbarDeleteButtonTitleShadowOffset_; }
    void setToolbarDeleteButtonTitleShadowOffset(CGSize s) { toolbarDeleteButtonTitleShadowOffset_ = s; }
    CGSize segmentedControlTextShadowOffset() const { return segmentedControlTextShadowOffset_; }
    void setSegmentedControlTextShadowOffset(CGSize s) { segmentedControlTextShadowOffset_ = s; }
    // 0 is read as fully opaque by the stylize operations.
    float switchAlpha() const { return switchAlpha_; }
    void setSwitchAlpha(float a) { switchAlpha_ = a; }
    float sliderAlpha() const { return sliderAlpha_; }
    void setSliderAlpha(float a) { sliderAlpha_ = a; }
    int32_t textHighlightType() const { return textHighlightType_; }
    void setTextHighlightType(int32_t t) { textHighlightType_ = t; }

    // --- Stylize operations (virtual: a subclass may style differently) ---
    virtual void stylizeButton(UIButton* button) const;
    // Any bar of the framework's bar protocol, or a plain toolbar.
    virtual void stylizeToolbar(QVTopBar* bar) const;
    virtual void stylizeToolbar(UIToolbar* toolbar) const;
    // The framework's toolbar is both: styled through its bar protocol.
    void stylizeToolbar(QVToolbar* toolbar) const;
    virtual void stylizeToolbarButton(UIButton* button) const;
    virtual void stylizeDeleteToolbarButton(UIButton* button) const;
    virtual void stylizeBarButtonItem(UIBarButtonItem* item) const;
    virtual void stylizeBarButtonItemDelete(UIBarButtonItem* item) const;
    virtual void stylizeBarButtonItemRed(UIBarButtonItem* item) const;
    virtual void stylizeBarButtonItemBlue(UIBarButtonItem* item) const;
    virtual void stylizePopover(QVPopoverView* popover) const;
    virtual void stylizeSegmentedControl(UISegmentedControl* control) const;
    virtual void stylizeSwitch(UISwitch* control) const;
    virtual void stylizeSlider(UISlider* slider) const;
    virtual void stylizeTableViewCell(UITableViewCell* cell) const;
    virtual void stylizeRadialProgressButton(QVRadialProgressButton* button) const;
    // Hooks for subclasses; nothing here.
    virtual void stylizeTableView(UITableView*) const {}
    virtual void stylizeToolbarButtonEditing(UIButton*) const {}

protected:
    // The value of an object property: through the lazy getter installed for `selector` when there
    // is one, else the slot as it is. Subclasses' own object properties read through it too.
    Value themeValue(std::string_view selector, const QVThemeSlot& slot) const;

private:
    static void storeMini(QVThemeSlot& slot, std::shared_ptr<UIImage> image);
    template <class Style>
    void stylizeToolbarButtonWith(UIButton* button, const Style& style) const;
    template <class Style>
    void stylizeBarButtonItemWith(UIBarButtonItem* item, const Style& style) const;
    void stylizeBarButtonItemNamed(UIBarButtonItem* item, const char* base) const;
    friend struct QVThemeRegistration;

#define QV_THEME_SLOT(Type, name, Setter) QVThemeSlot name##_;
#define QV_THEME_STRING_SLOT(name, Setter, copied) QVThemeSlot name##_;
    QV_THEME_COLOR_PROPERTIES(QV_THEME_SLOT)
    QV_THEME_IMAGE_PROPERTIES(QV_THEME_SLOT)
    QV_THEME_MINI_IMAGE_PROPERTIES(QV_THEME_SLOT)
    QV_THEME_STRING_PROPERTIES(QV_THEME_STRING_SLOT)
#undef QV_THEME_SLOT
#undef QV_THEME_STRING_SLOT

    CGSize buttonTitleShadowOffset_{0, 0};
    CGSize toolbarButtonTitleShadowOffset_{0, 0};
    CGSize toolbarDeleteButtonTitleShadowOffset_{0, 0};
    CGSize segmentedControlTextShadowOffset_{0, 0};
    float switchAlpha_ = 0, sliderAlpha_ = 0;
    int32_t textHighlightType_ = 0;
};
using QVThemeRef = std::shared_ptr<QVTheme>;
