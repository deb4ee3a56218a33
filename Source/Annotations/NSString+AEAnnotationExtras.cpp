/*
 * Turns text into a single line and counts literal matches, both without changing the input.
 */
#include "Annotations/NSString+AEAnnotationExtras.h"

#include "Foundation/NSCharacterSet.h"
#include "Foundation/NSString.h"

std::string flattenedAnnotationString(std::string_view s) {
    // Made once: the set is asked for every excerpt of every label.
    static const NSCharacterSet* separators =
        new NSCharacterSet(NSCharacterSet::controlCharacterSet().setByFormingUnionWithCharacterSet(NSCharacterSet::newlineCharacterSet()));
    // Adjacent separators are not merged: "a\r\nb" splits into "a", "" and "b" and gives two
    // spaces.
    return NSString::componentsJoinedByString(NSString::componentsSeparatedByCharactersInSet(s, *separators), " ");
}

size_t ae_occurrenceCountOfString(std::string_view s, std::string_view other) {
    // An empty search string would match without advancing, so the loop below would never end.
    if (other.empty()) return 0;
    size_t count = 0;
    for (size_t at = s.find(other); at != std::string_view::npos; at = s.find(other, at + other.size())) ++count;
    return count;
}
