/*
 * Draws a substitute cover picture for a book from its title and author, in a 2:3 shape, as a
 * plain cream book or a tinted leather or paperboard binding. The create functions turn a template
 * string or an item identifier into a style and colour, set them on a QVGenericBookCover and ask
 * it for the image. The cover draws its background, or takes it from a process-wide cache keyed by
 * appearance, and then lays title and author over it, so cached pictures carry no text. Text is
 * fitted in cover units and scaled to pixels afterwards, and fitted sizes are cached too. The two
 * caches have separate mutexes, neither held while drawing or measuring.
 */
#include "DefaultCovers/QVGenericBookCover.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>

#include "CommonCrypto/CommonDigest.h"
#include "Foundation/NSBundle.h"
#include "ImageIO/CGImageProperties.h"
#include "UIKit/NSAttributedString.h"
#include "UIKit/NSParagraphStyle.h"
#include "UIKit/NSStringDrawing.h"
#include "UIKit/TextLayout.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIGraphics.h"
#include "Utilities/CFStringLongestWord.h"
#include "Utilities/UIImage+QVAdditions.h"

namespace {

// The three floats are shifts applied to the red base picture, not a colour of their own; author
// is the text colour for that binding, as red, green and blue from 0 to 255.
struct ColorEntry {
    const char* word;
    float hue, saturation, lightness;
    int author[3];
};

// Position matters: GetHSLAdjustments and CreateAuthorColor index this table with the colour's
// numeric value, and QVGenericBookCoverColorFromString casts a position back to a colour.
// Reordering or inserting entries means changing the enum as well. Red has zero shifts because the
// base is already red.
constexpr ColorEntry kColors[] = {
    {"red", 0, 0, 0, {191, 83, 73}},          {"ltbrown", 20, -18, 3, {191, 132, 73}},
    {"dkbrown", 20, 0, -37, {191, 135, 96}},  {"green", 70, -50, -25, {119, 158, 62}},
    {"ltblue", -165, 0, 0, {96, 159, 191}},   {"dkblue", -150, -25, -25, {60, 125, 158}},
    {"purple", -100, -62, -12, {144, 120, 191}}, {"gray", -140, -88, -18, {120, 120, 128}},
};

// The generic style's fonts stand in for a bold book face and a bold humanist sans; the bindings'
// for a bold transitional serif.
constexpr char kGenericTitleFont[] = "DejaVu Serif-Bold";
constexpr char kBindingFont[] = "Georgia-Bold";
constexpr char kGenericAuthorFont[] = "DejaVu Sans-Bold";
constexpr size_t kCacheLimit = 48;   // drawn backgrounds kept; the oldest go first
constexpr size_t kMaxIDBytes = 256;  // identifier bytes hashed for a template

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char holding a UTF-8 byte can be.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

UIColorRef rgb255(int r, int g, int b, CGFloat a = 1) { return UIColor::colorWithRed_green_blue_alpha(r / 255.0, g / 255.0, b / 255.0, a); }

// The mutex guards all three containers. order holds the keys of images in the order they were
// added, so the two must change together; pictures has no limit and shrinks only when the caches
// are cleared.
struct BackgroundCache {
    std::mutex mutex;
    std::map<std::string, UIImageRef> images;
    std::deque<std::string> order;
    // Bundle pictures by path; a missing file is remembered as no picture.
    std::map<std::string, UIImageRef> pictures;
};
// Allocated once and never destroyed, so a thread still drawing while the process exits does not
// meet a destroyed mutex.
BackgroundCache& backgroundCache() {
    static auto* cache = new BackgroundCache;
    return *cache;
}

// A small deterministic noise, so that covers look the same on every run.
uint32_t noise(uint32_t x) {
    // Shifts with xor and odd multiplications can both be undone, so different inputs give
    // different outputs. Zero stays zero, which leaves the top left grain cell of a binding
    // unshaded.
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

void fillCoverRect(const CGContextRef& c, CGRect r, int red, int green, int blue, CGFloat alpha = 1) {
    CGContextSetRGBFillColor(c, red / 255.0, green / 255.0, blue / 255.0, alpha);
    CGContextFillRect(c, r);
}

// The plain book: cream boards with a darker edge and a shadowed spine fold.
void drawGenericBook(const CGContextRef& c, CGSize s) {
    fillCoverRect(c, CGRectMake(0, 0, s.width, s.height), 231, 222, 196);
    const int bands = 24;
    // The wash deepens with y, from alpha 0 to 0.0575 in the last band (0.06 * 23/24). The extra
    // pixel of height lets neighbouring bands overlap, so fractional band heights leave no gaps.
    for (int i = 0; i < bands; ++i) {
        const CGFloat t = static_cast<CGFloat>(i) / bands;
        fillCoverRect(c, CGRectMake(0, s.height * t, s.width, s.height / bands + 1), 120, 100, 60, 0.06 * t);
    }
    // The fold scales with the cover: at width 200 it starts at 12 and is 2.4 wide. Below about 84
    // pixels the minimum of 1 takes over, so that it does not fade away.
    fillCoverRect(c, CGRectMake(s.width * 0.06, 0, std::max<CGFloat>(1, s.width * 0.012), s.height), 120, 100, 70, 0.25);
    fillCoverRect(c, CGRectMake(s.width - std::max<CGFloat>(1, s.width * 0.015), 0, s.width * 0.015, s.height), 90, 75, 50, 0.35);
}

// Red leather or paperboard; the other colours are tints of it.
void drawBindingBase(const CGContextRef& c, CGSize s, bool leather) {
    if (leather) fillCoverRect(c, CGRectMake(0, 0, s.width, s.height), 104, 24, 20);
    else fillCoverRect(c, CGRectMake(0, 0, s.width, s.height), 122, 36, 28);
    // Grain cells grow with the cover: 5 pixels at width 300, 2 at anything under 180. The minimum
    // also keeps the loops below moving, since a width under 60 would otherwise give a step of 0.
    const int step = std::max(2, static_cast<int>(s.width / 60));
    for (int y = 0; y < static_cast<int>(s.height); y += step) {
        for (int x = 0; x < static_cast<int>(s.width); x += step) {
            // One noise value serves two choices: the low eight bits set the strength, up to 0.16
            // for leather and 0.09 for paperboard, and the next bit decides between lightening and
            // darkening.
            const uint32_t n = noise(static_cast<uint32_t>(y * 7919 + x));
            const CGFloat a = (n & 0xff) / 255.0 * (leather ? 0.16 : 0.09);
            if (n & 0x100) fillCoverRect(c, CGRectMake(x, y, step, step), 255, 220, 200, a);
            else fillCoverRect(c, CGRectMake(x, y, step, step), 0, 0, 0, a);
        }
    }
    if (!leather) {
        // Fibres: faint horizontal streaks.
        for (int i = 0; i < static_cast<int>(s.height / 3); ++i) {
            // The product wraps in 32 bits by design of unsigned arithmetic. The remainder by 100
            // places the streak's left end and the higher bits its row; the maximum with 1
            // prevents a division by zero when the height is below one pixel.
            const uint32_t n = noise(static_cast<uint32_t>(i) * 2654435761U);
            fillCoverRect(c, CGRectMake((n % 100) / 100.0 * s.width, (n >> 8) % static_cast<uint32_t>(std::max<CGFloat>(1, s.height)),
                               s.width * 0.2, 1),
                 255, 235, 220, 0.12);
        }
    }
    // Darker towards the edges.
    const CGFloat edge = std::max<CGFloat>(2, s.width * 0.04);
    // At width 200 the edge is 8, giving strokes 2 wide at insets 0, 2, 4 and 6. A stroke is
    // centred on its path, so half of the outermost one falls outside the picture.
    for (int i = 0; i < 4; ++i) {
        const CGFloat inset = edge * i / 4;
        CGContextSetRGBStrokeColor(c, 0, 0, 0, 0.12);
        CGContextSetLineWidth(c, edge / 4);
        CGContextStrokeRect(c, CGRectInset(CGRectMake(0, 0, s.width, s.height), inset, inset));
    }
}

}  // namespace

// The size is reduced to the cover's shape here, so later steps work from size_ and not from the
// size the caller asked for.
QVGenericBookCover::QVGenericBookCover(std::optional<std::string> title, std::optional<std::string> author, CGSize size)
    : title_(std::move(title)), author_(std::move(author)), size_(SizeThatFits(size)) {}

// Shrinks one side to reach 2:3 and never enlarges beyond rounding: 100 x 100 becomes 67 x 100, 50
// x 100 becomes 50 x 75, and an exact 2:3 size is returned unchanged.
CGSize QVGenericBookCover::SizeThatFits(CGSize size) {
    const CGFloat d = size.height * 2 / 3;
    if (size.width > d) size.width = std::round(static_cast<float>(d));
    else if (size.width < d) size.height = std::round(static_cast<float>(size.width * 1.5));
    return size;
}

// Cover units count upwards from the bottom left corner while the context counts downwards from
// the top, hence the flip. With a height of 150 and a unit of 1, a box at y 12 that is 31 high
// gets its top at 107.
CGRect QVGenericBookCover::UnitRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h) const {
    const CGFloat u = unit();
    return CGRectMake(x * u, size_.height - (y + h) * u, w * u, h * u);
}

UIImageRef QVGenericBookCover::CreateBookCoverImage() {
    // Written as a negated test so that a NaN side is turned away along with zero and negative
    // ones.
    if (!(size_.width > 0 && size_.height > 0)) return nullptr;
    UIGraphicsBeginImageContextWithOptions(size_, true, 1);
    if (const CGContextRef c = UIGraphicsGetCurrentContext()) Draw(c);
    // Let go of the context first: the picture then takes its pixels over rather than a copy.
    return UIGraphicsGetImageAndEndImageContext();
}

// A name the bundle does not resolve returns before the cache is touched. A null result from
// loading is stored, so that path is not read again until the caches are cleared.
UIImageRef QVGenericBookCover::CreateImageWithFileName(const std::string& fileName) {
    const auto path = NSBundle::mainBundle()->pathForResource_ofType(fileName, "");
    if (!path) return nullptr;
    auto& cache = backgroundCache();
    {
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.pictures.find(*path); it != cache.pictures.end()) return it->second;
    }
    // Loaded without the lock, so other covers need not wait for the disk. Two threads may load
    // the same path at once; the later result replaces the earlier one.
    UIImageRef image = UIImage::imageWithContentsOfFile(*path);
    std::lock_guard lock(cache.mutex);
    cache.pictures[*path] = image;
    return image;
}

std::string QVGenericBookCover::BackgroundCacheKey() const {
    // Everything that changes the drawn background: a cover differing in any of these draws anew.
    return std::to_string(style_) + "." + std::to_string(color_) + "." + (binding_ ? "1" : "0") + "." +
           std::to_string(static_cast<int>(size_.width)) + "x" + std::to_string(static_cast<int>(size_.height));
}

// The context passed in must also be the current UIGraphics context, because the snapshot below
// and the text drawing use the current one.
void QVGenericBookCover::Draw(const CGContextRef& c) {
    const std::string key = BackgroundCacheKey();
    UIImageRef background;
    {
        auto& cache = backgroundCache();
        std::lock_guard lock(cache.mutex);
        // A hit does not renew the entry's place in order, so eviction goes by when a background
        // was drawn, not by when it was last used.
        if (auto it = cache.images.find(key); it != cache.images.end()) background = it->second;
    }
    if (background) {
        background->drawInRect(CGRectMake(0, 0, size_.width, size_.height));
    } else {
        DrawBackground(c);
        if (binding_) DrawBinding(c);
        DrawBorder(c);
        // The snapshot has to be taken before the title and author are drawn, or one book's text
        // would appear on other covers with the same key.
        if (auto image = UIGraphicsGetImageFromCurrentImageContext()) {
            auto& cache = backgroundCache();
            std::lock_guard lock(cache.mutex);
            // Two threads can miss on the same key and both draw it. Only the one whose insertion
            // succeeds adds the key to order, which keeps one entry there per image and the
            // eviction below in step.
            if (cache.images.emplace(key, image).second) cache.order.push_back(key);
            while (cache.images.size() > kCacheLimit) {
                cache.images.erase(cache.order.front());
                cache.order.pop_front();
            }
        }
    }
    DrawTitle(c);
    DrawAuthor(c);
}

void QVGenericBookCover::DrawBackground(const CGContextRef& c) {
    if (style_ == QVGenericBookCoverStyleGeneric) {
        drawGenericBook(c, size_);
        return;
    }
    // The base needs a context of its own because the tint works on a finished picture. Ending it
    // makes the outer context current again before the result is drawn there.
    UIGraphicsBeginImageContextWithOptions(size_, true, 1);
    drawBindingBase(UIGraphicsGetCurrentContext(), size_, style_ == QVGenericBookCoverStyleLeather);
    UIImageRef base = UIGraphicsGetImageAndEndImageContext();
    if (!base) return;
    float h = 0, s = 0, l = 0;
    GetHSLAdjustments(&h, &s, &l);
    // Red needs no tint, and a value beyond gray has no table entry. If the adjustment yields no
    // picture, the red base is used as it is.
    if (color_ != QVGenericBookCoverColorRed && color_ <= QVGenericBookCoverColorGray) {
        if (auto tinted = CGImageCreateFromImageAdjustingHSL(base->CGImage(), h, s, l)) base = UIImage::imageWithCGImage(tinted);
    }
    base->drawInRect(CGRectMake(0, 0, size_.width, size_.height));
}

void QVGenericBookCover::DrawBinding(const CGContextRef& c) {
    if (style_ != QVGenericBookCoverStyleGeneric) return;
    // A cloth strip along the spine, 6 pixels wide, rounded by its shading.
    const int shades[6] = {70, 92, 104, 98, 84, 60};
    // Six columns of one pixel each, whatever the cover's size. The brightest is the third, at
    // 104, 86, 66, and the darkest the last, at 60, 42, 22.
    for (int i = 0; i < 6; ++i) fillCoverRect(c, CGRectMake(i, 0, 1, size_.height), shades[i], shades[i] - 18, shades[i] - 38);
}

void QVGenericBookCover::DrawBorder(const CGContextRef& c) {
    if (style_ != QVGenericBookCoverStyleLeather) return;
    const CGFloat u = unit();
    // The frame leaves 8 units on the spine side and 4 on the other three. Rounding outwards to
    // whole pixels keeps the rules sharp.
    const CGRect r = CGRectIntegral(CGRectMake(8 * u, 4 * u, size_.width - 12 * u, size_.height - 8 * u));
    const CGFloat line = std::max<CGFloat>(1, std::round(u * 0.6));
    // A frame this small has no room for two rules on both sides, so none is drawn.
    if (r.size.width <= 4 * line || r.size.height <= 4 * line) return;
    // Gold foil: an outer rule and a finer inner one.
    CGContextSetRGBStrokeColor(c, 0.86, 0.72, 0.42, 0.9);
    // Insetting by half the line width keeps the stroke inside the frame. With a line of 3, the
    // outer rule covers 0 to 3 and the inner one, 1.5 wide around 7.5, covers 6.75 to 8.25,
    // leaving a gap between them.
    CGContextStrokeRectWithWidth(c, CGRectInset(r, line / 2, line / 2), line);
    CGContextSetRGBStrokeColor(c, 0.86, 0.72, 0.42, 0.7);
    CGContextStrokeRectWithWidth(c, CGRectInset(r, line * 2.5, line * 2.5), std::max<CGFloat>(1, line / 2));
}

// Any of the pointers may be null. The range test comes before the table lookup, so the generic
// style or a colour beyond gray reports zero shifts and reads nothing out of bounds.
void QVGenericBookCover::GetHSLAdjustments(float* hue, float* saturation, float* lightness) const {
    const bool tinted = (style_ == QVGenericBookCoverStyleLeather || style_ == QVGenericBookCoverStylePaperboard) &&
                        color_ <= QVGenericBookCoverColorGray;
    const ColorEntry none{"", 0, 0, 0, {0, 0, 0}};
    const ColorEntry& e = tinted ? kColors[color_] : none;
    if (hue) *hue = e.hue;
    if (saturation) *saturation = e.saturation;
    if (lightness) *lightness = e.lightness;
}

UIColorRef QVGenericBookCover::CreateTitleColor() const {
    return style_ == QVGenericBookCoverStyleGeneric ? rgb255(86, 84, 77) : rgb255(255, 240, 224);
}

UIColorRef QVGenericBookCover::CreateAuthorColor() const {
    // Besides serving the generic style, this return guards the table lookup below against a
    // colour beyond gray.
    if (style_ == QVGenericBookCoverStyleGeneric || color_ > QVGenericBookCoverColorGray) return rgb255(98, 92, 72);
    const auto& a = kColors[color_].author;
    return rgb255(a[0], a[1], a[2]);
}

namespace {

NSAttributes textAttributes(const std::string& fontName, CGFloat fontSize, CGFloat spacing, const UIColorRef& color) {
    auto style = NSParagraphStyle::defaultParagraphStyle()->mutableCopy();
    style->setAlignment(NSTextAlignmentCenter);
    style->setLineBreakMode(NSLineBreakByWordWrapping);
    // Fitting uses a spacing of 1 with the size in cover units, and drawing uses the unit u with
    // the size times u. The limits are then (s + 1) and (s + 1) * u, so lines fitted in units keep
    // their proportions in pixels.
    style->setMaximumLineHeight(fontSize + spacing);
    NSAttributes attributes;
    attributes.set(NSFontAttributeName, Value(UIFont::fontWithName_size(fontName, fontSize)));
    attributes.set(NSParagraphStyleAttributeName, Value(style));
    if (color) attributes.set(NSForegroundColorAttributeName, Value(color));
    return attributes;
}

}  // namespace

namespace {

// Fitting measures the text at each size it tries, which costs more than drawing it. Its answer is
// in cover units, the same at every pixel size, so a book redrawn (in a list, on a shelf, at another
// size) is fitted once per process.
struct FitCache {
    // Both values are in cover units; size is whole because fitting tries only whole sizes.
    struct Fit {
        int size;
        CGFloat height;
    };
    std::mutex mutex;
    std::map<std::string, Fit> fits;
};
FitCache& fitCache() {
    static auto* cache = new FitCache;
    return *cache;
}
// On reaching this count the whole map is emptied rather than its oldest entries, which costs a
// new fitting per text but needs no record of order.
constexpr size_t kFitCacheLimit = 512;

// The starting size belongs in the key because a lower start can end in a smaller fit. The text
// comes last, so separators inside it cannot be mistaken for the fields before it.
std::string fitKey(const std::string& string, const std::string& fontName, CGSize max, int start) {
    return fontName + '\x1f' + std::to_string(max.width) + 'x' + std::to_string(max.height) + '@' + std::to_string(start) + '\x1f' +
           string;
}

// The largest size from start down to 8 at which the string fits the box, its longest word on one
// line (8 whatever the result); the box's width and the text's height, at most the box's.
CGSize fitString(const std::string& string, const std::string& fontName, CGSize max, int start, float* fontSize) {
    const auto longest = CFStringCopyLongestWordInString(string);
    bool wordFits = false;
    CGSize measured{};
    for (int s = start; s >= 8; --s) {
        // Once the longest word fits, smaller sizes skip this check. A text without a longest word
        // is judged by its box alone.
        if (!wordFits && longest) {
            const CGSize w = NSStringDrawing::sizeWithAttributes(*longest, textAttributes(fontName, s, 1, nullptr));
            wordFits = w.width <= max.width;
            // Size 8 does not skip ahead, so the text is measured there even when its longest word
            // is too wide.
            if (!wordFits && s > 8) continue;
        }
        // The huge height lets the text wrap freely and report its real height, which is then
        // compared with the box.
        measured = NSStringDrawing::boundingRectWithSize_options_attributes_context(
                       string, CGSizeMake(max.width, 100000), NSStringDrawingUsesLineFragmentOrigin,
                       textAttributes(fontName, s, 1, nullptr), nullptr)
                       .size;
        if (s == 8 || (measured.height <= max.height && measured.width <= max.width)) {
            if (fontSize) *fontSize = static_cast<float>(s);
            break;
        }
    }
    return {max.width, std::min<CGFloat>(std::ceil(measured.height), max.height)};
}

}  // namespace

// fontSize carries the size to start from in and the accepted size out. A missing string gives an
// empty size and leaves fontSize as it was.
CGSize QVGenericBookCover::RectForString(const std::optional<std::string>& string, const std::string& fontName, CGSize max,
                                         float* fontSize) const {
    if (!string) return CGSizeZero;
    const float given = fontSize && *fontSize > 0 ? *fontSize : 11;
    // The lower bound of 9 keeps the start above the floor of 8, so fitting tries at least one
    // size and ends with an accepted one. The generic author's 8 therefore starts at 9.
    const int start = static_cast<int>(std::clamp(given, 9.0F, 20.0F));
    const std::string key = fitKey(*string, fontName, max, start);
    auto& cache = fitCache();
    {
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.fits.find(key); it != cache.fits.end()) {
            if (fontSize) *fontSize = static_cast<float>(it->second.size);
            return {max.width, it->second.height};
        }
    }
    float accepted = static_cast<float>(start);
    // Measured without the lock. Threads fitting the same text at once repeat the work and store
    // the same answer.
    const CGSize fitted = fitString(*string, fontName, max, start, &accepted);
    if (fontSize) *fontSize = accepted;
    std::lock_guard lock(cache.mutex);
    if (cache.fits.size() >= kFitCacheLimit) cache.fits.clear();
    cache.fits[key] = {static_cast<int>(accepted), fitted.height};
    return fitted;
}

// Sizes, spacing and rect are in pixels here, already multiplied by the unit. A null colour draws
// opaque black.
void QVGenericBookCover::DrawAttributedString(const std::string& string, const std::string& fontName, float fontSize, CGRect rect,
                                              const UIColorRef& color, CGFloat spacing) const {
    const CGContextRef context = UIGraphicsGetCurrentContext();
    if (!context) return;
    // Laid out once, drawn in each colour.
    const TextLayout layout(NSAttributedString(string, textAttributes(fontName, fontSize, spacing, nullptr)), rect.size, true, 0);
    if (style_ != QVGenericBookCoverStyleGeneric) {
        // A dark impression one pixel above, so the letters look pressed into the binding.
        const CGFloat shadow[4] = {0, 0, 0, 0.5};
        // Drawn before the coloured text, which then covers it except for the pixel that shows
        // above.
        layout.draw(context, CGPointMake(rect.origin.x, rect.origin.y - 1), shadow);
    }
    CGFloat rgba[4] = {0, 0, 0, 1};
    if (color) color->CGColor()->getRGBA(rgba);
    layout.draw(context, rect.origin, rgba);
}

void QVGenericBookCover::DrawTitle(const CGContextRef& c) {
    if (!title_) return;
    const bool generic = style_ == QVGenericBookCoverStyleGeneric;
    const std::string font = generic ? kGenericTitleFont : kBindingFont;
    float size = generic ? 15 : 11;
    const CGFloat x = generic ? 21 : (style_ == QVGenericBookCoverStyleLeather ? 12 : 14);
    const CGFloat width = generic ? 65 : 80, base = generic ? 81 : 88, band = 51;
    const CGFloat t = RectForString(title_, font, {width, band}, &size).height;
    // Centres the text in a band 51 units high that starts at base. For the generic style, a text
    // 21 high gives 81 + 15 = 96, leaving 15 units free below and above it.
    const CGFloat y = base - std::ceil((t - band) / 2);
    const CGFloat u = unit();
    // The panel reaches 7 units past the text at the sides and 9 above and below. It must be drawn
    // first, or it would veil the letters.
    DrawTitleBackground(c, CGRectIntegral(UnitRect(x - 7, y - 9, width + 14, t + 18)));
    CGRect text = UnitRect(x, y, width, t);
    text.size.height = std::ceil(t * u);
    DrawAttributedString(*title_, font, size * static_cast<float>(u), text, CreateTitleColor(), u);
}

void QVGenericBookCover::DrawTitleBackground(const CGContextRef& c, CGRect r) {
    if (style_ != QVGenericBookCoverStyleGeneric) return;
    // Antialiasing is switched off for crisp panel edges; saving and restoring the state keeps
    // that setting and the colours from reaching the text drawn next.
    CGContextSaveGState(c);
    CGContextSetShouldAntialias(c, false);
    CGContextSetRGBStrokeColor(c, 1, 1, 1, 0.4);
    CGContextStrokeRectWithWidth(c, CGRectMake(r.origin.x, r.origin.y, r.size.width - 1, r.size.height - 1),
                                 std::round(r.size.width / 90));
    const CGFloat inset = std::round(r.size.width / 30);
    CGContextSetRGBFillColor(c, 1, 1, 1, 0.5);
    CGContextFillRect(c, CGRectInset(r, inset, inset));
    CGContextRestoreGState(c);
}

void QVGenericBookCover::DrawAuthor(const CGContextRef&) {
    if (!author_) return;
    const bool generic = style_ == QVGenericBookCoverStyleGeneric;
    const std::string font = generic ? kGenericAuthorFont : kBindingFont;
    float size = generic ? 8 : 11;
    const CGFloat x = style_ == QVGenericBookCoverStylePaperboard ? 14 : 12;
    const CGFloat t = RectForString(author_, font, {80, 31}, &size).height;
    const CGFloat u = unit();
    // The same centring as the title's, in a band of 31 units from 12 up: a text 11 high lands at
    // 22, with 10 units free on both sides.
    CGRect text = UnitRect(x, 12 - std::ceil((t - 31) / 2), 80, t);
    text.size.height = std::ceil(t * u);
    DrawAttributedString(*author_, font, size * static_cast<float>(u), text, CreateAuthorColor(), u);
}

// --- The function interface ---

UIImageRef QVGenericBookCoverCreateImage(const std::optional<std::string>& title, const std::optional<std::string>& author,
                                         CGSize size, bool binding) {
    // The colour does not change how the generic style looks, but it is part of the background's
    // key, so one fixed value lets these covers share entries.
    return QVGenericBookCoverCreateImageWithStyle(title, author, size, binding, QVGenericBookCoverStyleGeneric,
                                                  QVGenericBookCoverColorRed);
}

UIImageRef QVGenericBookCoverCreateImageWithStyle(const std::optional<std::string>& title,
                                                  const std::optional<std::string>& author, CGSize size, bool binding,
                                                  QVGenericBookCoverStyle style, QVGenericBookCoverColor color) {
    QVGenericBookCover cover(title, author, size);
    cover.setStyle(style);
    cover.setColor(color);
    cover.setBinding(binding);
    return cover.CreateBookCoverImage();
}

// The template reads as style, dot, colour, for example "leather.green"; anything from a second
// dot on is ignored. Without a dot there is no image, while unknown words fall back to the generic
// style or to red.
UIImageRef QVGenericBookCoverCreateImageWithTemplate(const std::optional<std::string>& title,
                                                     const std::optional<std::string>& author, CGSize size, bool binding,
                                                     const std::string& templateString) {
    const size_t dot = templateString.find('.');
    if (dot == std::string::npos) return nullptr;
    const std::string second = templateString.substr(dot + 1);
    return QVGenericBookCoverCreateImageWithStyle(title, author, size, binding,
                                                  QVGenericBookCoverStyleFromString(templateString.substr(0, dot)),
                                                  QVGenericBookCoverColorFromString(second.substr(0, second.find('.'))));
}

UIImageRef QVGenericBookCoverCreateImageWithItemID(const std::optional<std::string>& title,
                                                   const std::optional<std::string>& author, CGSize size, bool binding,
                                                   const std::optional<std::string>& itemID) {
    const auto templateString = QVGenericBookCoverCreateTemplateWithItemID(itemID);
    return templateString ? QVGenericBookCoverCreateImageWithTemplate(title, author, size, binding, *templateString) : nullptr;
}

// Recognises a picture by the template text in its IPTC fixture identifier. Only the style word is
// checked, so a generic or unknown style answers false whatever follows the dot.
bool QVGenericBookCoverIsGenericBookCoverImageSource(const CGImageSourceRef& source) {
    const Value properties = CGImageSourceCopyPropertiesAtIndex(source, 0);
    const Value& identifier = properties[kCGImagePropertyIPTCDictionary][kCGImagePropertyIPTCFixtureIdentifier];
    if (!identifier.isString()) return false;
    const std::string text = identifier.stringValue();
    const size_t dot = text.find('.');
    if (dot == std::string::npos) return false;
    const auto style = QVGenericBookCoverStyleFromString(text.substr(0, dot));
    return style == QVGenericBookCoverStyleLeather || style == QVGenericBookCoverStylePaperboard;
}

QVGenericBookCoverStyle QVGenericBookCoverStyleFromString(const std::optional<std::string>& string) {
    if (!string) return QVGenericBookCoverStyleGeneric;
    const std::string s = lower(*string);
    if (s == "leather") return QVGenericBookCoverStyleLeather;
    if (s == "paperboard") return QVGenericBookCoverStylePaperboard;
    return QVGenericBookCoverStyleGeneric;
}

QVGenericBookCoverColor QVGenericBookCoverColorFromString(const std::optional<std::string>& string) {
    if (!string) return QVGenericBookCoverColorRed;
    const std::string s = lower(*string);
    for (uint32_t i = 0; i < std::size(kColors); ++i) {
        if (s == kColors[i].word) return static_cast<QVGenericBookCoverColor>(i);
    }
    return QVGenericBookCoverColorRed;
}

// The result names only the two binding styles: the generic style comes out as "leather", and a
// colour outside 1 to 7 as "red".
std::string QVGenericBookCoverCreateTemplateWithStyleAndColor(QVGenericBookCoverStyle style, QVGenericBookCoverColor color) {
    const std::string word = color >= 1 && color <= 7 ? kColors[color].word : "red";
    return std::string(style == QVGenericBookCoverStylePaperboard ? "paperboard" : "leather") + "." + word;
}

// The same identifier gives the same template on every run. Changing the hash, the byte limit or
// the mapping below would change the covers books already have.
std::optional<std::string> QVGenericBookCoverCreateTemplateWithItemID(const std::optional<std::string>& itemID) {
    if (!itemID || itemID->empty()) return std::nullopt;
    // At most 256 bytes, cut before a character that would not fit whole.
    size_t n = std::min(itemID->size(), kMaxIDBytes);
    while (n > 0 && n < itemID->size() && (static_cast<unsigned char>((*itemID)[n]) & 0xC0) == 0x80) --n;
    // Reached when the cut walks back over nothing but UTF-8 continuation bytes, leaving no whole
    // character to hash.
    if (n == 0) return std::nullopt;
    unsigned char digest[CC_MD5_DIGEST_LENGTH];
    CC_MD5(itemID->data(), static_cast<CC_LONG>(n), digest);
    // Eight of the 24 values choose leather and sixteen paperboard, about one in three against
    // two. A first byte of 45 gives 21, which is paperboard, and 21 & 7 = 5, so the template is
    // "paperboard.dkblue".
    const unsigned m = digest[0] % 24;
    return QVGenericBookCoverCreateTemplateWithStyleAndColor(
        m < 8 ? QVGenericBookCoverStyleLeather : QVGenericBookCoverStylePaperboard, static_cast<QVGenericBookCoverColor>(m & 7));
}

void QVGenericBookCoverClearCache() {
    {
        // The inner block releases this lock before the fit cache's is taken, so the two are never
        // held together and cannot deadlock.
        auto& cache = backgroundCache();
        std::lock_guard lock(cache.mutex);
        cache.images.clear();
        cache.order.clear();
        cache.pictures.clear();
    }
    auto& fits = fitCache();
    std::lock_guard lock(fits.mutex);
    fits.fits.clear();
}

// Counts drawn backgrounds only; bundle pictures and fitted texts are not included.
size_t QVGenericBookCoverCacheCount() {
    auto& cache = backgroundCache();
    std::lock_guard lock(cache.mutex);
    return cache.images.size();
}
