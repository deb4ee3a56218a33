#pragma once

#include <memory>

#include "Builder.h"
#include "MovieShowing.h"

// Builds one showing (an element of a theater's "now_showing") into a MovieShowing: the movie entry's
// summary, the ticketing ids, the format label from "quals", the showtimes and the show dates.
class MovieShowingBuilder : public Builder {
public:
    // nullptr when the entry gives no movie summary.
    static std::shared_ptr<MovieShowing> build_forDate(const Value& showing, NSDate day);
    // The format label of a qualifier text for a movie title: "IMAX 3D", "IMAX", "XD 3D", "XD", "3D",
    // "Digital" or "Standard". An absent or empty qualifier text is replaced by the title.
    static std::string formatLabel(const std::optional<std::string>& qualifiers, const std::string& title);
};
