#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"

// What the application's accessibility categories share: its "PJAccessibility" string table, date
// texts with one cached formatter per template, and the installer of its categories. Main thread.

// The text of the key in the application bundle's "PJAccessibility" table; nullopt when the table
// has no entry (joined labels then leave that part out).
std::optional<std::string> PJAXLocString(std::string_view key);
// The same text for use as a plain label: a table text written as a format (with placeholders)
// never speaks a raw placeholder; what an absent argument would fill is left out.
std::string PJAXPlainLocString(std::string_view key);
// The date's text in the format the current locale derives from the template ("EEEEMMMMdd").
std::string PJAXDateString(NSDate date, std::string_view dateTemplate);
// How many formatters PJAXDateString has made (one per template).
size_t PJAXDateFormatterCount();
// Runs the block on the main queue after `seconds`; nothing for an empty block.
void PJAXPerformAfterDelay(double seconds, std::function<void()> block);
// The objects that are not null, in order.
std::vector<std::shared_ptr<NSObject>> PJAXArrayWithObjects(std::initializer_list<std::shared_ptr<NSObject>> objects);

// What a category installs on a model class that is neither a view nor an element (showtimes,
// showings) to make it speak: "accessibilityLabel" and "isAccessibilityElement", receiver first.
using PJAXObjectLabel = std::string(const NSObject&);
using PJAXObjectTest = bool(const NSObject&);
// The spoken label of any object: a view's or an element's accessibility label, else the
// "accessibilityLabel" a category gave its model class; empty for nothing or for neither.
std::string PJAXAccessibilityLabel(const NSObject* object);
// The spoken label of the object the key names (read with qvaxValueForKey).
std::string PJAXAccessibilityLabelForKey(const NSObject* object, std::string_view key);

// A length written as a clock ("1:39", "1:02:03") in words ("1 minute 39 seconds"), since a reader
// speaks "1:39" as a time of day; any other text is answered as it is.
std::string PJAXClockDurationDescription(std::string_view text);

// Installs the application's safe categories once per process, in their fixed order; later calls
// do nothing.
void PJAccessibilityInstallSafeCategories();
// Whether the installer has run.
bool PJAccessibilitySafeCategoriesInstalled();
