#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CoreGraphics/CGContext.h"
#include "ImageIO/CGImageSource.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIImage.h"

enum QVGenericBookCoverStyle : int32_t {
    QVGenericBookCoverStyleGeneric = 0,
    QVGenericBookCoverStyleLeather = 1,
    QVGenericBookCoverStylePaperboard = 2,
};

enum QVGenericBookCoverColor : uint32_t {
    QVGenericBookCoverColorRed = 0,
    QVGenericBookCoverColorLightBrown = 1,
    QVGenericBookCoverColorDarkBrown = 2,
    QVGenericBookCoverColorGreen = 3,
    QVGenericBookCoverColorLightBlue = 4,
    QVGenericBookCoverColorDarkBlue = 5,
    QVGenericBookCoverColorPurple = 6,
    QVGenericBookCoverColorGray = 7,
};

// The cover of a book that has no artwork: a background (a plain book, or a leather or paperboard
// binding tinted to one of eight colours), a spine binding on the plain book when asked, a foil
// border on leather, and the title and author set in a box and a band whose font sizes shrink (down
// to 8) until the text fits. Every picture is drawn here; the backgrounds are cached per process
// (bounded, keyed by everything that changes them). Each drawing step is virtual so a variant can
// replace one. Layout is in units of a hundredth of the cover's width, a cover being 100 x 150 units.
//
// Fonts: the title in a bold serif (DejaVu Serif Bold on the plain book, Liberation Serif Bold on the
// bindings), the author in DejaVu Sans Bold on the plain book and Liberation Serif Bold otherwise.
class QVGenericBookCover {
public:
    QVGenericBookCover(std::optional<std::string> title, std::optional<std::string> author, CGSize size);
    virtual ~QVGenericBookCover() = default;

    // The image of the cover; nullptr for an empty size.
    virtual UIImageRef CreateBookCoverImage();
    // In a context of the cover's size with the origin at the top left.
    virtual void Draw(const CGContextRef& c);
    virtual void DrawBackground(const CGContextRef& c);
    virtual void DrawBinding(const CGContextRef& c);
    virtual void DrawBorder(const CGContextRef& c);
    virtual void DrawTitle(const CGContextRef& c);
    virtual void DrawTitleBackground(const CGContextRef& c, CGRect rect);
    virtual void DrawAuthor(const CGContextRef& c);

    // Covers are 2:3: too wide loses width, too narrow gains height.
    static CGSize SizeThatFits(CGSize size);
    // A picture of the main bundle by file name, kept in the covers' cache (until
    // QVGenericBookCoverClearCache); nothing when the bundle has no such file.
    static UIImageRef CreateImageWithFileName(const std::string& fileName);
    CGSize size() const { return size_; }
    QVGenericBookCoverStyle style() const { return style_; }
    void setStyle(QVGenericBookCoverStyle s) { style_ = s; }
    QVGenericBookCoverColor color() const { return color_; }
    void setColor(QVGenericBookCoverColor c) { color_ = c; }
    bool binding() const { return binding_; }
    void setBinding(bool b) { binding_ = b; }

    // The largest size from `fontSize` (held within 9 and 20; 11 when 0) down to 8 at which the
    // string fits `maxWidth` x `maxHeight` units, its longest word on one line; at 8 it is taken
    // whatever the height. Answers (maxWidth, fitted height at most maxHeight) and writes the size back.
    CGSize RectForString(const std::optional<std::string>& string, const std::string& fontName, CGSize max,
                         float* fontSize) const;
    // Hue (degrees), saturation and lightness (percent) of the binding's tint; zeros on the plain book.
    void GetHSLAdjustments(float* hue, float* saturation, float* lightness) const;
    UIColorRef CreateTitleColor() const;
    UIColorRef CreateAuthorColor() const;
    // The key under which the drawn background is cached.
    std::string BackgroundCacheKey() const;

protected:
    // Sets the text in the font, colour and letter spacing; on a binding it is first pressed in
    // (black at half strength, a pixel higher).
    void DrawAttributedString(const std::string& string, const std::string& fontName, float fontSize, CGRect rect,
                              const UIColorRef& color, CGFloat spacing) const;
    CGFloat unit() const { return size_.width / 100; }
    // A rectangle in units with the origin at the bottom left, in the context's points.
    CGRect UnitRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h) const;

    std::optional<std::string> title_, author_;
    CGSize size_;
    QVGenericBookCoverStyle style_ = QVGenericBookCoverStyleGeneric;
    QVGenericBookCoverColor color_ = QVGenericBookCoverColorRed;
    bool binding_ = false;
};

UIImageRef QVGenericBookCoverCreateImage(const std::optional<std::string>& title, const std::optional<std::string>& author,
                                         CGSize size, bool binding);
UIImageRef QVGenericBookCoverCreateImageWithStyle(const std::optional<std::string>& title,
                                                  const std::optional<std::string>& author, CGSize size, bool binding,
                                                  QVGenericBookCoverStyle style, QVGenericBookCoverColor color);
// "<style>.<colour>", as made by QVGenericBookCoverCreateTemplateWithStyleAndColor; nullptr without a dot.
UIImageRef QVGenericBookCoverCreateImageWithTemplate(const std::optional<std::string>& title,
                                                     const std::optional<std::string>& author, CGSize size, bool binding,
                                                     const std::string& templateString);
UIImageRef QVGenericBookCoverCreateImageWithItemID(const std::optional<std::string>& title,
                                                   const std::optional<std::string>& author, CGSize size, bool binding,
                                                   const std::optional<std::string>& itemID);
QVGenericBookCoverStyle QVGenericBookCoverStyleFromString(const std::optional<std::string>& string);
QVGenericBookCoverColor QVGenericBookCoverColorFromString(const std::optional<std::string>& string);
std::string QVGenericBookCoverCreateTemplateWithStyleAndColor(QVGenericBookCoverStyle style, QVGenericBookCoverColor color);
// A binding and colour picked by the MD5 of the identifier, so a book keeps its cover.
std::optional<std::string> QVGenericBookCoverCreateTemplateWithItemID(const std::optional<std::string>& itemID);
// Whether an image is a generated cover: its IPTC fixture identifier is a template ("<style>.<colour>",
// more parts allowed) whose style word names a leather or paperboard binding.
bool QVGenericBookCoverIsGenericBookCoverImageSource(const CGImageSourceRef& source);
void QVGenericBookCoverClearCache();
size_t QVGenericBookCoverCacheCount();
