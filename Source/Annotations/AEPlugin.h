#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

class AEAnnotationProvider;
class AEHelper;
class UIImage;
class UIViewController;

// Errors of the asset engine.
inline constexpr char AssetEngineErrorDomain[] = "AssetEngineErrorDomain";
// A helper cannot supply a view controller for the asset: the next plugin is tried.
inline constexpr int64_t AssetEngineErrorNoViewController = 1005;
// No plugin was left to try.
inline constexpr int64_t AssetEngineErrorNoPlugin = 1006;

// Metadata keys of helpers (each key-named constant holds its own name).
inline constexpr char AEHelperStringMetadataAssetIDKey[] = "AEHelperStringMetadataAssetIDKey";
inline constexpr char AEHelperStringMetadataAuthorKey[] = "AEHelperStringMetadataAuthorKey";
inline constexpr char AEHelperStringMetadataTitleKey[] = "AEHelperStringMetadataTitleKey";
inline constexpr char AEHelperStringMetadataGenreKey[] = "AEHelperStringMetadataGenreKey";
inline constexpr char AEHelperStringMetadataLanguageKey[] = "AEHelperStringMetadataLanguageKey";
inline constexpr char AEHelperStringMetadataBookIdUrlIdentifierKey[] = "AEHelperStringMetadataBookIdUrlIdentifierKey";
inline constexpr char AEHelperStringMetadataPageProgressionKey[] = "AEHelperStringMetadataPageProgressionKey";
inline constexpr char AEHelperStringMetadataCoverWritingModeKey[] = "AEHelperStringMetadataCoverWritingModeKey";
inline constexpr char AEHelperStringMetadataDefaultCollectionNameKey[] = "AEHelperStringMetadataDefaultCollectionNameKey";
inline constexpr char AEHelperNumberMetadataIsNewKey[] = "AEHelperNumberMetadataIsNewKey";
inline constexpr char AEHelperStringMetadataPageProgressionRightToLeftValue[] = "rtl";
inline constexpr char AEHelperStringMetadataPageProgressionDefaultValue[] = "default";
inline constexpr char AEHelperStringMetadataCoverArtEffectKey[] = "CAEK";
inline constexpr char AEHelperStringMetadataCoverArtEffectEdgeBookCreaseValue[] = "Cr";
inline constexpr char AEHelperStringMetadataCoverArtEffectEdgeSpiralValue[] = "Sp";
inline constexpr char AEHelperStringMetadataCoverArtEffectEdgeStaplesValue[] = "St";
inline constexpr char AEHelperStringMetadataCoverArtEffectEdgeKey[] = "CAEEK";
inline constexpr char AEHelperStringMetadataCoverArtEffectEdgeLeftValue[] = "L";
inline constexpr char AEHelperStringMetadataCoverArtEffectEdgeRightValue[] = "R";

// What a helper answers for one asset URL. The optional operations answer "not implemented"
// (nullopt) by default.
class AEHelper : public NSObject {
public:
    using ViewControllerCompletion = std::function<void(std::shared_ptr<UIViewController>, std::optional<NSError>)>;

    virtual std::shared_ptr<UIImage> helperCoverImage() = 0;
    virtual void helperViewControllerWithCompletion(ViewControllerCompletion completion) = 0;
    // Optional: the view controller at once, or nullopt when not answered (the error filled in when
    // answered without one).
    virtual std::optional<std::shared_ptr<UIViewController>> helperViewControllerWithError(NSError*) { return std::nullopt; }
    virtual Value helperMetadataForKey(const std::string& key) = 0;
    virtual void helperDeletePersistentCache() = 0;
    // Optional: whether setMetadata is answered, and the operation itself.
    virtual bool respondsToSetMetadata() const { return false; }
    virtual void setMetadata_forKey(const Value&, const std::string&) {}
    virtual std::optional<bool> acknowledgeAnnotationProvider_willMergeAnnotationsWithAssertVersionMismatch_assetID_assetURL(
        AEAnnotationProvider&, const std::optional<std::string>&, const std::string&, const std::string&) {
        return std::nullopt;
    }
    // Optional: nullopt when not answered, a null provider when answered with none.
    virtual std::optional<std::shared_ptr<AEAnnotationProvider>> annotationProvider() { return std::nullopt; }
};

// What a plugin answers: the asset type it handles, the file extensions and URL schemes it
// serves, and helpers for asset URLs.
class AEPlugin : public NSObject {
public:
    virtual std::optional<std::string> associatedAssetType() = 0;
    virtual std::vector<std::string> supportedFileExtensions() = 0;
    virtual std::vector<std::string> supportedUrlSchemes() = 0;
    virtual std::shared_ptr<AEHelper> helperForURL_withOptions(const std::string& url, const Value& options) = 0;
    virtual std::shared_ptr<AEHelper> proofingHelperForMetadata(const Value& metadata) = 0;
    // Optional: nullopt when not answered.
    virtual std::optional<bool> deleteAssetAtURL(const std::string&) { return std::nullopt; }
    virtual std::shared_ptr<AEAnnotationProvider> annotationProvider() { return nullptr; }
    virtual void setAnnotationProvider(std::shared_ptr<AEAnnotationProvider>) {}
};
