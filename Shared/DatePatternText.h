#pragma once

#include <string>
#include <string_view>

#include "Foundation/NSDate.h"

// The date written with a fixed pattern ("h:mm", "EEE", "dd") in the current locale and the default
// time zone. One formatter per pattern and thread is kept and follows later changes of the locale or
// the time zone, so a list of many times does not build a formatter per time.
std::string dateTextWithPattern(NSDate date, std::string_view pattern);
