#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CoreMedia/CMTime.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

inline constexpr char AVMetadataCommonKeyTitle[] = "title";
inline constexpr char AVMetadataCommonKeyArtwork[] = "artwork";
inline constexpr char AVMetadataCommonKeyArtist[] = "artist";
inline constexpr char AVMetadataCommonKeyAlbumName[] = "albumName";
inline constexpr char AVMetadataCommonIdentifierTitle[] = "common/title";
inline constexpr char AVMetadataCommonIdentifierArtist[] = "common/artist";
// The extra attribute of a chapter title that carries its link.
inline constexpr char AVMetadataExtraAttributeHREFKey[] = "HREF";

// One piece of metadata: a common key, a value (a string, data for pictures, or a number), where it
// applies in the media, and extra attributes. Its values are known when it is made, so loading its
// keys completes at once.
class AVMetadataItem : public NSObject {
public:
    std::string commonKey;
    std::string identifier;
    std::string extendedLanguageTag;  // "und" when unknown
    std::string locale;               // locale identifier of a title ("en"), empty when unknown
    Value value;
    std::map<std::string, std::string> extraAttributes;
    CMTime time = kCMTimeInvalid;
    CMTime duration = kCMTimeInvalid;

    std::string stringValue() const { return value.isString() ? std::string(*value.asString()) : std::string(); }
    const Value::Data* dataValue() const { return value.asData(); }

    // Runs `done` at once: every key of a metadata item is loaded.
    void loadValuesAsynchronouslyForKeys_completionHandler(const std::vector<std::string>& keys,
                                                           const std::function<void()>& done) {
        (void)keys;
        if (done) done();
    }
};

// Metadata that applies to one span of the media (a chapter).
struct AVTimedMetadataGroup {
    CMTimeRange timeRange;
    std::vector<std::shared_ptr<AVMetadataItem>> items;
};
