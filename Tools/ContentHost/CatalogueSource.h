#pragma once

#include <optional>
#include <string>
#include <vector>

// The hand-written material the catalogue generator draws from: title fragments, names, studios,
// genres, towns with coordinates and postal codes, and the phrases of synopses, reviews and theaters.
// Read from the JSON files of the content root's "data" folder.
struct CatalogueSource {
    struct Studio {
        std::string name;
        std::string slug;
    };
    struct Town {
        std::string city;
        std::string state;
        std::string country;
        double latitude = 0;
        double longitude = 0;
        std::vector<std::string> postalCodes;
    };

    std::vector<std::string> adjectives, nouns, places, titlePatterns, sequels;
    std::vector<std::string> firstNames, lastNames, publications;
    std::vector<Studio> studios;
    std::vector<std::string> genres;
    std::vector<Town> towns;
    std::vector<std::string> roles, events, turns, consensus, reviews;
    std::vector<std::string> theaterBrands, theaterKinds, streets, storeKinds;

    // Reads <dataDirectory>/{titles,people,studios,genres,towns,phrases}.json. On failure: nullopt and
    // a message naming the file and what is wrong.
    static std::optional<CatalogueSource> load(const std::string& dataDirectory, std::string* error);
};
