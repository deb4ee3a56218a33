#pragma once

#include <cstddef>
#include <optional>

#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

// Turns a store answer's body into the property list the operation delivers. The three switches are
// kept for callers that turn them off; this system's server sends no footers, dialogs or downloads,
// so they change nothing here.
class StorePropertyListProvider : public NSObject {
public:
    bool shouldPostFooterSectionChanged() const { return postFooter_; }
    void setShouldPostFooterSectionChanged(bool value) { postFooter_ = value; }
    bool shouldProcessDialogs() const { return processDialogs_; }
    void setShouldProcessDialogs(bool value) { processDialogs_ = value; }
    bool shouldTriggerDownloads() const { return triggerDownloads_; }
    void setShouldTriggerDownloads(bool value) { triggerDownloads_ = value; }

    // The body as a property list (XML or binary); nullopt with a reading error for anything else.
    std::optional<Value> propertyListWithData(const Value::Data& body, NSError* error) const;

private:
    bool postFooter_ = true;
    bool processDialogs_ = true;
    bool triggerDownloads_ = true;
};
