#pragma once

#include <vector>

#include "CalendarThumbBuilder.h"
#include "FeaturedBuilder.h"
#include "Foundation/Value.h"
#include "MovieSummaryBuilder.h"

// The builders' results in the form the retrieval pipeline carries them (payload Values).
namespace ThumbnailPayloads {
// An array of MovieSummary objects.
Value summaries(const MovieSummaryBuilder::Summaries& list);
// On a phone the array of FeaturedThumbnail objects; on other devices [landscape, portrait].
Value slideshow(const FeaturedBuilder::Slideshow& show);
// An array of groups, each [release date, [MovieSummary objects]].
Value calendar(const std::vector<CalendarThumbBuilder::Group>& groups);
}  // namespace ThumbnailPayloads
