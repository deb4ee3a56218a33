#pragma once

#include <string>

// The artwork of the child transitions: the wood the box flip's sides are made of
// ("WoodTile~iphone.jpg", a JPEG as its name says), written by `uikit-resources`.
namespace TransitionArtwork {
bool writeAll(const std::string& directory, std::string* error);
} // namespace TransitionArtwork
