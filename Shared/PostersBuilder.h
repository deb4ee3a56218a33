#pragma once

#include <memory>
#include <string_view>

#include "Foundation/NSURL.h"
#include "Foundation/Value.h"
#include "Foundation/ValueView.h"
#include "Posters.h"

// Reads the poster keys of a movie entry ("source_poster", "xlarge_poster", "large_poster", "poster").
class PostersBuilder {
public:
    PostersBuilder() = delete;
    // A Posters with an entry for each usable URL (possibly none).
    static std::shared_ptr<Posters> build(ValueView dictionary);
    // The link under key (a content-host path or a complete http(s) URL), or nullptr.
    static std::shared_ptr<NSURL> urlFromData_forKey(const Value& dictionary, std::string_view key);
};
