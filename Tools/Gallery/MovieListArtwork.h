#pragma once

#include <string>
#include <vector>

// The movie lists' own artwork: the poster placeholders (list row, phone grid, tablet grid) and the
// favourite stars, drawn here in code. `uikit-resources` writes them into Resources/ at scales 1 and
// 2 ("name.png", "name@2x.png"); the files are kept in the repository.
namespace MovieListArtwork {

std::vector<std::string> imageNames();
bool writeAll(const std::string& directory, std::string* error);

}  // namespace MovieListArtwork
