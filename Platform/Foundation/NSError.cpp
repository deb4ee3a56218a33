/*
 * Gives an error its readable text, preferring a string in the user info.
 */
#include "Foundation/NSError.h"

std::string NSError::localizedDescription() const {
    if (const auto text = userInfo[NSLocalizedDescriptionKey].asString()) return std::string(*text);
    return "The operation couldn\u2019t be completed. (" + domain + " error " + std::to_string(code) + ".)";
}
