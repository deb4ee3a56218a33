#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDate.h"
#include "Manager.h"

// Showtime requests: the theaters near the place in use on a day ("TheatersRetrieved"), the theaters
// that show one movie ("MovieTheatersRetrieved:<uid>"), and the town search ("Location Search").
// The place and the chosen day come from LocationDateManager.
class ShowtimeManager : public Manager {
public:
    static constexpr const char* kTheatersName = "TheatersRetrieved";
    static constexpr const char* kLocationSearchName = "Location Search";

    static RetrievalCallback callback() { return &ShowtimeManager::retrieved; }

    // Near the place in use (latitude and longitude 0 without one); no date means the chosen day. The
    // retriever's earlier registration for "TheatersRetrieved" is replaced.
    static void retrieve_forDate_limit_sort(const std::shared_ptr<RetrieverInterface>& retriever,
                                            std::optional<NSDate> date, int32_t limit, bool sort);
    static void retrieve_forDate_withLatitude_withLongitude_limit_sort(const std::shared_ptr<RetrieverInterface>& retriever,
                                                                       NSDate date, float latitude, float longitude,
                                                                       int32_t limit, bool sort);
    static void stopObservingTheatersForRetriever(const RetrieverInterface* retriever);
    // The movie's theaters near the place in use on the chosen day; replaces the retriever's earlier
    // registration for that movie.
    static void retrieve_forMovie(const std::shared_ptr<RetrieverInterface>& retriever, const std::string& uid);
    static void retrieve_forMovie_forDate_withLatitude_withLongitude(const std::shared_ptr<RetrieverInterface>& retriever,
                                                                     const std::string& uid, NSDate date, float latitude,
                                                                     float longitude);
    static void retrieve_forLocationSearch(const std::shared_ptr<RetrieverInterface>& retriever, const std::string& text);

    // Posts element 1 under element 0 when there are two elements or more; otherwise nothing.
    static void retrieved(const Value& content);

    // The coordinate of the place in use, as single-precision floats; 0 and 0 without one.
    static std::pair<float, float> coordinateInUse();
};
