#pragma once

#include <string>
#include <vector>

// The share sheet's artwork: "UIFavorites", the favourites activity's glyph, drawn here in code and
// written by `uikit-resources` into Resources/ at scales 1 and 2 (kept in the repository).
namespace ShareArtwork {

std::vector<std::string> imageNames();
bool writeAll(const std::string& directory, std::string* error);

}  // namespace ShareArtwork
