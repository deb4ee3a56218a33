#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDate.h"
#include "TransactionCommand.h"

// The movies of one genre, under "Genre Thumbs" followed directly by the genre: the list held in
// memory when it is that genre's, else picked from the genre document.
class ThumbnailsGenreCommand : public TransactionCommand {
public:
    static constexpr const char* kResultPrefix = "Genre Thumbs";

    const std::string& genre() const { return genre_; }
    void setGenre(std::string v) { genre_ = std::move(v); }
    // "Genre Thumbs" followed by the genre.
    std::string resultName() const { return kResultPrefix + genre_; }

    Value runCommandAndReturnContent() override;

private:
    std::string genre_;
};
