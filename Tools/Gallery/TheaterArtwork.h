#pragma once

#include <string>
#include <vector>

// The theater screens' own artwork: the theater dot of the maps, the car glyph of the directions
// line, the current-location arrow (filled and outlined) and the rows' chevron, drawn here in code.
// `uikit-resources` writes them into Resources/ at scales 1 and 2; the files are kept in the
// repository.
namespace TheaterArtwork {

std::vector<std::string> imageNames();
bool writeAll(const std::string& directory, std::string* error);

}  // namespace TheaterArtwork
