#pragma once

#include <string>

#include "Foundation/Value.h"

// The store bag: a property list with the values every version reads under "BASE" and, per
// application version, the entries that replace them.
class BagWriter {
public:
    static Value bag();
    // The bag as an XML property list.
    static std::string bagXML();
};
