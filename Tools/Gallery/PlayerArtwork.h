#pragma once

#include <string>
#include <vector>

// The trailer player's artwork: the HD/SD picker's two glyphs (the letters in a rounded box, white
// for the dark controls), drawn here in code. `uikit-resources` writes them into Resources/ at scales
// 1 and 2; the files are kept in the repository.
namespace PlayerArtwork {

std::vector<std::string> imageNames();
bool writeAll(const std::string& directory, std::string* error);

}  // namespace PlayerArtwork
