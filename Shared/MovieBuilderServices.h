#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

class RottenTomatoes;

// What building a movie page needs from the fetching side of the application: the gallery feed's
// text (through the file cache), the movie's reviews, and the report of a movie feed that was
// unusable. Unset members answer nothing, so the model builds without a network.
struct MovieBuilderServices {
    // The gallery feed text of a complete URL, or nullopt.
    std::function<std::optional<std::string>(const std::string& url)> galleryText;
    // The reviews of the movie of this uid, or nullptr.
    std::function<std::shared_ptr<RottenTomatoes>(const std::string& uid)> tomatoes;
    // Told when a movie feed gave no movie.
    std::function<void()> dataInvalid;

    static void set(MovieBuilderServices services);
    static MovieBuilderServices current();

    // The application's own services: the gallery and the reviews through the 300-second file cache
    // and the web services adaptor, an unusable feed reported to the adaptor. Start-up installs these
    // with set().
    static MovieBuilderServices applicationServices();
};
