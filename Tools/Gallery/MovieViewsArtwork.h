#pragma once

#include <string>
#include <vector>

// The artwork of the movie page's views: the store items' placeholders by kind and the app icon
// mask, the review bubble, the small chevron and the reviews bar's border line, drawn here in code.
// `uikit-resources` writes them into Resources/ at scales 1 and 2; the files are kept in the repository.
namespace MovieViewsArtwork {

std::vector<std::string> imageNames();
bool writeAll(const std::string& directory, std::string* error);

}  // namespace MovieViewsArtwork
