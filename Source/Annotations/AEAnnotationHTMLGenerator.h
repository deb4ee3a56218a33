#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Annotations/AEAnnotation.h"
#include "Foundation/NSObject.h"

// What the generator asks of its host: the book's annotations and their chapter titles.
class AEAnnotationHTMLGeneratorDelegate {
public:
    virtual ~AEAnnotationHTMLGeneratorDelegate() = default;
    virtual size_t annotationHTMLGeneratorNumberOfAnnotations() = 0;
    virtual AEAnnotationRef annotationHTMLGeneratorAnnotationAtIndex(size_t index) = 0;
    virtual std::optional<std::string> annotationHTMLGeneratorChapterTitleForAnnotation(const AEAnnotation& annotation) = 0;
    // Optional: the book's format for the citation ("ePub." when not answered).
    virtual std::optional<std::string> annotationHTMLGeneratorBookFormatString() { return std::nullopt; }
};

// Turns a book's notes into one HTML document for mail or print: a header with the title and
// author, one block per highlight that has a note (its date, chapter, colour, note and the marked
// passage itself, the highlight's selected text), and a footer with the citation. The page
// layout is three template resources ("email_header.html", "email_highlight.html",
// "email_footer.html") whose "%@" placeholders are filled in order by substitution (the values
// are never read as formats); every value from the book or the user is HTML-escaped.
class AEAnnotationHTMLGenerator : public NSObject {
public:
    std::optional<std::string> title, author, sortAuthor, publisherLocation, publisherName, publisherYear;
    // Images embedded as data URLs instead of rules drawn by the page.
    bool useInlineImages = false;
    void setDelegate(std::weak_ptr<AEAnnotationHTMLGeneratorDelegate> delegate) { delegate_ = std::move(delegate); }

    std::string documentString() const;

    // "\n" becomes "<br>\n".
    static std::optional<std::string> replaceNewlines(const std::optional<std::string>& text);
    static std::string highlightCSSForAnnotationStyle_underline(int64_t style, bool underline);
    static std::string highlightCSSForAnnotationStyle(int64_t style) { return highlightCSSForAnnotationStyle_underline(style, false); }
    // An ellipsis where the text was cut: after a last character that is not punctuation, before a
    // first character that is not an upper-case or title-case letter.
    static std::string cleanString(const std::string& text);
    // Fills each "%@" of the template with the next value, left to right, in one pass.
    static std::string fillTemplate(std::string_view templ, const std::vector<std::string>& values);

private:
    std::string headerSeparator() const;
    std::string footerSeparator() const;
    std::string logoRow() const;

    std::weak_ptr<AEAnnotationHTMLGeneratorDelegate> delegate_;
};
