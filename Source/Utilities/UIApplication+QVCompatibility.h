#pragma once

#include <string>

// The application's standard directories, as every store of the framework builds its paths on them.
namespace UIApplication_QVCompatibility {

// The user's caches directory (the last entry of the search path, the home directory expanded).
std::string applicationCacheDirectory();
// The user's documents directory, the same way.
std::string applicationDocumentsDirectory();

}  // namespace UIApplication_QVCompatibility
