#pragma once

#include <string>
#include <vector>

// The showtimes screens' own artwork: the play control laid over a trailer's still (normal and
// pressed), drawn here in code. `uikit-resources` writes it into Resources/ at scales 1 and 2; the
// files are kept in the repository.
namespace ShowtimesArtwork {

std::vector<std::string> imageNames();
bool writeAll(const std::string& directory, std::string* error);

}  // namespace ShowtimesArtwork
