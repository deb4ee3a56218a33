#pragma once

#include <memory>
#include <string>

#include "CoreGraphics/CGColor.h"
#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSObject.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIImage.h"

// The colours, images and fonts one annotation style is drawn with: the highlight fill and its
// striations, the note card, its ruled lines and text, the margin-note icon. One subclass per style
// (green, blue, yellow, pink, purple, underline), each in a day and a night variant
// (`invertedContent`: content shown light on dark).
class AEAnnotationTheme : public NSObject {
public:
    explicit AEAnnotationTheme(bool invertedContent = false) : invertedContent_(invertedContent) {}

    bool invertedContent() const { return invertedContent_; }
    void setInvertedContent(bool inverted) { invertedContent_ = inverted; }

    // Styles 1 to 5 give the colour themes; anything else none.
    static std::shared_ptr<AEAnnotationTheme> themeForAnnotationStyle_invertedContent(int64_t style, bool inverted);
    // The style's theme; only without one and with the underline flag, the underline theme.
    static std::shared_ptr<AEAnnotationTheme> themeForAnnotationStyle_invertedContent_isUnderline(int64_t style, bool inverted,
                                                                                                 bool underline);
    // The first colour theme (green, blue, yellow, pink, purple) whose base colour for the flag equals it.
    static std::shared_ptr<AEAnnotationTheme> themeForColor_invertedContent(const CGColorRef& color, bool inverted);
    static std::shared_ptr<AEAnnotationTheme> greenTheme(bool inverted);
    static std::shared_ptr<AEAnnotationTheme> blueTheme(bool inverted);
    static std::shared_ptr<AEAnnotationTheme> yellowTheme(bool inverted);
    static std::shared_ptr<AEAnnotationTheme> pinkTheme(bool inverted);
    static std::shared_ptr<AEAnnotationTheme> purpleTheme(bool inverted);
    static std::shared_ptr<AEAnnotationTheme> underlineTheme(bool inverted);
    // `theme:` of a subclass: a new instance of T.
    template <class T>
    static std::shared_ptr<AEAnnotationTheme> theme(bool inverted) {
        return std::make_shared<T>(inverted);
    }

    // Every colour theme answers these; the base has none (nullptr).
    virtual UIColorRef highlightBaseColor() const { return nullptr; }
    virtual UIColorRef highlightStriationColor() const { return highlightBaseColor(); }
    virtual UIColorRef noteBackgroundTopColor() const { return nullptr; }
    virtual UIColorRef noteBackgroundBottomColor() const { return nullptr; }
    virtual UIColorRef noteOuterStrokeColor() const { return nullptr; }
    virtual UIColorRef noteInnerStrokeColor() const { return nullptr; }
    // The icon in the page margin; its name is marginNoteImageName().
    virtual std::string marginNoteImageName() const { return {}; }
    UIImageRef marginNoteImage() const;

    virtual UIColorRef noteLinesColor() const;
    CGFloat noteShadowRadius() const { return 23; }
    float noteShadowOpacity() const { return 0.3f; }
    UIColorRef noteShadowColor() const { return UIColor::blackColor(); }
    CGSize noteShadowOffset() const { return {0, 6}; }
    UIFontRef noteTextFont() const;
    UIColorRef noteTextColor() const;
    UIColorRef noteEditorTextColor() const;
    virtual bool isUnderline() const { return false; }
    virtual int64_t annotationStyle() const { return 1; }

protected:
    // The day or night value.
    template <class T>
    const T& pick(const T& day, const T& night) const {
        return invertedContent_ ? night : day;
    }

private:
    bool invertedContent_ = false;
};
using AEAnnotationThemeRef = std::shared_ptr<AEAnnotationTheme>;

// The colour themes: their colours come from one table per style.
class AEAnnotationColorTheme : public AEAnnotationTheme {
public:
    struct Colors {
        uint8_t base[2][3], striation[2][3], top[2][3], bottom[2][3], outer[3];
        double outerAlpha, innerDayAlpha;
        const char* marginImage;
    };
    AEAnnotationColorTheme(const Colors& colors, int64_t style, bool inverted)
        : AEAnnotationTheme(inverted), colors_(colors), style_(style) {}

    UIColorRef highlightBaseColor() const override;
    UIColorRef highlightStriationColor() const override;
    UIColorRef noteBackgroundTopColor() const override;
    UIColorRef noteBackgroundBottomColor() const override;
    UIColorRef noteOuterStrokeColor() const override;
    UIColorRef noteInnerStrokeColor() const override;
    std::string marginNoteImageName() const override;
    int64_t annotationStyle() const override { return style_; }

private:
    const Colors& colors_;
    int64_t style_;
};

class AEAnnotationThemeGreen : public AEAnnotationColorTheme {
public:
    explicit AEAnnotationThemeGreen(bool inverted = false);
};
class AEAnnotationThemeBlue : public AEAnnotationColorTheme {
public:
    explicit AEAnnotationThemeBlue(bool inverted = false);
};
class AEAnnotationThemeYellow : public AEAnnotationColorTheme {
public:
    explicit AEAnnotationThemeYellow(bool inverted = false);
};
class AEAnnotationThemePink : public AEAnnotationColorTheme {
public:
    explicit AEAnnotationThemePink(bool inverted = false);
};
class AEAnnotationThemePurple : public AEAnnotationColorTheme {
public:
    explicit AEAnnotationThemePurple(bool inverted = false);
};

// Underlines have no highlight colour of their own: asking for one is a programming error.
class AEAnnotationThemeUnderline : public AEAnnotationTheme {
public:
    explicit AEAnnotationThemeUnderline(bool inverted = false) : AEAnnotationTheme(inverted) {}
    UIColorRef highlightBaseColor() const override;
    UIColorRef highlightStriationColor() const override;
    UIColorRef noteBackgroundTopColor() const override;
    UIColorRef noteBackgroundBottomColor() const override;
    UIColorRef noteOuterStrokeColor() const override;
    UIColorRef noteInnerStrokeColor() const override;
    std::string marginNoteImageName() const override;
    UIColorRef noteLinesColor() const override;
    bool isUnderline() const override { return true; }
    int64_t annotationStyle() const override { return 0; }
};
