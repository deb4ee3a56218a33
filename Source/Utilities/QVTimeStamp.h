#pragma once

#include <string>

#include "Foundation/NSDate.h"

// The time stamp that starts every log line and names rolled log files: the date in the current
// time zone and locale as "yyyy-MM-dd HH:mm:ss.SSS" (calendar year, 24-hour clock, milliseconds),
// for example "2026-03-05 14:07:09.042".
std::string QVTimeStamp();
std::string QVTimeStampForDate(NSDate date);
