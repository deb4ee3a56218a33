#pragma once

#include <string>
#include <string_view>

#include "CoreGraphics/CGGeometry.h"

// The framework's own insets record: the same four numbers, in the same order, as the platform's.
struct QVEdgeInsets {
    float top = 0, left = 0, bottom = 0, right = 0;
};

QVEdgeInsets QVEdgeInsetsMake(float top, float left, float bottom, float right);
QVEdgeInsets QVEdgeInsetsZero();
// True when all four members are exactly equal.
bool QVEdgeInsetsEqualToEdgeInsets(QVEdgeInsets a, QVEdgeInsets b);
// (x + left, y + top, w - (left + right), h - (top + bottom)).
CGRect QVEdgeInsetsInsetRect(CGRect rect, QVEdgeInsets insets);
// "{top, left, bottom, right}", numbers written shortest ("{5, 10, 5, 10}").
std::string NSStringFromQVEdgeInsets(QVEdgeInsets insets);
// The numbers of that form, in order; missing or unreadable numbers are 0, as the platform's parser
// answers for text it cannot read.
QVEdgeInsets QVEdgeInsetsFromString(std::string_view string);
