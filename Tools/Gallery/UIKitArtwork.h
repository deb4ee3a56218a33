#pragma once

#include <string>
#include <vector>

// The artwork the framework's UI kit loads by name (bar-button backgrounds, popover templates, the
// quick scroller's track and dots, the download progress well and buttons, the pressed indicator, the
// Vitre sample's badge), drawn here in code. `uikit-resources` writes them into Resources/ at scales
// 1 and 2 ("name.png", "name@2x.png"); the files are kept in the repository.
namespace UIKitArtwork {

// The popover template the gallery's theme names.
inline constexpr char kPopoverTemplate[] = "Gallery";
// The artwork of platform popovers' chrome in the gallery: the same top and bottom arrows, and side
// artwork with its arrow on the right edge, 19 points below a 25-point top part.
inline constexpr char kPopoverChromeTemplate[] = "GalleryChrome";

// The names of every image, without scale or extension.
std::vector<std::string> imageNames();
// Writes each image at scales 1 and 2 into `directory`. False (and the reason) when one cannot be written.
bool writeAll(const std::string& directory, std::string* error);

} // namespace UIKitArtwork
