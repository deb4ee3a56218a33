/*
 * Registers QVTheme with the runtime, fills its properties on demand, and copies their values onto
 * UIKit controls. A property read goes through themeValue, which prefers a getter installed at run
 * time for the object's class and otherwise loads the property's slot. Such getters come from
 * installLazyAccessorForProperty_withHandler, which relies on the attributes and backing variables
 * recorded at registration, so registration has to come first. The constructor installs the one
 * built-in lazy getter before it sets defaults. The stylize methods only read the theme, do
 * nothing for a null control, and for the toolbar button families share templates fed by a struct
 * of property values.
 */
#include "Themes/QVTheme.h"

#include <cfloat>
#include <mutex>

#include "Foundation/NSCopying.h"
#include "Foundation/NSException.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "ObjC/PropertyAttributes.h"
#include "UIKit/NSShadow.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UISegmentedControl.h"
#include "UIKit/UISwitch.h"
#include "UIKit/UITableViewCell.h"
#include "UIKit/UIToolbar.h"
#include "Utilities/QVDevicePredicates.h"
#include "Views/QVPopoverView.h"
#include "Views/QVRadialProgressButton.h"
#include "Views/QVToolbar.h"
#include "Views/QVTopBar.h"

// Registers the class with every object property, its declared attributes and its backing
// variable, so that lazy accessors can be installed for any of them.
struct QVThemeRegistration {
    static objc::ClassBuilder<QVTheme> registerClass() {
        auto builder = objc::registerClass<QVTheme, NSObject>("QVTheme");
// Reads and writes made by name go through the public accessors, so they get lazy filling and the
// tablet rule of the compact images as well. For headerTextColor the attributes come out as
// T@"UIColor",&,N,V_headerTextColor. The part after V has to equal the name given to ivar(),
// because the lazy installer finds the slot by that text.
#define QV_THEME_REGISTER(Type, name, Setter)                                                                \
    builder.property(#name, [](const QVTheme& t) { return Value(t.name()); },                                  \
                     [](QVTheme& t, const Value& v) { t.set##Setter(v.asObject<Type>()); })                    \
        .attributes(#name, "T@\"" #Type "\",&,N,V_" #name)                                                    \
        .ivar("_" #name, &QVTheme::name##_);
// Text properties differ in one attribute: C when `copied` is true, & otherwise. The lazy
// installer turns C into a copy of the handler's result, so headerTextFontName is copied on
// filling while popoverTemplateName is held as made.
#define QV_THEME_REGISTER_STRING(name, Setter, copied)                                                       \
    builder.property(#name, [](const QVTheme& t) { return Value(t.name()); },                                  \
                     [](QVTheme& t, const Value& v) { t.set##Setter(v.stringValue()); })                       \
        .attributes(#name, std::string("T@\"NSString\",") + ((copied) ? "C" : "&") + ",N,V_" #name)           \
        .ivar("_" #name, &QVTheme::name##_);
        // The lists in the header drive the declarations, the slots and this registration alike,
        // so an entry added there is registered here with no further edit. The scalar properties
        // below are not in a list and are written out by hand.
        QV_THEME_COLOR_PROPERTIES(QV_THEME_REGISTER)
        QV_THEME_IMAGE_PROPERTIES(QV_THEME_REGISTER)
        QV_THEME_MINI_IMAGE_PROPERTIES(QV_THEME_REGISTER)
        QV_THEME_STRING_PROPERTIES(QV_THEME_REGISTER_STRING)
#undef QV_THEME_REGISTER
#undef QV_THEME_REGISTER_STRING
        builder.property("switchAlpha", &QVTheme::switchAlpha, &QVTheme::setSwitchAlpha)
            .attributes("switchAlpha", "Tf,N,V_switchAlpha")
            .property("sliderAlpha", &QVTheme::sliderAlpha, &QVTheme::setSliderAlpha)
            .attributes("sliderAlpha", "Tf,N,V_sliderAlpha")
            .property("textHighlightType", &QVTheme::textHighlightType, &QVTheme::setTextHighlightType)
            .attributes("textHighlightType", "Ti,N,V_textHighlightType");
        return builder;
    }
};

namespace {
// Built during static initialisation for its side effect; nothing reads the variable. The lazy
// installer looks up what is registered here, and would raise "prop != NULL" for buttonTitleFont
// without it.
[[maybe_unused]] const objc::ClassBuilder<QVTheme> registration = QVThemeRegistration::registerClass();

// Being noreturn, this lets the installer use prop, props and ivar straight after their checks
// without an else branch.
[[noreturn]] void lazyAccessorFailure(const std::string& description) {
    // The file and line reported are those of this helper whichever check failed, so the
    // description has to tell the cases apart.
    NSAssertionFailure("+[QVTheme installLazyAccessorForProperty:withHandler:]", __FILE__, __LINE__, description);
}

// What the class does for itself the first time an instance is made (the platform's +initialize).
void initializeThemeClass() {
    // The flag is shared by every instance, subclasses included, so the getter is installed once
    // per process. Later or concurrent constructors wait for it or pass straight through.
    static std::once_flag once;
    std::call_once(once, [] {
        QVTheme::installLazyAccessorForProperty_withHandler(
            OBJC_CLASS(QVTheme), "buttonTitleFont", [](const QVTheme&) { return Value(UIFont::boldSystemFontOfSize(15)); });
    });
}
} // namespace

// Base defaults are set here before a subclass constructor's body runs, so whatever a subclass
// sets there replaces them. The lazy getter is installed first, ahead of any read of
// buttonTitleFont. Properties not set here stay none.
QVTheme::QVTheme() {
    initializeThemeClass();
    setHeaderTextColor(UIColor::darkGrayColor());
    setContentTextColor(UIColor::blackColor());
    setHeaderTextFontName("HelveticaNeue-Bold");
    setJumpTextFontName("HelveticaNeue");
    // A height of -1 puts the text shadow one point above the title. The plain button and delete
    // button offsets keep their {0, 0}.
    toolbarButtonTitleShadowOffset_ = {0, -1};
    segmentedControlTextShadowOffset_ = {0, -1};
    // Colour components run from 0 to 1, so the 8-bit values are divided by 255.0: 240, 232, 225
    // become about 0.94, 0.91, 0.88. The floating-point divisor matters, as 240 / 255 in integers
    // would be 0.
    setTableViewCellSelectedColor(UIColor::colorWithRed_green_blue_alpha(240 / 255.0, 232 / 255.0, 225 / 255.0, 1));
    textHighlightType_ = 0;
}

// Works in two stages: it reads the declared attributes to learn the getter's name, the backing
// variable and whether to copy, then installs a getter built from them. Every check runs before
// installMethod, so a rejected property keeps the getter it had.
void QVTheme::installLazyAccessorForProperty_withHandler(const ObjCClass* cls, std::string_view name,
                                                         LazyHandler handler) {
    const objc::Property* prop = class_getProperty(cls, name);
    if (!prop) lazyAccessorFailure("Invalid parameter not satisfying: prop != NULL");
    const auto props = property_copyAttributeList(prop);
    if (!props) lazyAccessorFailure("Invalid parameter not satisfying: props != NULL");
    const std::string property(name);
    bool copy = false, objectType = false;
    // The getter is named after the property unless a G attribute gives another name.
    std::string getter = property, ivarName;
    for (const auto& attribute : *props) {
        // The attributes understood here have one-letter names; longer ones are skipped, as are
        // unknown letters in the default case.
        if (attribute.name.size() != 1) continue;
        switch (attribute.name[0]) {
        case '&': break;                       // the filled value is held as it is
        case 'C': copy = true; break;          // a copy of it is held
        case 'G': getter = attribute.value; break;
        case 'N': break;                       // the slot is read atomically either way
        case 'V': ivarName = attribute.value; break;
        // Object types are encoded with a leading @, as in @"UIFont". A scalar such as
        // switchAlpha, encoded f, leaves objectType false and is refused below.
        case 'T': objectType = !attribute.value.empty() && attribute.value[0] == '@'; break;
        // Filling writes to the slot, which a readonly declaration rules out. For a weak property
        // nothing would keep the handler's new object alive.
        case 'R': lazyAccessorFailure("Can't create lazy accessor for readonly property -" + property);
        case 'W': lazyAccessorFailure("Can't create lazy accessor for weak property -" + property);
        default: break;
        }
    }
    // The variable is checked before the type, so a property lacking one is reported for that even
    // if it is not an object property either.
    if (ivarName.empty()) lazyAccessorFailure("Lazy accessor for -" + property + " requires a backing ivar");
    const objc::Ivar* ivar = cls->ivarNamed(ivarName);
    if (!ivar)
        lazyAccessorFailure("Backing ivar " + ivarName + " for lazy accessor -" + property + " does not exist");
    // Only object properties have a slot a handler's value can go into.
    if (!objectType || *ivar->type != typeid(QVThemeSlot))
        lazyAccessorFailure("Can't create lazy accessor for non-object property -" + property);
    // The address function is copied out so that the installed getter, which outlives this call,
    // can find the slot in whichever theme it is called on. One getter thus serves all instances
    // of the class.
    auto address = ivar->address;
    // The closure owns its handler and captures everything by value, since neither the parameters
    // nor `ivar` are in scope when it runs. A handler must not read its own property from the
    // theme: the slot is still empty at that point, so the getter would call the handler again
    // without end.
    objc::installMethod<Value(const QVTheme&)>(
        cls, getter, [address, handler = std::move(handler), copy](const QVTheme& theme) -> Value {
            // address() gives an untyped pointer. The cast is valid because the typeid check above
            // admitted only QVThemeSlot variables.
            auto* slot = static_cast<QVThemeSlot*>(address(theme));
            // A filled slot returns here without running the handler, so a value set explicitly
            // beats the lazy one.
            Value current = slot->load();
            if (!current.isNull()) return current;
            // The handler runs between the load and the store, so two threads that both saw an
            // empty slot may both get here. storeIfEmpty then decides which result is kept, and
            // its return value, not `made`, is what the caller receives.
            Value made = handler ? handler(theme) : Value();
            return slot->storeIfEmpty(copy ? NSCopyValue(made) : made);
        });
}

// The accessors pass their own name as `selector`, which is how an ordinary C++ call such as
// buttonTitleFont() reaches a getter installed at run time. When one is found, `slot` is not used
// here, as that getter locates the slot itself. A subclass property must therefore pass the exact
// name its getter is installed under.
Value QVTheme::themeValue(std::string_view selector, const QVThemeSlot& slot) const {
    if (auto lazy = objc::lookup<Value(const QVTheme&)>(this, selector)) return (*lazy)(*this);
    return slot.load();
}

// On a tablet the slot is left as it was, so passing none does not clear it either. The check
// covers setters only: a lazy getter stores its handler's image directly in the slot.
void QVTheme::storeMini(QVThemeSlot& slot, std::shared_ptr<UIImage> image) {
    // The compact bar exists only on phones.
    if (isPad()) return;
    slot.store(Value(std::move(image)));
}

std::string QVTheme::identifier(const ObjCClass* cls) { return NSStringFromClass(cls); }
std::string QVTheme::identifier() const { return className(); }
// Compares class names, not property values. Two instances of one subclass match even if their
// colours differ, a subclass instance does not match a plain QVTheme, and null gives false.
bool QVTheme::isTheme(const QVTheme* other) const { return other && identifier() == other->identifier(); }

// --- Stylize operations ---

void QVTheme::stylizeButton(UIButton* button) const {
    if (!button) return;
    // A theme with no font leaves the label's own font in place. The colours and images below are
    // passed on even when they are none.
    if (auto font = buttonTitleFont()) button->titleLabel()->setFont(font);
    button->setTitleColor_forState(buttonTitleColor(), UIControlStateNormal);
    button->setTitleColor_forState(buttonTitleColor(), UIControlStateHighlighted);
    button->setTitleColor_forState(buttonTitleColorDisabled(), UIControlStateDisabled);
    button->setTitleShadowColor_forState(buttonTitleShadowColor(), UIControlStateNormal);
    button->titleLabel()->setShadowOffset(buttonTitleShadowOffset());
    button->setBackgroundImage_forState(buttonBackground(), UIControlStateNormal);
    button->setBackgroundImage_forState(buttonBackgroundPressed(), UIControlStateHighlighted);
    button->setBackgroundImage_forState(buttonBackgroundDisabled(), UIControlStateDisabled);
}

namespace {
// The toolbar backgrounds: for the top (or any) position, and for the bottom when there is an image for it.
template <class Bar>
void setToolbarBackgrounds(const QVTheme& theme, Bar* bar) {
    // The default-size bottom image alone decides whether the positions are split. A theme that
    // sets only toolbarBackgroundBottomMini gets the one-image layout, and its compact bottom
    // image is not used.
    const bool bottomImage = theme.toolbarBackgroundBottom() != nullptr;
    // Without a bottom image the main image is registered for any position and so serves bars at
    // the bottom too. With one, it is limited to the top.
    const auto top = bottomImage ? UIToolbarPositionTop : UIToolbarPositionAny;
    bar->setBackgroundImage_forToolbarPosition_barMetrics(theme.toolbarBackground(), top, UIBarMetricsDefault);
    bar->setBackgroundImage_forToolbarPosition_barMetrics(theme.toolbarBackgroundMini(), top, UIBarMetricsCompact);
    if (!bottomImage) return;
    bar->setBackgroundImage_forToolbarPosition_barMetrics(theme.toolbarBackgroundBottom(), UIToolbarPositionBottom,
                                                          UIBarMetricsDefault);
    bar->setBackgroundImage_forToolbarPosition_barMetrics(theme.toolbarBackgroundBottomMini(), UIToolbarPositionBottom,
                                                          UIBarMetricsCompact);
}
} // namespace

void QVTheme::stylizeToolbar(QVTopBar* bar) const {
    if (bar) setToolbarBackgrounds(*this, bar);
}

// A QVToolbar converts to both QVTopBar and UIToolbar, so without this overload the call would be
// ambiguous. The cast selects the virtual QVTopBar version, so a subclass's override of that one
// applies here too.
void QVTheme::stylizeToolbar(QVToolbar* toolbar) const { stylizeToolbar(static_cast<QVTopBar*>(toolbar)); }

void QVTheme::stylizeToolbar(UIToolbar* toolbar) const {
    // Finds out at run time whether a bar passed as a plain UIToolbar also implements QVTopBar,
    // and if so uses that interface. A null toolbar fails the cast and then the test below, so
    // nothing happens.
    if (auto* bar = dynamic_cast<QVTopBar*>(toolbar)) return setToolbarBackgrounds(*this, bar);
    if (toolbar) setToolbarBackgrounds(*this, toolbar);
}

namespace {
// The properties one family of toolbar buttons takes its look from.
struct ToolbarButtonStyle {
    // Callers fill this struct by position, and neighbouring fields share a type, so swapping two
    // colours or two images would still compile. Change the field order only together with the
    // four initialisers below.
    UIFontRef font;
    CGSize shadowOffset;
    UIColorRef color, colorDisabled, shadowColor;
    // Each image is followed by its compact-bar counterpart: normal, pressed, disabled.
    UIImageRef background, backgroundMini, pressed, pressedMini, disabled, disabledMini;
};
} // namespace

// The style type is a template parameter because ToolbarButtonStyle is local to this source file
// and the header cannot name it. The definition is here as well, so the template can only be
// instantiated from this file.
template <class Style>
void QVTheme::stylizeToolbarButtonWith(UIButton* button, const Style& s) const {
    if (!button) return;
    // Font and shadow colour are applied only when the theme has them; the shadow offset, title
    // colours and images are always applied.
    if (s.font) button->titleLabel()->setFont(s.font);
    if (s.shadowColor) button->setTitleShadowColor_forState(s.shadowColor, UIControlStateNormal);
    button->titleLabel()->setShadowOffset(s.shadowOffset);
    button->setTitleColor_forState(s.color, UIControlStateNormal);
    button->setTitleColor_forState(s.color, UIControlStateHighlighted);
    // The compact look is kept under ordinary control states with extra bits added. With
    // highlighted as 1 and selected as 4, the compact pressed image goes under 0x00FF0001 and the
    // compact selected one under 0x00FF0004.
    const UIControlState mini = QVControlStateMiniBar;
    button->setBackgroundImage_forState(s.background, UIControlStateNormal);
    button->setBackgroundImage_forState(s.backgroundMini, mini);
    button->setBackgroundImage_forState(s.pressed, UIControlStateHighlighted);
    button->setBackgroundImage_forState(s.pressed, UIControlStateSelected);
    button->setBackgroundImage_forState(s.pressedMini, mini | UIControlStateHighlighted);
    button->setBackgroundImage_forState(s.pressedMini, mini | UIControlStateSelected);
    // Selected and highlighted together is a state of its own, 5 in the ordinary bar and
    // 0x00FF0005 in the compact one. Giving it the normal background makes a selected button look
    // released while it is being pressed, so the touch is visible.
    button->setBackgroundImage_forState(s.background, UIControlStateSelected | UIControlStateHighlighted);
    button->setBackgroundImage_forState(s.backgroundMini, mini | UIControlStateSelected | UIControlStateHighlighted);
    button->setTitleColor_forState(s.colorDisabled, UIControlStateDisabled);
    // UIKit falls back to the normal state's value for a combination that has none. That suits the
    // compact highlighted title, which has the same colour as the normal one, but a compact
    // disabled title would lose its disabled colour without this line.
    button->setTitleColor_forState(s.colorDisabled, mini | UIControlStateDisabled);
    button->setBackgroundImage_forState(s.disabled, UIControlStateDisabled);
    button->setBackgroundImage_forState(s.disabledMini, mini | UIControlStateDisabled);
}

void QVTheme::stylizeToolbarButton(UIButton* button) const {
    stylizeToolbarButtonWith(button, ToolbarButtonStyle{toolbarButtonTitleFont(), toolbarButtonTitleShadowOffset(),
                                                        toolbarButtonTitleColor(), toolbarButtonTitleColorDisabled(),
                                                        toolbarButtonTitleShadowColor(), toolbarButtonBackground(),
                                                        toolbarButtonBackgroundMini(), toolbarButtonBackgroundPressed(),
                                                        toolbarButtonBackgroundPressedMini(),
                                                        toolbarButtonBackgroundDisabled(),
                                                        toolbarButtonBackgroundDisabledMini()});
}

// The delete family does not fall back to the toolbarButton properties. A theme that fills only
// those passes none for these colours and images. Its compact images have ordinary setters, so
// they are stored on tablets too.
void QVTheme::stylizeDeleteToolbarButton(UIButton* button) const {
    stylizeToolbarButtonWith(button, ToolbarButtonStyle{toolbarDeleteButtonTitleFont(),
                                                        toolbarDeleteButtonTitleShadowOffset(),
                                                        toolbarDeleteButtonTitleColor(),
                                                        toolbarDeleteButtonTitleColorDisabled(),
                                                        toolbarDeleteButtonTitleShadowColor(),
                                                        toolbarDeleteButtonBackground(),
                                                        toolbarDeleteButtonBackgroundMini(),
                                                        toolbarDeleteButtonBackgroundPressed(),
                                                        toolbarDeleteButtonBackgroundPressedMini(),
                                                        toolbarDeleteButtonBackgroundDisabled(),
                                                        toolbarDeleteButtonBackgroundDisabledMini()});
}

namespace {
// Title text attributes of a bar button item: a colour (left out when none) and the shadow offset.
NSAttributes itemTitleAttributes(const UIColorRef& color, CGSize shadowOffset) {
    // The shadow entry is always present and carries only an offset; no shadow colour is set on
    // it. The style's shadowColor is not used for bar button items.
    NSAttributes attributes;
    if (color) attributes.set(NSForegroundColorAttributeName, Value(color));
    auto shadow = std::make_shared<NSShadow>();
    shadow->setShadowOffset(shadowOffset);
    attributes.set(NSShadowAttributeName, Value(shadow));
    return attributes;
}
} // namespace

// Bar button items choose their compact images by bar metrics, so no QVControlStateMiniBar bits
// appear here. The style's font, shadowColor and two disabled images are not read, which is why
// the callers below pass nullptr for them.
template <class Style>
void QVTheme::stylizeBarButtonItemWith(UIBarButtonItem* item, const Style& s) const {
    if (!item) return;
    item->setTitleTextAttributes_forState(itemTitleAttributes(s.color, s.shadowOffset), UIControlStateNormal);
    item->setTitleTextAttributes_forState(itemTitleAttributes(s.color, s.shadowOffset), UIControlStateHighlighted);
    item->setTitleTextAttributes_forState(itemTitleAttributes(s.colorDisabled, s.shadowOffset), UIControlStateDisabled);
    item->setBackgroundImage_forState_barMetrics(s.background, UIControlStateNormal, UIBarMetricsDefault);
    item->setBackgroundImage_forState_barMetrics(s.backgroundMini, UIControlStateNormal, UIBarMetricsCompact);
    item->setBackgroundImage_forState_barMetrics(s.pressed, UIControlStateHighlighted, UIBarMetricsDefault);
    item->setBackgroundImage_forState_barMetrics(s.pressedMini, UIControlStateHighlighted, UIBarMetricsCompact);
}

void QVTheme::stylizeBarButtonItem(UIBarButtonItem* item) const {
    // The nullptrs hold the places of font, shadowColor, disabled and disabledMini, so that the
    // remaining values land in the right fields.
    stylizeBarButtonItemWith(item, ToolbarButtonStyle{nullptr, toolbarButtonTitleShadowOffset(),
                                                      toolbarButtonTitleColor(), toolbarButtonTitleColorDisabled(),
                                                      nullptr, toolbarButtonBackground(), toolbarButtonBackgroundMini(),
                                                      toolbarButtonBackgroundPressed(),
                                                      toolbarButtonBackgroundPressedMini(), nullptr, nullptr});
}

void QVTheme::stylizeBarButtonItemDelete(UIBarButtonItem* item) const {
    stylizeBarButtonItemWith(item, ToolbarButtonStyle{nullptr, toolbarDeleteButtonTitleShadowOffset(),
                                                      toolbarDeleteButtonTitleColor(),
                                                      toolbarDeleteButtonTitleColorDisabled(), nullptr,
                                                      toolbarDeleteButtonBackground(),
                                                      toolbarDeleteButtonBackgroundMini(),
                                                      toolbarDeleteButtonBackgroundPressed(),
                                                      toolbarDeleteButtonBackgroundPressedMini(), nullptr, nullptr});
}

// Takes its look from image files named after `base` rather than from the theme's properties.
// `base` must not be null, since a std::string is built from it.
void QVTheme::stylizeBarButtonItemNamed(UIBarButtonItem* item, const char* base) const {
    if (!item) return;
    // A missing image yields nullptr, which is passed on for that state. Caps of 5 keep the left
    // and top 5 points unstretched, so the corners hold their shape at any button width.
    auto named = [](const std::string& name) -> UIImageRef {
        auto image = UIImage::imageNamed(name);
        return image ? image->stretchableImageWithLeftCapWidth_topCapHeight(5, 5) : nullptr;
    };
    // For the base nav-button-done the four names are nav-button-done, nav-button-done-press,
    // nav-button-done-iPhone-Landscape and nav-button-done-press-iPhone-Landscape. The press
    // suffix comes before the landscape one.
    const std::string b = base;
    item->setBackgroundImage_forState_barMetrics(named(b), UIControlStateNormal, UIBarMetricsDefault);
    item->setBackgroundImage_forState_barMetrics(named(b + "-press"), UIControlStateHighlighted, UIBarMetricsDefault);
    item->setBackgroundImage_forState_barMetrics(named(b + "-iPhone-Landscape"), UIControlStateNormal, UIBarMetricsCompact);
    item->setBackgroundImage_forState_barMetrics(named(b + "-press-iPhone-Landscape"), UIControlStateHighlighted,
                                                 UIBarMetricsCompact);
}

void QVTheme::stylizeBarButtonItemRed(UIBarButtonItem* item) const { stylizeBarButtonItemNamed(item, "nav-button-delete"); }
void QVTheme::stylizeBarButtonItemBlue(UIBarButtonItem* item) const { stylizeBarButtonItemNamed(item, "nav-button-done"); }

void QVTheme::stylizePopover(QVPopoverView* popover) const {
    if (popover) popover->setTemplateName(popoverTemplateName());
}

// Applies images in groups, each switched on by its default-size image. The compact partner is
// then passed along without a check of its own, so a theme that sets only a compact image sees no
// effect from it.
void QVTheme::stylizeSegmentedControl(UISegmentedControl* control) const {
    if (!control) return;
    const UIControlState normal = UIControlStateNormal, disabled = UIControlStateDisabled,
                         selected = UIControlStateSelected;
    // Normal and disabled segments share one background; the selected state has its own group
    // below.
    if (auto image = segmentedControlBackground()) {
        control->setBackgroundImage_forState_barMetrics(image, normal, UIBarMetricsDefault);
        control->setBackgroundImage_forState_barMetrics(image, disabled, UIBarMetricsDefault);
        auto mini = segmentedControlBackgroundMini();
        control->setBackgroundImage_forState_barMetrics(mini, normal, UIBarMetricsCompact);
        control->setBackgroundImage_forState_barMetrics(mini, disabled, UIBarMetricsCompact);
    }
    if (auto image = segmentedControlBackgroundPressed()) {
        control->setBackgroundImage_forState_barMetrics(image, selected, UIBarMetricsDefault);
        control->setBackgroundImage_forState_barMetrics(segmentedControlBackgroundPressedMini(), selected,
                                                        UIBarMetricsCompact);
    }
    // This divider is for two neighbours in the same state, both normal or both disabled. The
    // mixed pairs are handled after this block.
    if (auto image = segmentedControlDivider()) {
        control->setDividerImage_forLeftSegmentState_rightSegmentState_barMetrics(image, normal, normal, UIBarMetricsDefault);
        control->setDividerImage_forLeftSegmentState_rightSegmentState_barMetrics(image, disabled, disabled,
                                                                                  UIBarMetricsDefault);
        auto mini = segmentedControlDividerMini();
        control->setDividerImage_forLeftSegmentState_rightSegmentState_barMetrics(mini, normal, normal, UIBarMetricsCompact);
        control->setDividerImage_forLeftSegmentState_rightSegmentState_barMetrics(mini, disabled, disabled,
                                                                                  UIBarMetricsCompact);
    }
    // These dividers sit beside a selected segment: "left pressed" has the selected one on the
    // left, "right pressed" on the right. They are set even when the theme has no image for them,
    // unlike the groups above.
    control->setDividerImage_forLeftSegmentState_rightSegmentState_barMetrics(segmentedControlDividerLeftPressed(),
                                                                              selected, normal, UIBarMetricsDefault);
    control->setDividerImage_forLeftSegmentState_rightSegmentState_barMetrics(segmentedControlDividerLeftPressedMini(),
                                                                              selected, normal, UIBarMetricsCompact);
    control->setDividerImage_forLeftSegmentState_rightSegmentState_barMetrics(segmentedControlDividerRightPressed(),
                                                                              normal, selected, UIBarMetricsDefault);
    control->setDividerImage_forLeftSegmentState_rightSegmentState_barMetrics(segmentedControlDividerRightPressedMini(),
                                                                              normal, selected, UIBarMetricsCompact);
    // Only what the theme provides is added. The text shadow depends on its colour: without
    // segmentedControlTextShadowColor the offset is ignored, even though the constructor sets it
    // to {0, -1}.
    NSAttributes attributes;
    if (auto color = segmentedControlTextColor()) attributes.set(NSForegroundColorAttributeName, Value(color));
    if (auto shadowColor = segmentedControlTextShadowColor()) {
        auto shadow = std::make_shared<NSShadow>();
        shadow->setShadowColor(shadowColor);
        shadow->setShadowOffset(segmentedControlTextShadowOffset());
        attributes.set(NSShadowAttributeName, Value(shadow));
    }
    if (auto font = segmentedControlFont()) attributes.set(NSFontAttributeName, Value(font));
    control->setTitleTextAttributes_forState(attributes, normal);
    // Puts the content of both end segments back to no offset, in default and compact bars alike:
    // two segment types times two metrics, four calls.
    for (auto type : {UISegmentedControlSegmentLeft, UISegmentedControlSegmentRight})
        for (auto metrics : {UIBarMetricsDefault, UIBarMetricsCompact})
            control->setContentPositionAdjustment_forSegmentType_barMetrics(UIOffset{0, 0}, type, metrics);
}

void QVTheme::stylizeSwitch(UISwitch* control) const {
    if (!control) return;
    control->setOnTintColor(switchOnTintColor());
    // The field starts at 0, so a theme that never sets it leaves the switch fully opaque instead
    // of invisible. Other values pass unchanged, 0.5 as 0.5, which means a theme cannot hide a
    // switch by setting 0.
    control->setAlpha(switchAlpha_ == 0 ? 1 : switchAlpha_);
}

void QVTheme::stylizeSlider(UISlider* slider) const {
    if (slider) slider->setAlpha(sliderAlpha_ == 0 ? 1 : sliderAlpha_);
}

// Cells borrow the plain button properties, so changing those for buttons changes table cells as
// well.
void QVTheme::stylizeTableViewCell(UITableViewCell* cell) const {
    if (!cell) return;
    const auto& label = cell->textLabel();
    label->setFont(buttonTitleFont());
    label->setTextColor(buttonTitleColor());
    label->setShadowOffset(buttonTitleShadowOffset());
    label->setShadowColor(buttonTitleShadowColor());
    // The label's background is cleared so that the image behind it shows through. Without an
    // image neither is touched, so a reused cell keeps the background view it got from an earlier
    // styling.
    if (auto background = buttonBackground()) {
        cell->setBackgroundView(std::make_shared<UIImageView>(background));
        label->setBackgroundColor(UIColor::clearColor());
    }
}

// Uses fixed images and greys and reads no theme property, so a subclass that wants another look
// has to override this method.
void QVTheme::stylizeRadialProgressButton(QVRadialProgressButton* button) const {
    if (!button) return;
    button->setBackgroundImage_forState(UIImage::imageNamed("download-progress-well-gray"), UIControlStateNormal);
    button->setImage_forState(UIImage::imageNamed("download-progress-button-pause-gray"), UIControlStateNormal);
    // The selected state carries the paused picture, so the button's owner shows a paused download
    // by selecting the button.
    button->setImage_forState(UIImage::imageNamed("download-progress-button-paused-gray"), UIControlStateSelected);
    // White levels are also fractions of 255: 122 gives about 0.48, and 194 below about 0.76, a
    // lighter grey for the selected state.
    button->setProgressColor(UIColor::colorWithWhite_alpha(122 / 255.0, 1));
    button->setEmptyProgressColor(UIColor::colorWithWhite_alpha(1, 1));
    button->setSelectedProgressColor(UIColor::colorWithWhite_alpha(194 / 255.0, 1));
    // No highlighted image is supplied above, so the pressed feedback comes from UIKit adjusting
    // the current one.
    button->setAdjustsImageWhenHighlighted(true);
}
