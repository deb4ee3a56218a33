/*
 * Builds, compares and applies edge insets, and converts them to and from text in the order top,
 * left, bottom, right.
 */
#include "Views/QVEdgeInsets.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "Foundation/NSString.h"

QVEdgeInsets QVEdgeInsetsMake(float top, float left, float bottom, float right) { return {top, left, bottom, right}; }
QVEdgeInsets QVEdgeInsetsZero() { return {}; }

bool QVEdgeInsetsEqualToEdgeInsets(QVEdgeInsets a, QVEdgeInsets b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

CGRect QVEdgeInsetsInsetRect(CGRect r, QVEdgeInsets i) {
    return CGRectMake(r.origin.x + i.left, r.origin.y + i.top, r.size.width - (i.left + i.right),
                      r.size.height - (i.top + i.bottom));
}

std::string NSStringFromQVEdgeInsets(QVEdgeInsets i) {
    return NSString::stringWithFormat("{%g, %g, %g, %g}", double(i.top), double(i.left), double(i.bottom), double(i.right));
}

QVEdgeInsets QVEdgeInsetsFromString(std::string_view string) {
    float values[4] = {0, 0, 0, 0};
    const std::string text(string);
    const char* at = text.c_str();
    // Each number follows the opening brace or a comma.
    for (int i = 0; i < 4; ++i) {
        // The search resumes where the last number ended, so an unreadable number costs only its
        // own place: "{5, x, 7}" gives 5, 0, 7, and the fourth stays 0 because no comma is left.
        const char* mark = std::strpbrk(at, i == 0 ? "{" : ",");
        if (!mark) break;
        char* end = nullptr;
        const float v = std::strtof(mark + 1, &end);
        if (end != mark + 1) values[i] = v;
        // Always moves past the mark just used, or the next search would find the same comma
        // again.
        at = end && end != mark + 1 ? end : mark + 1;
    }
    return {values[0], values[1], values[2], values[3]};
}
