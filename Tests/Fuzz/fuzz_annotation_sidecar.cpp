// Any bytes as an annotation sidecar file: read and merged into a store that holds one annotation.
// Nothing may crash, and no entry may move the stored annotation into another asset.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Annotations/AEAnnotationProvider.h"
#include "Annotations/AEAnnotationSidecarConsumer.h"
#include "System/TemporaryFolder.h"

namespace {

// Never destroyed: its folder goes with the process's temporary folder when the run ends.
struct Fixture {
    TemporaryFolder made{"fuzz-annotation-sidecar"};
    std::string folder = made.path();
    std::shared_ptr<AEAnnotationProvider> provider;

    Fixture() {
        provider = std::make_shared<AEAnnotationProvider>(AEAnnotationProvider::storePathInDirectory(folder));
        if (!provider->loadCoreData()) std::abort();
        auto context = provider->newManagedObjectContext();
        auto a = AEAnnotation::insertAnnotationWithAssetID_creatorIdentifier_annotationUuid_intoManagedObjectContext(
            "book", kAEAnnotationCreatorIdentifier_Folia, "seed", context);
        a->setAnnotationModificationDate(NSDate::dateWithTimeIntervalSince1970(1000000000));
        if (!provider->saveManagedObjectContext(context)) std::abort();
    }
};

Fixture& fixture() {
    static auto& f = *new Fixture();
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& f = fixture();
    {
        std::ofstream out(f.folder + "/sidecar.plist", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    AEAnnotationSidecarConsumer consumer("sidecar.plist", f.folder);
    int completions = 0;
    consumer.mergeIntoAnnotationProvider_completionBlock(f.provider, [&] { ++completions; });
    if (completions != 1) std::abort();
    auto seed = AEAnnotation::annotationWithUUID_assetID_inManagedObjectContext("seed", std::nullopt, f.provider->newManagedObjectContext());
    if (!seed || seed->annotationAssetID() != "book") std::abort();
    return 0;
}
