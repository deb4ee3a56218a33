#pragma once

#include <string>
#include <string_view>

#include "Movie.h"

// The HTML body of the mail that shares a movie: a fixed table layout (inline styles, fixed pixel
// widths) with the banners, the poster, a heading with the title, the movie's share message, a
// watch-now button linking to the movie's web page, a closing with two links to the content host,
// and a footer with the copyright and the maker's legal and privacy links. Class operations only.
//
// Every text and address put into the markup is escaped for its place; the share message is the
// content host's own HTML fragment and goes in as markup.
class EmailUtil {
public:
    EmailUtil() = delete;

    // The body; from OS release 6.0 on wrapped in "<html>...</html>".
    static std::string emailBodyForMovie(const Movie& movie);
    // The same mail as plain text, for a mail program that is handed only text (a mailto: link): the
    // heading, the share message's text (its markup dropped, its character references decoded), the
    // watch-now line with the movie's web page, the closing with its two addresses, and the copyright,
    // legal and privacy lines, each link written out after its words. No markup and no banners.
    static std::string emailTextForMovie(const Movie& movie);
    // "EmailClosingFormat" filled with links to the content host's root page and its "/app/" page.
    static std::string _emailClosing();

    // The text with & < > " ' written as character references.
    static std::string escapeHTML(std::string_view text);
};
