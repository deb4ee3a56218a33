#pragma once

#include <string>

// The root ("http://host:port") that feed paths beginning with "/" are joined to. Every model
// builder reads it through this one function.
std::string contentHostRoot();
