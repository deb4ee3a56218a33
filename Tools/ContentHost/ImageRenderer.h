#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ContentHost/Catalogue.h"
#include "LocalHTTP/BoundedCache.h"

typedef struct _cairo cairo_t;

// Draws the host's images on request: a coloured field with the movie's title (posters, stills,
// backgrounds, gallery images, promotions, store artwork), encoded as JPEG, or PNG for the mail
// banners. Each image is drawn once and kept in memory, within a budget of bytes (the images asked for
// least recently go first).
class ImageRenderer {
public:
    struct Image {
        std::string bytes;
        std::string contentType;
    };

    explicit ImageRenderer(const Catalogue& catalogue, size_t cacheBudgetBytes = 64u << 20)
        : catalogue_(catalogue), cache_(cacheBudgetBytes) {}

    // The image at that path, or nullptr when the path names no image of this host.
    std::shared_ptr<const Image> imageForPath(std::string_view path);

    // What to draw for a path; nullopt when the path names no image.
    struct Drawing {
        int width = 0;
        int height = 0;
        uint32_t hue = 0;
        std::string title;
        std::string caption;
        bool png = false;
    };
    std::optional<Drawing> drawingForPath(std::string_view path) const;

    // Draws and encodes a drawing; nullptr when the libraries fail.
    static std::shared_ptr<const Image> render(const Drawing& drawing);

    // Sets the host's title face (DejaVu Sans, bold or regular) on a Cairo context, for the other
    // things the host draws.
    static void setTitleFace(cairo_t* cr, bool bold);

private:
    const Catalogue& catalogue_;
    std::mutex mutex_;
    BoundedCache<Image> cache_;
};
