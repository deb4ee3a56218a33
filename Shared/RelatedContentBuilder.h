#pragma once

#include <memory>
#include <vector>

#include "Builder.h"
#include "RelatedContent.h"

// Builds the store items of a movie page (its "BrivoFeaturedContent" array).
class RelatedContentBuilder : public Builder {
public:
    // One item per element, in order; nothing is filtered.
    static std::vector<std::shared_ptr<RelatedContent>> buildContent(const Value& items);
    // Never nullptr: missing values give empty texts, no availability and no links.
    static std::shared_ptr<RelatedContent> build(const Value& item);
};
