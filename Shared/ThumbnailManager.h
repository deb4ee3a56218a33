#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSDate.h"
#include "Manager.h"

// The lists of the featured, chart, genre, search and calendar screens. Each request is one
// transaction; each list received is posted under its name and then handed to the movie cache.
class ThumbnailManager : public Manager {
public:
    static constexpr const char* kJustAddedName = "Just Added Thumbs";
    static constexpr const char* kFeaturedName = "Featured Thumbs";
    static constexpr const char* kArchivedName = "Archived Thumbnails";
    static constexpr const char* kMostPopularName = "Most Popular Thumbs";
    static constexpr const char* kExclusiveName = "Exclusive Thumbs";
    static constexpr const char* kGenrePrefix = "Genre Thumbs";
    static constexpr const char* kStudioName = "Studio Thumbs";
    static constexpr const char* kSearchName = "Search Thumbs";
    static constexpr const char* kCalendarName = "Calendar Thumbs";

    static RetrievalCallback callback() { return &ThumbnailManager::retrieved; }

    // Just added, then the slideshow.
    static void retrieveFeatured(const std::shared_ptr<RetrieverInterface>& retriever);
    static void retrieveFeaturedSlideshow(const std::shared_ptr<RetrieverInterface>& retriever);
    // The archived just-added list first when there is one, then the fresh list.
    static void retrieveJustAdded(const std::shared_ptr<RetrieverInterface>& retriever);
    static void retrieveMostPopular(const std::shared_ptr<RetrieverInterface>& retriever);
    static void retrieveExclusive(const std::shared_ptr<RetrieverInterface>& retriever);
    // Posted under "Genre Thumbs" followed directly by the genre.
    static void retrieveGenre_withGenre(const std::shared_ptr<RetrieverInterface>& retriever, const std::string& genre);
    static void retrieveStudio_withStudio(const std::shared_ptr<RetrieverInterface>& retriever, const std::string& studio);
    // The payload is [keywords, MovieSummary...].
    static void retrieveSearch_withKeywords(const std::shared_ptr<RetrieverInterface>& retriever,
                                            const std::optional<std::string>& keywords);
    // A nil retriever fetches without registering (the result still reaches whoever is registered).
    static void retrieveCalendar_fromDate_toDate(const std::shared_ptr<RetrieverInterface>& retriever, NSDate start,
                                                 NSDate end);

    // Posts the list (the name alone with no object; an empty content posts nothing; a calendar
    // without a list posts nothing), then stores it in the movie cache by its name.
    static void retrieved(const Value& content);

    static std::vector<std::string> retrieveFilters();
    static std::vector<std::vector<std::string>> retrieveFilterCategories();
    static std::vector<std::vector<std::string>> retrieveCalendarFilters();
};
