// Any bytes as a zip archive: extraction succeeds or refuses, and writes nothing beside its
// destination folder either way.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ArchiveCopier/ArchiveCopier.h"
#include "System/TemporaryFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    const TemporaryFolder folder("fuzz-zip");
    const fs::path root = folder.path();
    const fs::path zip = fs::path(root) / "input.zip", destination = fs::path(root) / "out";
    std::ofstream(zip, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    auto copier = ArchiveCopier::create();
    copier->copy(zip.c_str(), destination.c_str(), Value::dictionary({{"extractPKZip", true}}));
    size_t beside = 0;
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.path() != zip && entry.path() != destination) ++beside;
    if (beside != 0) std::abort();
    return 0;
}
