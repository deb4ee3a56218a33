#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Bookshelf/QVBookshelfImageConfiguration.h"
#include "Bookshelf/QVTopShelf.h"
#include "CoreGraphics/CGImage.h"

// The shelf pictures a bookshelf screen can show: portrait, landscape and the alternate size of
// each, made on request with the shared settings. The alternate variants fall back to the plain
// ones. A memory warning lets go of every picture unless a file write still needs one (they come
// back from their files). Main thread.
class QVBookshelfImageGenerator {
public:
    // The output directory is the user's caches directory.
    QVBookshelfImageGenerator();
    ~QVBookshelfImageGenerator();
    QVBookshelfImageGenerator(const QVBookshelfImageGenerator&) = delete;
    QVBookshelfImageGenerator& operator=(const QVBookshelfImageGenerator&) = delete;

    const std::string& outputDirectory() const { return outputDirectory_; }
    void setOutputDirectory(std::string d) { outputDirectory_ = std::move(d); }
    int32_t numberOfShelves() const { return numberOfShelves_; }
    void setNumberOfShelves(int32_t n) { numberOfShelves_ = n; }
    bool useSynchronousWrites() const { return useSynchronousWrites_; }
    void setUseSynchronousWrites(bool b) { useSynchronousWrites_ = b; }
    float shelfHeight() const { return shelfHeight_; }
    void setShelfHeight(float h) { shelfHeight_ = h; }
    // Without one, the device's default configuration is used.
    const QVBookshelfImageConfigurationRef& configuration() const { return configuration_; }
    void setConfiguration(QVBookshelfImageConfigurationRef c) { configuration_ = std::move(c); }

    // Makes the variant unless it exists (the first one made for a slot stays). With synchronous
    // writes its pictures are rendered and written (or found) before this returns.
    void createWithSize_isPad_isPortrait_scale(CGSize size, bool isPad, bool isPortrait, CGFloat scale);
    void createWithSize_isPad_isPortrait_scale_alternate(CGSize size, bool isPad, bool isPortrait, CGFloat scale,
                                                         bool alternate);

    UIImageRef portraitTopShelfImage();
    UIImageRef landscapeTopShelfImage();
    UIImageRef alternatePortraitTopShelfImage();
    UIImageRef alternateLandscapeTopShelfImage();
    std::vector<UIImageRef> portraitImageArray();
    std::vector<UIImageRef> landscapeImageArray();
    std::vector<UIImageRef> alternatePortraitImageArray();
    std::vector<UIImageRef> alternateLandscapeImageArray();

    const QVTopShelfRef& portraitTopShelf() const { return portraitTopShelf_; }
    const QVTopShelfRef& alternatePortraitTopShelf() const { return alternatePortraitTopShelf_; }
    const QVTopShelfRef& landscapeTopShelf() const { return landscapeTopShelf_; }
    const QVTopShelfRef& alternateLandscapeTopShelf() const { return alternateLandscapeTopShelf_; }

    void memoryWarning();
    void releaseImages();

    // Writes the image as JPEG ("public.jpeg", quality 0.8) or PNG (any other type), replacing a file
    // (never a directory) at the path; readers see the old or the new file, never a part. False for
    // no image or a failed write.
    static bool writeCgImageRef_toPath_type(const CGImageRef& image, const std::string& path, const std::string& type);

private:
    QVTopShelfRef portraitTopShelf_, alternatePortraitTopShelf_, landscapeTopShelf_, alternateLandscapeTopShelf_;
    std::string outputDirectory_;
    int32_t numberOfShelves_ = 0;
    bool useSynchronousWrites_ = false;
    float shelfHeight_ = 0;
    QVBookshelfImageConfigurationRef configuration_;
    std::shared_ptr<NSObject> memoryObserver_;
};
using QVBookshelfImageGeneratorRef = std::shared_ptr<QVBookshelfImageGenerator>;
