#pragma once

#include <optional>
#include <string>

#include "Annotations/AEAnnotation.h"
#include "Foundation/NSObject.h"

// One asset (a book, a course document, an audio or video item): its type, ID and URL.
class AEAsset : public NSObject, public AEAssetProtocol {
public:
    AEAsset(std::optional<std::string> assetType, std::optional<std::string> assetID, std::optional<std::string> url)
        : assetType_(std::move(assetType)), assetID_(std::move(assetID)), url_(std::move(url)) {}
    std::optional<std::string> assetType() const override { return assetType_; }
    std::optional<std::string> assetID() const override { return assetID_; }
    std::optional<std::string> url() const override { return url_; }
    std::string description() const override;

private:
    std::optional<std::string> assetType_, assetID_, url_;
};

// A value with the sync version it was read at.
class AESyncValue : public NSObject {
public:
    Value value;
    std::optional<std::string> syncVersion;
};
