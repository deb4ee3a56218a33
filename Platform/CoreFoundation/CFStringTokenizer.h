#pragma once

#include <string>
#include <string_view>

// The language a text is most likely written in, as a language code ("en", "ar", "he", "ja"...),
// "" when the text has no letters. Decided by the script most of its letters are written in;
// Latin-script text answers "en", as nothing here tells Latin-script languages apart.
std::string CFStringTokenizerCopyBestStringLanguage(std::string_view text);
