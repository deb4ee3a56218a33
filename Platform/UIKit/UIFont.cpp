/*
 * Turns a font name and size into a shared UIFont: the name picks a family and a face, Pango loads
 * it, and the constructor reads its metrics once. The factories share one cache, so repeated
 * requests get the same object until the cache is emptied. All fonts load through one set of Pango
 * contexts, made on first use and used here under the recursive text mutex. The text mutex may be
 * held while the cache's lock is taken, but not the other way round.
 */
#include "UIKit/UIFont.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <hb-ot.h>
#include <map>

#include "UIKit/PangoSupport.h"
#include "UIKit/UIMemoryWarning.h"

namespace {
std::string fontNameLower(std::string s) {
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 become where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string familyFor(const std::string& name) {
    const std::string n = fontNameLower(name);
    auto starts = [&](const char* p) { return n.rfind(p, 0) == 0; };
    // These are prefix tests, so "HelveticaNeue" and "ArialMT" match too. The name is empty here
    // when the caller's began with a dash, as in "-Bold".
    if (n.empty() || n[0] == '.' || starts("helvetica") || starts("arial") || starts("system") || starts("sfui"))
        return "Liberation Sans";
    if (starts("times") || starts("georgia")) return "Liberation Serif";
    if (starts("courier") || starts("menlo")) return "Liberation Mono";
    // Handwriting faces (notes): Comic Neue (fonts-comic-neue) is the same kind of hand.
    if (starts("noteworthy") || starts("chalkboard") || starts("markerfelt")) return "Comic Neue";
    // Returned in its original spelling, not the lowered copy, and left for the font lookup to
    // match.
    return name;
}

// Only writes what it finds: with no known word in the style, the caller's weight and slant stay
// as they were.
void parseStyle(const std::string& style, UIFont::Weight& weight, bool& italic) {
    const std::string s = fontNameLower(style);
    if (s.find("italic") != std::string::npos || s.find("oblique") != std::string::npos) italic = true;
    // Tested before "bold", which both words contain; the other way round "Semibold" would come
    // out as Bold. "SemiboldItalic" sets weight and slant.
    if (s.find("semibold") != std::string::npos || s.find("demibold") != std::string::npos) weight = UIFont::Weight::Semibold;
    else if (s.find("bold") != std::string::npos || s.find("heavy") != std::string::npos || s.find("black") != std::string::npos)
        weight = UIFont::Weight::Bold;
    else if (s.find("medium") != std::string::npos) weight = UIFont::Weight::Medium;
    else if (s.find("light") != std::string::npos || s.find("thin") != std::string::npos) weight = UIFont::Weight::Light;
}

std::shared_ptr<UIFont> cached(const std::string& name, const std::string& family, UIFont::Weight weight, bool italic,
                               CGFloat size) {
    // Kept until a memory warning; fonts handed out stay valid, and are made again when asked next.
    static auto& kept = UIMemoryWarning::kept<std::map<std::tuple<std::string, int, bool, CGFloat>, std::shared_ptr<UIFont>>>();
    std::mutex& mutex = kept.mutex;
    auto& fonts = kept.contents;
    // The family is not part of the key: for the factories it follows from the name. Sizes must
    // match exactly, so 12 and 12.5 are separate entries.
    auto key = std::make_tuple(name, static_cast<int>(weight), italic, size);
    {
        std::lock_guard lock(mutex);
        if (auto it = fonts.find(key); it != fonts.end()) return it->second;
    }
    // Made outside the cache's lock: making a font takes the text lock, which layouts hold while
    // asking for fonts.
    auto font = std::make_shared<UIFont>(name, family, weight, italic, size);
    std::lock_guard lock(mutex);
    // If another thread added the same key while this one was making its font, emplace keeps the
    // earlier one and returns it, so both callers share one object.
    return fonts.emplace(key, std::move(font)).first->second;
}
} // namespace

namespace {
struct PangoContexts {
    PangoFontMap* map;
    PangoContext* context;
    PangoContext* leftToRight;
    PangoContext* rightToLeft;
    PangoContexts() {
        map = pango_cairo_font_map_new();
        // At 72 dots per inch one point is one device unit.
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72);
        context = make(PANGO_DIRECTION_WEAK_LTR);
        leftToRight = make(PANGO_DIRECTION_LTR);
        rightToLeft = make(PANGO_DIRECTION_RTL);
    }
    ~PangoContexts() {
        g_object_unref(rightToLeft);
        g_object_unref(leftToRight);
        g_object_unref(context);
        g_object_unref(map);
    }
    PangoContext* make(PangoDirection direction) {
        PangoContext* made = pango_font_map_create_context(map);
        cairo_font_options_t* options = cairo_font_options_create();
        // Hinting of shapes and metrics is off, and positions are not rounded below, so text
        // measures proportionally at fractional sizes instead of snapping to whole pixels.
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(made, options);
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(made, FALSE);
        pango_context_set_base_dir(made, direction);
        return made;
    }
};
PangoContexts& pangoContexts() {
    // Never deleted, so text code that runs during static destruction can still use the contexts.
    static auto& contexts = *new PangoContexts();
    return contexts;
}
} // namespace

PangoContext* UIKitPangoContext() { return pangoContexts().context; }

PangoContext* UIKitPangoContextForDirection(bool rightToLeft) {
    return rightToLeft ? pangoContexts().rightToLeft : pangoContexts().leftToRight;
}

// Recursive because a layout that holds it may ask for a font, whose constructor locks it again on
// the same thread.
std::recursive_mutex& UIKitTextMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// The caller owns the result and frees it with pango_font_description_free.
PangoFontDescription* UIFontCreatePangoDescription(const UIFont& font) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, font.familyName().c_str());
    // The Weight values are numbers on Pango's own scale (400 regular, 700 bold), so the cast
    // needs no table.
    pango_font_description_set_weight(d, static_cast<PangoWeight>(static_cast<int>(font.weight())));
    pango_font_description_set_style(d, font.isItalic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // Absolute sizes are in Pango units, 1024 to the device unit: 12 points become 12288.
    pango_font_description_set_absolute_size(d, font.pointSize() * PANGO_SCALE);
    return d;
}

UIFont::UIFont(std::string fontName, std::string family, Weight weight, bool italic, CGFloat pointSize)
    : fontName_(std::move(fontName)), family_(std::move(family)), weight_(weight), italic_(italic),
      pointSize_(pointSize) {
    std::lock_guard lock(UIKitTextMutex());
    PangoContext* context = UIKitPangoContext();
    // Reads only the fields set in the initializer list; the metrics are not known yet.
    PangoFontDescription* d = UIFontCreatePangoDescription(*this);
    PangoFont* font = pango_context_load_font(context, d);
    // When no font loads, every metric keeps its default of 0.
    if (font) {
        PangoFontMetrics* m = pango_font_get_metrics(font, nullptr);
        ascender_ = static_cast<CGFloat>(pango_font_metrics_get_ascent(m)) / PANGO_SCALE;
        descender_ = -static_cast<CGFloat>(pango_font_metrics_get_descent(m)) / PANGO_SCALE;
        const CGFloat height = static_cast<CGFloat>(pango_font_metrics_get_height(m)) / PANGO_SCALE;
        // For ascent 11, descent 3 and height 15 the leading is 1 and lineHeight gives 15. A
        // height below 14, or a missing one reported as 0, gives no leading instead of a negative
        // one.
        leading_ = std::max(CGFloat(0), height - (ascender_ - descender_));
        pango_font_metrics_unref(m);
        // Cap and x heights from the face's OS/2 table, in font units.
        hb_font_t* hb = pango_font_get_hb_font(font);
        hb_face_t* face = hb ? hb_font_get_face(hb) : nullptr;
        if (face) {
            hb_font_t* unscaled = hb_font_create(face);
            const unsigned upem = hb_face_get_upem(face);
            // With the scale equal to the units per em, positions come back in font units: a cap
            // height of 700 at 1000 units per em and size 20 gives 14 points. A face without the
            // value leaves the field at 0.
            hb_font_set_scale(unscaled, static_cast<int>(upem), static_cast<int>(upem));
            hb_position_t cap = 0, x = 0;
            if (hb_ot_metrics_get_position(unscaled, HB_OT_METRICS_TAG_CAP_HEIGHT, &cap))
                capHeight_ = pointSize_ * cap / upem;
            if (hb_ot_metrics_get_position(unscaled, HB_OT_METRICS_TAG_X_HEIGHT, &x)) xHeight_ = pointSize_ * x / upem;
            hb_font_destroy(unscaled);
        }
        g_object_unref(font);
    }
    pango_font_description_free(d);
}

std::shared_ptr<UIFont> UIFont::systemFontOfSize(CGFloat size) {
    return cached(".SFUIText", "Liberation Sans", Weight::Regular, false, size);
}
std::shared_ptr<UIFont> UIFont::boldSystemFontOfSize(CGFloat size) {
    return cached(".SFUIText-Bold", "Liberation Sans", Weight::Bold, false, size);
}
std::shared_ptr<UIFont> UIFont::italicSystemFontOfSize(CGFloat size) {
    return cached(".SFUIText-Italic", "Liberation Sans", Weight::Regular, true, size);
}

std::shared_ptr<UIFont> UIFont::fontWithName_size(const std::string& name, CGFloat size) {
    if (name.empty()) return nullptr;
    if (size <= 0) size = 12;
    // Splits at the first dash: "Helvetica-BoldOblique" gives the base "Helvetica" and the style
    // "BoldOblique". Without a dash, the whole name is the base and the face stays regular.
    const size_t dash = name.find('-');
    const std::string base = name.substr(0, dash);
    Weight weight = Weight::Regular;
    bool italic = false;
    if (dash != std::string::npos) parseStyle(name.substr(dash + 1), weight, italic);
    return cached(name, familyFor(base), weight, italic, size);
}

std::shared_ptr<UIFont> UIFont::fontWithSize(CGFloat size) const { return cached(fontName_, family_, weight_, italic_, size); }

bool UIFont::isEqual(const Value& other) const {
    auto font = other.asObject<UIFont>();
    // Name and size decide, not the drawn family: "Helvetica" and "Arial" at 12 differ although
    // both use Liberation Sans. The hash must use the same two fields, so that equal fonts hash
    // alike.
    return font && font->fontName_ == fontName_ && font->pointSize_ == pointSize_;
}

size_t UIFont::hash() const { return std::hash<std::string>()(fontName_) ^ std::hash<CGFloat>()(pointSize_); }

std::string UIFont::description() const {
    char buffer[64];
    // Only the number goes through the fixed buffer; the family, of any length, is joined as a
    // string. %g drops trailing zeros, giving "12pt" or "12.5pt".
    std::snprintf(buffer, sizeof buffer, "; font-size: %gpt", pointSize_);
    return "font-family: \"" + family_ + "\"" + buffer;
}
