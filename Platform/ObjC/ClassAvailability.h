#pragma once

#include <functional>
#include <string>

namespace objc {

// Makes NSClassFromString answer nullptr for the class of that name whenever `available` answers
// false: a class that the system version the program runs as does not have yet. Asked at each lookup,
// so a change of the version setting is seen at once. Lookups by type are not affected. An empty
// function makes the class always available again.
void setClassAvailability(std::string name, std::function<bool()> available);

}  // namespace objc
