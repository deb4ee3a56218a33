#pragma once

#include <string>
#include <vector>

// The application's rating glyphs (one outlined tag per content rating, drawn in black so that screens
// recolour them) and the critics-score icons (fresh, rotten, certified fresh) in their normal and large
// ("Giant") forms. `uikit-resources` writes them into Resources/ at scales 1 and 2.
namespace GlyphArtwork {

// The names of every image, without scale or extension.
std::vector<std::string> imageNames();
// Writes each image at scales 1 and 2 into `directory`. False (and the reason) when one cannot be written.
bool writeAll(const std::string& directory, std::string* error);

}  // namespace GlyphArtwork
