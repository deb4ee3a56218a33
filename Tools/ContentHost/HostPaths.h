#pragma once

#include <string>
#include <string_view>

// The paths of the host's images, store pages and video files, shared by the writers that name them
// and the renderer that draws them.
namespace HostPaths {

enum class PosterSize { Poster, Large, ExtraLarge, Source };

inline std::string poster(std::string_view uid, PosterSize size) {
    static constexpr const char* kNames[] = {"poster", "large", "xlarge", "source"};
    return "/images/posters/" + std::string(uid) + "/" + kNames[static_cast<int>(size)] + ".jpg";
}
inline std::string background(std::string_view uid, int n, bool large) {
    return "/images/backgrounds/" + std::string(uid) + "/" + std::to_string(n) + (large ? "-large" : "") + ".jpg";
}
inline std::string galleryImage(std::string_view uid, int n, bool thumb) {
    return "/images/gallery/" + std::string(uid) + "/" + std::to_string(n) + (thumb ? "-thumb" : "") + ".jpg";
}
inline std::string trailerStill(std::string_view uid, int n) {
    return "/images/trailers/" + std::string(uid) + "/" + std::to_string(n) + ".jpg";
}
// variant: one of the promotion image variants the renderer knows ("iphone", "ipad-landscape-large"...).
inline std::string promo(std::string_view uid, std::string_view variant) {
    return "/images/promos/" + std::string(uid) + "/" + std::string(variant) + ".jpg";
}
inline std::string storeArtwork(std::string_view uid, int n, bool large) {
    return "/images/store/" + std::string(uid) + "/" + std::to_string(n) + (large ? "-large" : "") + ".jpg";
}
// A store item's page (n = 0 is the movie itself, n < 100), named by the item's store number: the
// uid followed by n in two digits, "/store/id2000101". Store links name their item that way, so the
// application shows them on its store page.
inline std::string storePage(std::string_view uid, int n) {
    return "/store/id" + std::string(uid) + (n < 10 ? "0" : "") + std::to_string(n);
}
// Video files are named but not served by the sample host.
inline std::string video(std::string_view uid, int n, std::string_view variant) {
    return "/videos/" + std::string(uid) + "/" + std::to_string(n) + "/" + std::string(variant) + ".m4v";
}

}  // namespace HostPaths
