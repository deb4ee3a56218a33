#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Annotations/AEAnnotationProvider.h"

// `annotations show ASSET`: the sample book's page with its annotations in a window (or, with a
// snapshot folder, as PNGs without a display): tap a highlight or a margin note to read or edit
// its note; edits are saved to the store.
struct AnnotationShowOptions {
    std::string asset;
    std::optional<std::string> snapshotDirectory;
    std::string device = "tablet";  // phone or tablet
    bool night = false;
    bool accessibility = true;
};
int showAnnotationPage(const std::shared_ptr<AEAnnotationProvider>& provider, const AnnotationShowOptions& options);
