#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Manager.h"
#include "Movie.h"

// Movie pages (through the movie cache on a high-priority global queue, answered on the main queue)
// and the movie id behind a web page (through the pipeline, under "MovieId").
class MovieManager : public Manager {
public:
    static constexpr const char* kMovieName = "Movie";
    static constexpr const char* kMovieIdName = "MovieId";
    // The user-info key of a "Movie" post naming the uid that was asked for, so that a page waiting
    // for one movie can tell its own failure (no object) from another page's.
    static constexpr const char* kMovieUidKey = "uid";

    static RetrievalCallback callback() { return &MovieManager::retrieved; }

    // Without a uid (or an empty one) the completion runs at once on the calling thread with nullptr;
    // otherwise the movie cache is asked off the main thread and the completion runs on the main queue.
    static void fetchMovieWithId_completion(const std::optional<std::string>& uid,
                                            std::function<void(std::shared_ptr<Movie>)> completion);
    // Registers the retriever for "Movie" and posts the movie (or no object) once fetched, with the
    // uid asked for under kMovieUidKey in the user info. Nothing happens without a uid.
    static void retrieve_withUid(const std::shared_ptr<RetrieverInterface>& retriever,
                                 const std::optional<std::string>& uid);
    static void retrieve_forWebUrl(const std::shared_ptr<RetrieverInterface>& retriever, const std::string& webUrl);

    // [name]: the name with no object; [name, payload]: the payload unless it is a number.
    static void retrieved(const Value& content);
};
