/*
 * Supplies the colours, stroke opacities, fonts and margin icons for drawing an annotation in a
 * day or night variant. The static lookups turn a style number, or a highlight colour, into a
 * freshly made theme object. The five colour themes share one implementation that reads a constant
 * table handed over by the constructor, while the underline theme carries its own greys and shares
 * only the night stroke opacities. Getters that differ by variant check the inverted flag when
 * called, so changing it affects whatever is read next.
 */
#include "Annotations/AEAnnotationTheme.h"

#include "Annotations/AEAnnotationArtwork.h"
#include "Foundation/NSException.h"
#include "ObjC/ObjCClass.h"
#include "Utilities/QVDevicePredicates.h"

OBJC_REGISTER_CLASS(AEAnnotationTheme, NSObject);
OBJC_REGISTER_CLASS(AEAnnotationThemeGreen, AEAnnotationTheme);
OBJC_REGISTER_CLASS(AEAnnotationThemeBlue, AEAnnotationTheme);
OBJC_REGISTER_CLASS(AEAnnotationThemeYellow, AEAnnotationTheme);
OBJC_REGISTER_CLASS(AEAnnotationThemePink, AEAnnotationTheme);
OBJC_REGISTER_CLASS(AEAnnotationThemePurple, AEAnnotationTheme);
OBJC_REGISTER_CLASS(AEAnnotationThemeUnderline, AEAnnotationTheme);

namespace {

// The array reference fixes the length at three, so a shorter or longer row fails to compile.
// Dividing by 255.0 keeps the fraction: 204 becomes 0.8, where integer division would give 0.
UIColorRef themeRGB(const uint8_t (&c)[3], CGFloat alpha = 1) {
    return UIColor::colorWithRed_green_blue_alpha(c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, alpha);
}
UIColorRef grey(int value, CGFloat alpha = 1) { return UIColor::colorWithWhite_alpha(value / 255.0, alpha); }

// Day row first, then night.
const AEAnnotationColorTheme::Colors kGreen{{{215, 250, 127}, {70, 119, 7}},   {{191, 240, 77}, {75, 143, 25}},
                                            {{215, 242, 159}, {71, 116, 7}},   {{195, 229, 122}, {54, 75, 3}},
                                            {5, 46, 3},                        0.42,
                                            0.22,                              "AEMarginNoteGreen"};
// Values are positional and must follow the field order of Colors: base, striation, top and bottom
// as day and night pairs, then the day outer stroke, its opacity, the day inner stroke opacity and
// the icon name.
const AEAnnotationColorTheme::Colors kBlue{{{204, 225, 255}, {62, 58, 133}},  {{174, 204, 252}, {58, 56, 128}},
                                           {{170, 210, 252}, {53, 53, 139}},  {{143, 192, 241}, {44, 43, 107}},
                                           {15, 35, 124},                     0.45,
                                           0.029,                             "AEMarginNoteBlue"};
const AEAnnotationColorTheme::Colors kYellow{{{255, 242, 168}, {128, 108, 0}}, {{250, 239, 99}, {125, 108, 10}},
                                             {{254, 250, 195}, {124, 86, 14}}, {{249, 238, 141}, {108, 81, 8}},
                                             {54, 36, 4},                      0.4,
                                             0.35,                             "AEMarginNoteYellow"};
const AEAnnotationColorTheme::Colors kPink{{{252, 199, 228}, {135, 58, 107}}, {{250, 170, 210}, {135, 58, 107}},
                                           {{254, 189, 230}, {116, 49, 94}},  {{253, 160, 207}, {84, 30, 71}},
                                           {65, 2, 74},                       0.42,
                                           0.15,                              "AEMarginNotePink"};
const AEAnnotationColorTheme::Colors kPurple{{{236, 205, 250}, {87, 49, 97}},  {{217, 171, 238}, {103, 54, 115}},
                                             {{220, 188, 253}, {99, 49, 111}}, {{204, 153, 249}, {76, 36, 84}},
                                             {28, 1, 49},                      0.45,
                                             0.09,                             "AEMarginNotePurple"};

// Shared by the colour themes and the underline theme, which is why the tables carry stroke
// opacities for the day alone.
constexpr double kNightInnerStrokeAlpha = 0.08;
constexpr double kNightOuterStrokeAlpha = 0.4;

}  // namespace

// The base class keeps a reference to the table, not a copy, so a table must outlive its themes;
// these constants last for the whole program. The number must agree with the case for this class
// in themeForAnnotationStyle_invertedContent.
AEAnnotationThemeGreen::AEAnnotationThemeGreen(bool inverted) : AEAnnotationColorTheme(kGreen, 1, inverted) {}
AEAnnotationThemeBlue::AEAnnotationThemeBlue(bool inverted) : AEAnnotationColorTheme(kBlue, 2, inverted) {}
AEAnnotationThemeYellow::AEAnnotationThemeYellow(bool inverted) : AEAnnotationColorTheme(kYellow, 3, inverted) {}
AEAnnotationThemePink::AEAnnotationThemePink(bool inverted) : AEAnnotationColorTheme(kPink, 4, inverted) {}
AEAnnotationThemePurple::AEAnnotationThemePurple(bool inverted) : AEAnnotationColorTheme(kPurple, 5, inverted) {}

AEAnnotationThemeRef AEAnnotationTheme::greenTheme(bool inverted) { return theme<AEAnnotationThemeGreen>(inverted); }
AEAnnotationThemeRef AEAnnotationTheme::blueTheme(bool inverted) { return theme<AEAnnotationThemeBlue>(inverted); }
AEAnnotationThemeRef AEAnnotationTheme::yellowTheme(bool inverted) { return theme<AEAnnotationThemeYellow>(inverted); }
AEAnnotationThemeRef AEAnnotationTheme::pinkTheme(bool inverted) { return theme<AEAnnotationThemePink>(inverted); }
AEAnnotationThemeRef AEAnnotationTheme::purpleTheme(bool inverted) { return theme<AEAnnotationThemePurple>(inverted); }
AEAnnotationThemeRef AEAnnotationTheme::underlineTheme(bool inverted) { return theme<AEAnnotationThemeUnderline>(inverted); }

AEAnnotationThemeRef AEAnnotationTheme::themeForAnnotationStyle_invertedContent(int64_t style, bool inverted) {
    switch (style) {
    case 1: return greenTheme(inverted);
    case 2: return blueTheme(inverted);
    case 3: return yellowTheme(inverted);
    case 4: return pinkTheme(inverted);
    case 5: return purpleTheme(inverted);
    // Zero lands here too, although the underline theme reports 0 as its style, so that number
    // alone does not lead back to it.
    default: return nullptr;
    }
}

AEAnnotationThemeRef AEAnnotationTheme::themeForAnnotationStyle_invertedContent_isUnderline(int64_t style, bool inverted,
                                                                                            bool underline) {
    auto theme = themeForAnnotationStyle_invertedContent(style, inverted);
    // A colour style wins over the flag: style 3 with underline set gives yellow, while style 0
    // with it set gives the underline theme.
    if (!theme && underline) theme = underlineTheme(inverted);
    return theme;
}

AEAnnotationThemeRef AEAnnotationTheme::themeForColor_invertedContent(const CGColorRef& color, bool inverted) {
    // The bounds must match the cases of the switch, because the result is used without a null
    // check. The underline theme stays out of the search, as its highlightBaseColor asserts.
    for (int64_t style = 1; style <= 5; ++style) {
        auto theme = themeForAnnotationStyle_invertedContent(style, inverted);
        // Just the chosen variant is compared: the day blue 204, 225, 255 is found with the flag
        // false, but with it true the blue candidate is 62, 58, 133.
        if (CGColorEqualToColor(theme->highlightBaseColor()->CGColor(), color)) return theme;
    }
    return nullptr;
}

UIImageRef AEAnnotationTheme::marginNoteImage() const {
    const std::string name = marginNoteImageName();
    if (name.empty()) return nullptr;
    return AEAnnotationArtwork::imageNamed(invertedContent() ? name + "-Night" : name);
}

UIColorRef AEAnnotationTheme::noteLinesColor() const {
    return invertedContent() ? UIColor::colorWithWhite_alpha(1, 0.08) : UIColor::colorWithWhite_alpha(0, 0.1);
}

UIFontRef AEAnnotationTheme::noteTextFont() const {
    return isVessaOrLater() ? UIFont::fontWithName_size("Noteworthy-Bold", 16) : UIFont::fontWithName_size("ChalkboardSE-Regular", 17);
}

UIColorRef AEAnnotationTheme::noteTextColor() const { return UIColor::colorWithRed_green_blue_alpha(0.337, 0.506, 0.612, 1); }

UIColorRef AEAnnotationTheme::noteEditorTextColor() const {
    return invertedContent() ? UIColor::whiteColor() : UIColor::blackColor();
}

// ---- Colour themes ----

UIColorRef AEAnnotationColorTheme::highlightBaseColor() const { return themeRGB(colors_.base[invertedContent()]); }
// The bool serves as the row index: false is 0, the day row, and true is 1, the night row.
UIColorRef AEAnnotationColorTheme::highlightStriationColor() const { return themeRGB(colors_.striation[invertedContent()]); }
UIColorRef AEAnnotationColorTheme::noteBackgroundTopColor() const { return themeRGB(colors_.top[invertedContent()]); }
UIColorRef AEAnnotationColorTheme::noteBackgroundBottomColor() const { return themeRGB(colors_.bottom[invertedContent()]); }
UIColorRef AEAnnotationColorTheme::noteOuterStrokeColor() const {
    return invertedContent() ? UIColor::colorWithWhite_alpha(0, kNightOuterStrokeAlpha) : themeRGB(colors_.outer, colors_.outerAlpha);
}
UIColorRef AEAnnotationColorTheme::noteInnerStrokeColor() const {
    // The stroke is white in both variants and only its opacity moves: at night blue rises from
    // 0.029 to 0.08, while green falls from 0.22 to the same value.
    return UIColor::colorWithWhite_alpha(1, invertedContent() ? kNightInnerStrokeAlpha : colors_.innerDayAlpha);
}
std::string AEAnnotationColorTheme::marginNoteImageName() const { return colors_.marginImage; }

// ---- Underline ----

UIColorRef AEAnnotationThemeUnderline::highlightBaseColor() const {
    NSAssert(false, "Shouldn't be asking an underline for its highlightBaseColor");
    return UIColor::blackColor();
}
UIColorRef AEAnnotationThemeUnderline::highlightStriationColor() const {
    NSAssert(false, "Shouldn't be asking an underline for its highlightStriationColor");
    return UIColor::blackColor();
}
// pick returns a reference to one of these temporaries, valid only within this full expression;
// grey takes the number by value, so no reference is kept. White by day becomes 87 / 255, about
// 0.34, at night.
UIColorRef AEAnnotationThemeUnderline::noteBackgroundTopColor() const { return grey(pick(255, 87)); }
UIColorRef AEAnnotationThemeUnderline::noteBackgroundBottomColor() const { return grey(pick(236, 67)); }
UIColorRef AEAnnotationThemeUnderline::noteOuterStrokeColor() const {
    static const uint8_t kOuter[3] = {39, 39, 39};
    return invertedContent() ? UIColor::colorWithWhite_alpha(0, kNightOuterStrokeAlpha) : themeRGB(kOuter, 0.4);
}
UIColorRef AEAnnotationThemeUnderline::noteInnerStrokeColor() const {
    return UIColor::colorWithWhite_alpha(1, invertedContent() ? kNightInnerStrokeAlpha : 0.35);
}
std::string AEAnnotationThemeUnderline::marginNoteImageName() const { return "AEMarginNoteUnderline"; }
// Replaces the base class's faint black with an opaque 191, 210, 215 by day, and raises the white
// from 0.08 to 0.1 at night.
UIColorRef AEAnnotationThemeUnderline::noteLinesColor() const {
    static const uint8_t kLines[3] = {191, 210, 215};
    return invertedContent() ? UIColor::colorWithWhite_alpha(1, 0.1) : themeRGB(kLines);
}
