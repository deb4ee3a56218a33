#pragma once

#include <string>

// Told the genre the user picked in a genre picker.
class GenreViewDelegate {
public:
    virtual ~GenreViewDelegate() = default;
    virtual void genreChosen(const std::string& genre) = 0;
};
