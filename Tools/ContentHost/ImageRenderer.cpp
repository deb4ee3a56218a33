/*
 * Draws the host's pictures on demand from catalogue data instead of reading image files.
 * imageForPath looks in the cache first; on a miss, drawingForPath turns the path into a size,
 * colour and texts, and render paints these with cairo and encodes them as JPEG or PNG. A path
 * that names no known picture gives null and is not cached. mutex_ guards only the cache, while
 * the title fonts are shared by the process and loaded once.
 */
#include "ContentHost/ImageRenderer.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <turbojpeg.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

// The faces the titles are set in, loaded once from the DejaVu files and kept for the process. Set
// straight from FreeType rather than through a font-name lookup: the lookup's caches are not all
// released, which leak checkers report, and the look does not need a choice of fonts.
struct TitleFaces {
    // Either face stays null when its file was not found, which setFace takes as the sign to fall
    // back.
    cairo_font_face_t* bold = nullptr;
    cairo_font_face_t* regular = nullptr;
};

const TitleFaces& titleFaces() {
    static TitleFaces faces;
    static std::once_flag once;
    std::call_once(once, [] {
        // Never released, because the faces made from it stay in use as long as the process runs.
        static FT_Library library = nullptr;
        // A failure here is not tried again: both faces remain null for the life of the process.
        if (FT_Init_FreeType(&library) != 0) return;
        auto load = [](const char* name) -> cairo_font_face_t* {
            for (const char* dir :
                 {"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/dejavu/", "/usr/local/share/fonts/"}) {
                FT_Face face = nullptr;
                // The first directory that holds a readable file wins.
                if (FT_New_Face(library, (std::string(dir) + name).c_str(), 0, &face) == 0)
                    return cairo_ft_font_face_create_for_ft_face(face, 0);
            }
            return nullptr;
        };
        faces.bold = load("DejaVuSans-Bold.ttf");
        faces.regular = load("DejaVuSans.ttf");
    });
    return faces;
}

// Sets the title face, or the toy face of the same family when the font files are not there.
void setFace(cairo_t* cr, bool bold) {
    const TitleFaces& faces = titleFaces();
    if (cairo_font_face_t* face = bold ? faces.bold : faces.regular) {
        cairo_set_font_face(cr, face);
    } else {
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                               bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    }
}

// Empty segments are dropped, so "/images/posters/7/large.jpg" gives four parts despite the
// leading slash. The parts point into the caller's text and must not outlive it.
std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// "3" or "3-thumb" with the suffix given: the number, when the name is exactly that.
std::optional<int> numbered(std::string_view name, std::string_view suffix) {
    // At least one character must remain in front of the suffix.
    if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix) return std::nullopt;
    name.remove_suffix(suffix.size());
    int n = 0;
    auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
    // Leading zeros are refused, so a number has one spelling: "3" and "0" pass, "03" does not.
    // Text left after the digits fails too, which is why "3-thumb.jpg" is no match for the plain
    // suffix ".jpg". A minus sign gets through, so callers check the lower bound themselves.
    if (ec != std::errc() || ptr != name.data() + name.size() || name.empty() || name[0] == '0') {
        if (name == "0") return 0;
        return std::nullopt;
    }
    return n;
}

// Expects h from 0 up to but not including 360, and s and v from 0 to 1. With 210, 0.65 and 0.80,
// c is 0.52, x is 0.26 and m is 0.28, which gives red 0.28, green 0.54 and blue 0.80.
void hsv(double h, double s, double v, double& r, double& g, double& b) {
    const double c = v * s;
    const double x = c * (1 - std::abs(std::fmod(h / 60.0, 2) - 1));
    const double m = v - c;
    double rr = 0, gg = 0, bb = 0;
    if (h < 60)
        rr = c, gg = x;
    else if (h < 120)
        rr = x, gg = c;
    else if (h < 180)
        gg = c, bb = x;
    else if (h < 240)
        gg = x, bb = c;
    else if (h < 300)
        rr = x, bb = c;
    else
        rr = c, bb = x;
    r = rr + m, g = gg + m, b = bb + m;
}

// Breaks the title into lines that fit the width at the current font size.
std::vector<std::string> wrap(cairo_t* cr, const std::string& text, double width) {
    std::vector<std::string> lines;
    std::string line;
    size_t start = 0;
    // The comparison lets an empty text pass through once, which yields no lines; after the last
    // word start is size + 1 and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        const std::string candidate = line.empty() ? word : line + " " + word;
        cairo_text_extents_t extents;
        cairo_text_extents(cr, candidate.c_str(), &extents);
        // Words are never split: one that is wider than the width by itself still gets its own
        // line.
        if (!line.empty() && extents.x_advance > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = candidate;
        }
        start = end + 1;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Cairo hands over the PNG in pieces, so each call adds to what is already there.
cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// Only decides what to draw; no pixels are made here. Three groups of paths are known: the fixed
// showcase pictures, the fixed mail banners, and a movie's own images under "images", where the
// third part is the uid and the fourth the file name.
std::optional<ImageRenderer::Drawing> ImageRenderer::drawingForPath(std::string_view path) const {
    const auto parts = splitPath(path);
    Drawing drawing;
    if (parts.size() == 4 && parts[0] == "iosdata" && parts[1] == "images" && parts[2] == "showcase") {
        struct Showcase {
            std::string_view name;
            int width, height;
        };
        static constexpr Showcase kShowcases[] = {{"firstshowcase.jpg", 768, 228},
                                                  {"firstshowcase-large.jpg", 1024, 214},
                                                  {"firstshowcase-iphone.jpg", 320, 135},
                                                  {"firstshowcase-iphoneretina.jpg", 640, 270}};
        for (const Showcase& s : kShowcases) {
            // These belong to no movie, so hue and texts are fixed; the last value chooses JPEG.
            if (parts[3] == s.name) return Drawing{s.width, s.height, 210, "Featured", "Loading the showcase", false};
        }
        return std::nullopt;
    }
    if (parts.size() == 4 && parts[0] == "trailers" && parts[1] == "images" && parts[2] == "share") {
        // The mail's banners keep their historical names; their bytes are PNG, as the content type says.
        if (parts[3] == "email_top20080731.gif") return Drawing{560, 49, 220, "Movie Trailers", "", true};
        if (parts[3] == "email_button20080731.gif") return Drawing{98, 20, 0, "Watch now", "", true};
        if (parts[3] == "email_bottom20080731.gif") return Drawing{560, 29, 220, "", "", true};
        return std::nullopt;
    }
    if (parts.size() != 4 || parts[0] != "images") return std::nullopt;
    const CatalogueMovie* movie = catalogue_.movieWithUid(parts[2]);
    if (!movie) return std::nullopt;
    drawing.hue = movie->hue;
    drawing.title = movie->title;
    const std::string_view kind = parts[1];
    const std::string_view name = parts[3];

    if (kind == "posters") {
        struct Size {
            std::string_view name;
            int width, height;
        };
        // The names must stay in step with those HostPaths::poster builds, or the links written
        // elsewhere would find no picture.
        static constexpr Size kSizes[] = {
            {"poster.jpg", 134, 193}, {"large.jpg", 268, 386}, {"xlarge.jpg", 402, 579}, {"source.jpg", 536, 772}};
        for (const Size& s : kSizes) {
            if (name == s.name) {
                drawing.width = s.width;
                drawing.height = s.height;
                drawing.caption = movie->rating;
                return drawing;
            }
        }
        return std::nullopt;
    }
    if (kind == "backgrounds") {
        // The longer suffix is tried first to learn the size, then the number is read with the
        // suffix that fits.
        const bool large = numbered(name, "-large.jpg").has_value();
        auto n = large ? numbered(name, "-large.jpg") : numbered(name, ".jpg");
        // Backgrounds count from 1, so with a backgroundCount of 3 the names 1 to 3 exist and 0
        // does not.
        if (!n || *n < 1 || *n > movie->backgroundCount) return std::nullopt;
        drawing.width = large ? 2048 : 1024;
        drawing.height = large ? 1536 : 768;
        drawing.caption = "Background " + std::to_string(*n);
        return drawing;
    }
    if (kind == "gallery") {
        const bool thumb = numbered(name, "-thumb.jpg").has_value();
        auto n = thumb ? numbered(name, "-thumb.jpg") : numbered(name, ".jpg");
        if (!n || *n < 1 || *n > movie->galleryCount) return std::nullopt;
        drawing.width = thumb ? 160 : 1280;
        drawing.height = thumb ? 90 : 720;
        // Each still gets its own shade: for a movie with hue 350, still 2 has (350 + 74) % 360 =
        // 64.
        drawing.hue = (movie->hue + static_cast<uint32_t>(*n) * 37) % 360;
        drawing.caption = "Still " + std::to_string(*n);
        return drawing;
    }
    if (kind == "trailers") {
        auto n = numbered(name, ".jpg");
        // Numbered from 1 in the path but from 0 in the vector, hence the n - 1 below.
        if (!n || *n < 1 || *n > static_cast<int>(movie->trailers.size())) return std::nullopt;
        drawing.width = 480;
        drawing.height = 270;
        drawing.caption = movie->trailers[static_cast<size_t>(*n - 1)].name;
        return drawing;
    }
    if (kind == "store") {
        const bool large = numbered(name, "-large.jpg").has_value();
        auto n = large ? numbered(name, "-large.jpg") : numbered(name, ".jpg");
        // Unlike the other kinds, store artwork counts from 0 and its number is used directly as
        // the index.
        if (!n || *n < 0 || *n >= static_cast<int>(movie->storeItems.size())) return std::nullopt;
        drawing.width = drawing.height = large ? 200 : 100;
        drawing.title = movie->storeItems[static_cast<size_t>(*n)].title;
        drawing.caption = movie->storeItems[static_cast<size_t>(*n)].kind;
        return drawing;
    }
    if (kind == "promos") {
        struct Variant {
            std::string_view name;
            int width, height;
        };
        // Each name is a variant passed to HostPaths::promo with ".jpg" added; a new variant needs
        // a row here.
        static constexpr Variant kVariants[] = {{"iphone.jpg", 320, 135},
                                                {"iphone-retina.jpg", 640, 270},
                                                {"ipad-landscape.jpg", 1024, 214},
                                                {"ipad-portrait.jpg", 768, 228},
                                                {"ipad-landscape-large.jpg", 2048, 428},
                                                {"ipad-portrait-large.jpg", 1536, 456}};
        for (const Variant& v : kVariants) {
            if (name == v.name) {
                drawing.width = v.width;
                drawing.height = v.height;
                drawing.caption = "Now showing";
                return drawing;
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Gives code outside this namespace the same face, with the same fallback, as the pictures use.
void ImageRenderer::setTitleFace(cairo_t* cr, bool bold) { setFace(cr, bold); }

// Returns null when the surface cannot be made or the encoding fails. It uses no member state, so
// imageForPath can run it without the lock.
std::shared_ptr<const ImageRenderer::Image> ImageRenderer::render(const Drawing& drawing) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, drawing.width, drawing.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        // Cairo returns an object even on failure, and it has to be released like any other.
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_t* cr = cairo_create(surface);
    const double w = drawing.width;
    const double h = drawing.height;

    // A field in the movie's colour, darker towards the bottom.
    double r, g, b, r2, g2, b2;
    hsv(drawing.hue % 360, 0.65, 0.80, r, g, b);
    hsv(drawing.hue % 360, 0.80, 0.30, r2, g2, b2);
    cairo_pattern_t* field = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(field, 0, r, g, b);
    cairo_pattern_add_color_stop_rgb(field, 1, r2, g2, b2);
    cairo_set_source(cr, field);
    cairo_paint(cr);
    cairo_pattern_destroy(field);

    cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
    // A sixtieth of the shorter side, but at least one unit, so that the frame still shows on
    // small banners.
    cairo_set_line_width(cr, std::max(1.0, std::min(w, h) / 60));
    const double inset = std::min(w, h) / 20;
    cairo_rectangle(cr, inset, inset, w - 2 * inset, h - 2 * inset);
    cairo_stroke(cr);

    setFace(cr, true);
    // Wide pictures drop their caption to leave room for the title. At 1024 by 214 the width is
    // over 2.5 times the height, so it is a banner; at 320 by 135 the limit is 337.5, so the
    // caption stays.
    const bool banner = w > 2.5 * h;
    const bool captioned = !drawing.caption.empty() && !banner;
    // The title keeps clear of the caption along the bottom edge.
    const double titleHeight = captioned ? h * 0.55 : h * 0.7;
    const double titleCentre = captioned ? h * 0.45 : h / 2;
    // A 134 by 193 poster starts at min(14.9, 38.6) = 14.9.
    double size = banner ? h * 0.32 : std::min(w / 9.0, h / 5.0);
    cairo_set_font_size(cr, size);
    std::vector<std::string> lines = wrap(cr, drawing.title, w - 4 * inset);
    // A line takes 1.25 times the font size. On that poster the title may fill 106, so five lines
    // (93) fit but six (112) do not, and the size drops to about 12.7. The text is wrapped again
    // each time because smaller letters may need fewer lines. The loop ends at 6 or just below
    // even if the title is still too tall.
    while (static_cast<double>(lines.size()) * size * 1.25 > titleHeight && size > 6) {
        size *= 0.85;
        cairo_set_font_size(cr, size);
        lines = wrap(cr, drawing.title, w - 4 * inset);
    }
    cairo_set_source_rgb(cr, 1, 1, 1);
    // Text is placed by its baseline, so one font size is added to the top of the centred block.
    // Two lines at 14.9 around a centre of 86.9 put the first baseline near 83.
    double y = titleCentre - (static_cast<double>(lines.size()) * size * 1.25) / 2 + size;
    for (const std::string& line : lines) {
        cairo_text_extents_t extents;
        cairo_text_extents(cr, line.c_str(), &extents);
        cairo_move_to(cr, (w - extents.x_advance) / 2, y);
        cairo_show_text(cr, line.c_str());
        y += size * 1.25;
    }
    if (captioned) {
        setFace(cr, false);
        // Follows the title's final size, so the caption shrinks along with a long title.
        cairo_set_font_size(cr, std::min(size * 0.55, h / 9));
        cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, drawing.caption.c_str(), &extents);
        cairo_move_to(cr, (w - extents.x_advance) / 2, h - 2 * inset);
        cairo_show_text(cr, drawing.caption.c_str());
    }
    cairo_destroy(cr);
    // Pending drawing must reach the pixels before the encoder reads them directly from the
    // surface's memory.
    cairo_surface_flush(surface);

    auto image = std::make_shared<Image>();
    // Stays false if no compressor can be created, so that case also returns null.
    bool ok = false;
    if (drawing.png) {
        ok = cairo_surface_write_to_png_stream(surface, appendToString, &image->bytes) == CAIRO_STATUS_SUCCESS;
        image->contentType = "image/png";
    } else if (tjhandle jpeg = tjInitCompress()) {
        // A null pointer makes tjCompress2 allocate the output itself; tjFree gives it back once
        // the bytes are copied.
        unsigned char* out = nullptr;
        unsigned long length = 0;
        // Cairo's RGB24 pixels are 32-bit words: blue, green, red, unused in memory on little-endian machines.
        ok = tjCompress2(jpeg, cairo_image_surface_get_data(surface), drawing.width,
                         cairo_image_surface_get_stride(surface), drawing.height, TJPF_BGRX, &out, &length, TJSAMP_420,
                         85, TJFLAG_FASTDCT) == 0;
        if (ok) image->bytes.assign(reinterpret_cast<const char*>(out), length);
        tjFree(out);
        tjDestroy(jpeg);
        image->contentType = "image/jpeg";
    }
    cairo_surface_destroy(surface);
    return ok ? image : nullptr;
}

// Safe to call from several threads at once, since the cache is touched only under mutex_. The
// returned image is shared and constant, so a caller can hold it while others use it.
std::shared_ptr<const ImageRenderer::Image> ImageRenderer::imageForPath(std::string_view path) {
    const std::string key(path);
    {
        std::lock_guard lock(mutex_);
        if (auto kept = cache_.find(key)) return kept;
    }
    // Checked before drawing, so an unknown path costs only a lookup and takes no room in the
    // cache.
    auto drawing = drawingForPath(path);
    if (!drawing) return nullptr;
    // Drawn outside the lock: two requests for the same new image may both draw it, which is harmless.
    auto image = render(*drawing);
    if (!image) return nullptr;
    std::lock_guard lock(mutex_);
    // The entry is weighed by its encoded bytes plus the content type, not by the pixels it was
    // drawn from.
    cache_.put(key, image, image->bytes.size() + image->contentType.size());
    return image;
}
