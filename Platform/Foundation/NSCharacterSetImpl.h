#pragma once

#include <unicode/uniset.h>

#include "Foundation/NSCharacterSet.h"

// The ICU set behind an NSCharacterSet, frozen once built; only the string functions look inside.
struct NSCharacterSet::Impl {
    icu::UnicodeSet set;
};
