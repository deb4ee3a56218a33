#pragma once

#include <string>
#include <vector>

// The favourites screens' own artwork: the empty state's star outline and the delete badge of the
// favourite movie strips, drawn here in code. `uikit-resources` writes them into Resources/ at
// scales 1 and 2; the files are kept in the repository.
namespace FavoritesArtwork {

std::vector<std::string> imageNames();
bool writeAll(const std::string& directory, std::string* error);

}  // namespace FavoritesArtwork
