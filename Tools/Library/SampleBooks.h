#pragma once

#include <string>

// A small shelf of made-up books written into a folder: tiny EPUBs (zipped, one of them with a
// declared identifier of our authoring tool) and PDFs, each with a title and an author. Answers the
// number written; existing files of the same names are replaced.
namespace SampleBooks {
int write(const std::string& folder, std::string* error);
}
