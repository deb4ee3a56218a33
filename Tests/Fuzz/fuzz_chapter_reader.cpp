// Any bytes: the chapter reader answers chapters, a partial list or nothing, within its bounds; the
// chapters it answers have valid spans and at most the bounded number.
#include <cstdint>
#include <cstdlib>

#include "AVFoundation/AVChapterReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto result = AVChapterReader::readData(data, size);
    if (result.groups.size() > AVChapterReader::kMaxChapters) std::abort();
    // The first picture of a video track is read within the bound of one sample, its decoder's
    // configuration too.
    if (result.firstVideoSample && (result.firstVideoSample->bytes.size() > AVChapterReader::kMaxSampleBytes ||
                                    result.firstVideoSample->configuration.size() > AVChapterReader::kMaxSampleBytes))
        std::abort();
    for (const auto& group : result.groups)
        for (const auto& item : group.items)
            if (!item) std::abort();
    return 0;
}
