/*
 * Covers a theme whose object properties are filled on first read by handlers installed on the
 * class, and the stylize methods that carry theme values to controls. A small client theme is
 * registered with Objective-C style property descriptions, giving the installer properties to
 * accept and to refuse. The other tests set a few values, stylize a control and read the result
 * back from it, with defaults standing in for what was not set. The device idiom and the media
 * clock are shared by the whole process, so the tests that change them restore them at the end.
 */
#include <gtest/gtest.h>

#include <string>

#include "Foundation/NSCopying.h"
#include "Foundation/NSException.h"
#include "ObjC/ObjCClass.h"
#include "QuartzCore/CAMediaClock.h"
#include "Themes/QVTheme.h"
#include "UIKit/NSShadow.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIButton.h"
#include "UIKit/UISegmentedControl.h"
#include "UIKit/UISwitch.h"
#include "UIKit/UIToolbar.h"
#include "Utilities/QVDeviceSettings.h"
#include "Views/QVPopoverView.h"
#include "Views/QVToolbar.h"
#include "Source/Views/UIKitTestImages.h"

namespace {

// A value that makes real copies, to tell a copy rule from a retain rule.
class Note : public NSObject, public NSCopying {
public:
    explicit Note(std::string text = {}) : text(std::move(text)) {}
    // The copy is a new object with equal text, so different pointers with the same text prove
    // that a copy was made.
    std::shared_ptr<NSObject> copyWithZone() const override { return std::make_shared<Note>(text); }
    std::string text;
};

// A client theme with properties of every kind a lazy accessor meets.
class ClientTheme : public QVTheme {
public:
    // The read passes both the property's name and its slot through themeValue, which is how a
    // handler installed under that name comes to supply the value.
    std::shared_ptr<Note> retained() const { return themeValue("retained", retained_).asObject<Note>(); }
    std::shared_ptr<Note> copied() const { return themeValue("copied", copied_).asObject<Note>(); }
    // Stores straight into the slot, so a test can fill it before the first read.
    void setRetained(std::shared_ptr<Note> n) { retained_.store(Value(std::move(n))); }
    QVThemeSlot retained_, copied_, readonlyNote_, weakNote_, unbacked_, misnamed_;
    // A plain int, there to give the installer a property that is not an object.
    int number_ = 0;
};

// In the attribute strings T gives the type, & retain, C copy, R read-only, W weak and V the
// backing ivar. The names after V must agree with the registered ivars: _retained, _copied and
// _number do, while _nothingThere is wrong on purpose. "unbacked" has no V part, and "bare" has no
// attributes at all.
OBJC_REGISTER_CLASS(ClientTheme, QVTheme)
    .property("retained", [](const ClientTheme& t) { return Value(t.retained()); })
    .attributes("retained", "T@\"Note\",&,N,V_retained")
    .ivar("_retained", &ClientTheme::retained_)
    .property("copied", [](const ClientTheme& t) { return Value(t.copied()); })
    .attributes("copied", "T@\"Note\",C,N,V_copied")
    .ivar("_copied", &ClientTheme::copied_)
    .property("readonlyNote", [](const ClientTheme&) { return Value(); })
    .attributes("readonlyNote", "T@\"Note\",R,N,V_readonlyNote")
    .property("weakNote", [](const ClientTheme&) { return Value(); })
    .attributes("weakNote", "T@\"Note\",W,N,V_weakNote")
    .property("unbacked", [](const ClientTheme&) { return Value(); })
    .attributes("unbacked", "T@\"Note\",&,N")
    .property("misnamed", [](const ClientTheme&) { return Value(); })
    .attributes("misnamed", "T@\"Note\",&,N,V_nothingThere")
    .property("number", [](const ClientTheme& t) { return t.number_; })
    .attributes("number", "Ti,N,V_number")
    .ivar("_number", &ClientTheme::number_)
    .property("bare", [](const ClientTheme&) { return Value(); });

// Returns the reason of the raise, or an empty string if the property was accepted, which then
// fails the comparison with the expected reason. The handler's value does not matter, since the
// refusal comes at installation.
std::string failureOf(const std::string& property) {
    try {
        QVTheme::installLazyAccessorForProperty_withHandler(OBJC_CLASS(ClientTheme), property,
                                                            [](const QVTheme&) { return Value(); });
    } catch (const NSException& e) {
        return e.reason();
    }
    return "";
}

TEST(QVThemeTest, LazyAccessorsRefuseWhatTheyCannotFill) {
    // The rows also fix which complaint wins. _readonlyNote and _weakNote are not registered as
    // ivars either, yet the reason given is the access rule, so that is tested before the ivar is
    // looked up. "number" does have its ivar and is refused for its type.
    const std::pair<const char*, const char*> cases[] = {
        {"nothing", "Invalid parameter not satisfying: prop != NULL"},
        {"bare", "Invalid parameter not satisfying: props != NULL"},
        {"readonlyNote", "Can't create lazy accessor for readonly property -readonlyNote"},
        {"weakNote", "Can't create lazy accessor for weak property -weakNote"},
        {"unbacked", "Lazy accessor for -unbacked requires a backing ivar"},
        {"misnamed", "Backing ivar _nothingThere for lazy accessor -misnamed does not exist"},
        {"number", "Can't create lazy accessor for non-object property -number"},
    };
    for (const auto& [property, reason] : cases) EXPECT_EQ(failureOf(property), reason) << property;
}

// Setting null does not mean "no font": it empties the slot, and the next read runs the handler
// again.
TEST(QVThemeTest, ButtonTitleFontIsFilledLazilyAndAgainAfterBeingCleared) {
    QVTheme theme;
    auto font = theme.buttonTitleFont();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->pointSize(), 15);
    EXPECT_EQ(font, theme.buttonTitleFont()) << "the filled value is stored";
    theme.setButtonTitleFont(nullptr);
    auto again = theme.buttonTitleFont();
    ASSERT_NE(again, nullptr) << "filled again by the handler";
    // Size and name are compared instead of the pointer, because the second fill may produce
    // another object.
    EXPECT_EQ(again->pointSize(), 15);
    EXPECT_EQ(again->fontName(), font->fontName());
}

TEST(QVThemeTest, CopyPropertiesStoreACopyAndRetainPropertiesTheValueItself) {
    auto made = std::make_shared<Note>("from the handler");
    // Handlers belong to the class, so they serve both themes created below. Capturing the object
    // lets the test compare identities.
    for (const char* property : {"retained", "copied"})
        QVTheme::installLazyAccessorForProperty_withHandler(OBJC_CLASS(ClientTheme), property,
                                                            [made](const QVTheme&) { return Value(made); });
    ClientTheme theme;
    EXPECT_EQ(theme.retained(), made);
    // Stops here on null, because the text is read through this pointer further down.
    ASSERT_NE(theme.copied(), nullptr);
    EXPECT_NE(theme.copied(), made);
    EXPECT_EQ(theme.copied()->text, "from the handler");
    EXPECT_EQ(theme.copied(), theme.copied()) << "the copy is made once";
    // A value set before the first read is not replaced.
    ClientTheme other;
    auto own = std::make_shared<Note>("own");
    other.setRetained(own);
    EXPECT_EQ(other.retained(), own);
}

TEST(QVThemeTest, CompactImagesAreKeptOnPhonesOnly) {
    auto image = solidImage({4, 4}, UIColor::redColor());
    // The idiom is set before the theme is created and its setters are called, since the setter is
    // where a tablet's compact image is dropped.
    QVDeviceSettings::setIdiom(QVDeviceIdiom::Tablet);
    QVTheme tablet;
    tablet.setToolbarBackgroundMini(image);
    tablet.setToolbarDeleteButtonBackgroundMini(image);
    EXPECT_EQ(tablet.toolbarBackgroundMini(), nullptr);
    EXPECT_EQ(tablet.toolbarDeleteButtonBackgroundMini(), image) << "only the five marked setters ignore tablets";
    QVDeviceSettings::setIdiom(QVDeviceIdiom::Phone);
    QVTheme phone;
    phone.setToolbarBackgroundMini(image);
    EXPECT_EQ(phone.toolbarBackgroundMini(), image);
    // Puts the shared idiom back, so that later tests do not run as a phone.
    QVDeviceSettings::reset();
}

TEST(QVThemeTest, DefaultsIdentityAndSimpleStylizeOperations) {
    QVTheme theme;
    EXPECT_EQ(theme.headerTextFontName(), "HelveticaNeue-Bold");
    // Toolbar buttons and plain buttons have separate shadow defaults, -1 against 0.
    EXPECT_EQ(theme.toolbarButtonTitleShadowOffset().height, -1);
    EXPECT_EQ(theme.buttonTitleShadowOffset().height, 0);
    ClientTheme client, client2;
    // Two objects of one class count as the same theme; the identity is the class, whose name is
    // also the identifier.
    EXPECT_TRUE(client.isTheme(&client2));
    EXPECT_FALSE(client.isTheme(&theme));
    EXPECT_EQ(client.identifier(), "ClientTheme");

    UISwitch control;
    // An alpha of 0 is taken as not set and leaves the switch opaque instead of invisible; 0.5 is
    // passed on unchanged.
    for (auto [alpha, shown] : {std::pair{0.0f, 1.0}, std::pair{0.5f, 0.5}}) {
        theme.setSwitchAlpha(alpha);
        theme.stylizeSwitch(&control);
        EXPECT_NEAR(control.alpha(), shown, 1e-6);
    }
    QVPopoverView popover;
    theme.setPopoverTemplateName("Dark");
    theme.stylizePopover(&popover);
    EXPECT_EQ(popover.templateName(), "Dark");
}

TEST(QVThemeTest, ToolbarBackgroundsGoToAnyPositionWithoutABottomImage) {
    CAMediaClock::setFrozen(true);
    auto top = solidImage({4, 44}, UIColor::redColor());
    auto bottom = solidImage({4, 44}, UIColor::blueColor());
    QVTheme theme;
    theme.setToolbarBackground(top);
    QVToolbar bar;
    theme.stylizeToolbar(&bar);
    // One image serves every position, so it is stored under Any. The lookup for Bottom answers
    // null, which shows that it was not stored there as well.
    EXPECT_EQ(bar.backgroundImageForToolbarPosition_barMetrics(UIToolbarPositionAny, UIBarMetricsDefault), top);
    EXPECT_EQ(bar.backgroundImageForToolbarPosition_barMetrics(UIToolbarPositionBottom, UIBarMetricsDefault), nullptr);
    theme.setToolbarBackgroundBottom(bottom);
    // A fresh toolbar, because the first one still holds its image under Any, which would spoil
    // the last check.
    UIToolbar plain;
    theme.stylizeToolbar(&plain);
    // With a bottom image the two positions are set one by one and Any stays empty.
    EXPECT_EQ(plain.backgroundImageForToolbarPosition_barMetrics(UIToolbarPositionTop, UIBarMetricsDefault), top);
    EXPECT_EQ(plain.backgroundImageForToolbarPosition_barMetrics(UIToolbarPositionBottom, UIBarMetricsDefault), bottom);
    EXPECT_EQ(plain.backgroundImageForToolbarPosition_barMetrics(UIToolbarPositionAny, UIBarMetricsDefault), nullptr);
    CAMediaClock::setFrozen(false);
}

TEST(QVThemeTest, ButtonsItemsAndSegmentsTakeTheThemesLook) {
    auto normal = solidImage({11, 30}, UIColor::grayColor());
    auto pressed = solidImage({11, 30}, UIColor::darkGrayColor());
    QVTheme theme;
    theme.setToolbarButtonBackground(normal);
    theme.setToolbarButtonBackgroundPressed(pressed);
    theme.setToolbarButtonTitleColor(UIColor::whiteColor());
    UIButton button;
    theme.stylizeToolbarButton(&button);
    EXPECT_EQ(button.backgroundImageForState(UIControlStateHighlighted), pressed);
    EXPECT_EQ(button.backgroundImageForState(UIControlStateSelected), pressed);
    // States are bit flags, and selected plus highlighted is a state of its own. It shows the
    // normal image, so pressing a button that is already selected still changes its look.
    EXPECT_EQ(button.backgroundImageForState(UIControlStateSelected | UIControlStateHighlighted), normal);

    UIBarButtonItem item;
    theme.stylizeBarButtonItem(&item);
    const NSAttributes attributes = item.titleTextAttributesForState(UIControlStateNormal);
    ASSERT_NE(attributes.get(NSShadowAttributeName), nullptr);
    // This theme was given no shadow, so the -1 is the toolbar button default checked earlier.
    EXPECT_EQ(attributes.get(NSShadowAttributeName)->asObject<NSShadow>()->shadowOffset().height, -1);
    EXPECT_EQ(item.backgroundImageForState_barMetrics(UIControlStateHighlighted, UIBarMetricsDefault), pressed);

    // The pressed dividers are set whether or not the theme has them: none clears the control's.
    UISegmentedControl segments(std::vector<Value>{"A", "B"});
    // Planted before stylizing, so that the null read afterwards proves the divider was cleared
    // and not merely absent from the start.
    segments.setDividerImage_forLeftSegmentState_rightSegmentState_barMetrics(normal, UIControlStateSelected,
                                                                              UIControlStateNormal, UIBarMetricsDefault);
    theme.setSegmentedControlTextColor(UIColor::redColor());
    theme.stylizeSegmentedControl(&segments);
    EXPECT_EQ(segments.dividerImageForLeftSegmentState_rightSegmentState_barMetrics(UIControlStateSelected, UIControlStateNormal,
                                                                                    UIBarMetricsDefault),
              nullptr);
    const NSAttributes text = segments.titleTextAttributesForState(UIControlStateNormal);
    EXPECT_NE(text.get(NSForegroundColorAttributeName), nullptr);
    EXPECT_EQ(text.get(NSShadowAttributeName), nullptr) << "no shadow colour, no shadow";
}

}  // namespace
