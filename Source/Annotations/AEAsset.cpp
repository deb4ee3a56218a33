/*
 * Builds an asset's one-line text description, printing "(null)" for each absent field.
 */
#include "Annotations/AEAsset.h"

std::string AEAsset::description() const {
    return NSObject::description() + ", assetType=" + assetType_.value_or("(null)") + ", assetID=" + assetID_.value_or("(null)") +
           ", url=" + url_.value_or("(null)");
}
