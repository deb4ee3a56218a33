#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Bookshelf/QVBookshelfImageConfiguration.h"
#include "CoreGraphics/CGImage.h"
#include "Foundation/NSOperationQueue.h"
#include "UIKit/UIImage.h"

// One variant of the shelf pictures (device kind, orientation, alternate size, scale): a tall canvas
// of wood, the top area's shading and emblem and one plank per row, cut into the top-shelf picture
// (the area above and including the first plank, seen when the shelves are pulled down) and one
// slice per row. Pictures are kept as JPEG files in the output directory and read back on later
// requests, so a variant renders once as long as its files stay. The modern style paints colours
// and a gradient instead of artwork.
//
// File names: "topShelf-v0" or "shelf-v0", then "-ipad"/"-iphone", "-landscape" unless portrait,
// "-alt" for the alternate size, the row as "-NN" (the modern style: "-02-m" for the top shelf and
// "-02-m-" for every row, which share one file), "@2x" at scale 2, then ".jpg".
//
// Rows are kept rotated by one (the slice cut last first), whether rendered or read from files.
// A count of rows of 0 means the device's default (6 on a phone, 8 on a tablet); any count fits.
// Main thread, except the file writes (the caller's thread when writes are synchronous, else the
// shared serial write queue).
class QVTopShelf {
public:
    // Phone and tablet constants: the top area above the first row, the gap below it kept in the
    // top-shelf picture, the logo's rise above the area's middle, how far above a row its plank starts.
    static constexpr CGFloat PhoneTopHeight = 341, PadTopHeight = 576;
    static constexpr CGFloat PhoneTopGap = 18, PadTopGap = 24;
    static constexpr CGFloat PhoneLogoRise = 20;
    static constexpr CGFloat PlankRise = 14;
    static constexpr int32_t PhoneDefaultShelves = 6, PadDefaultShelves = 8;

    QVTopShelf(CGSize size, CGFloat scale, CGFloat shelfHeight, uint32_t numberOfShelves, bool isPad, bool isPortrait,
               bool isAlternate, bool useSynchronousWrites, std::string outputDirectory,
               QVBookshelfImageConfigurationRef configuration);
    ~QVTopShelf();
    QVTopShelf(const QVTopShelf&) = delete;
    QVTopShelf& operator=(const QVTopShelf&) = delete;

    // The top-shelf picture: held, else read from its file when every file of the variant exists,
    // else rendered (writing every file).
    UIImageRef image();
    // One picture per row; empty when the first row has none. Reads the rows from files when none is held.
    std::vector<UIImageRef> imageArray();
    // Lets go of every picture held; the files stay and are read again on the next request.
    void releaseImages();
    // One write at a time, for the whole process.
    static std::shared_ptr<NSOperationQueue> writeQueue();

    CGSize size() const { return size_; }
    CGFloat scale() const { return scale_; }
    uint32_t numberOfShelves() const { return numberOfShelves_; }
    bool isPad() const { return isPad_; }
    bool isPortrait() const { return isPortrait_; }
    bool isAlternate() const { return isAlternate_; }
    const std::string& outputDirectory() const { return outputDirectory_; }
    const QVBookshelfImageConfigurationRef& configuration() const { return configuration_; }
    // The row slices held, in display order.
    const std::vector<CGImageRef>& shelves() const { return shelves_; }
    // How many times this object has drawn its canvas (for tests and the benchmark's check).
    int renderCount() const { return renderCount_; }

    // --- Steps, public for tests ---
    void createWithSize_scale_isPad_isPortrait_isAlternate_imagesExist_modernUI(CGSize size, CGFloat scale, bool isPad,
                                                                                bool isPortrait, bool isAlternate,
                                                                                bool imagesExist, bool modernUI);
    bool testImagesExist(bool isPad, bool isPortrait, CGFloat scale, bool alternate) const;
    void loadImages(bool isPad, bool isPortrait, CGFloat scale, bool alternate);
    void removeImages(bool isPad, bool isPortrait, CGFloat scale, bool alternate) const;
    static std::string fileNameWithBaseName(const std::string& base, bool isPad, bool isPortrait, CGFloat scale,
                                            const std::string& type, bool alternate, bool modernUI);
    static std::string fileNameAtIndex(long index, bool isPad, bool isPortrait, CGFloat scale, const std::string& type,
                                       bool alternate, bool modernUI);
    // The classic style's whole canvas (wood, shadings, logo, a plank per row), not yet cut.
    UIImageRef drawClassicCanvas(CGSize size, CGFloat scale, bool isPad, bool isPortrait, bool isAlternate) const;
    // The file's first image; nullptr when unreadable.
    static CGImageRef copyImageAtPath(const std::string& path);
    // The last row becomes the first; the others move one place down.
    static void reorderShelves(std::vector<CGImageRef>& shelves);
    static UIImageRef copyFromCGImage(const CGImageRef& image, CGFloat scale);

private:
    void renderClassic(CGSize size, CGFloat scale, bool isPad, bool isPortrait, bool isAlternate);
    void renderModern(CGSize size, CGFloat scale, bool isPad, bool isPortrait, bool isAlternate);
    void write(const CGImageRef& image, const std::string& path) const;
    bool modern() const { return configuration_ && configuration_->usesModernUI; }
    std::string pathFor(const std::string& name) const;

    CGSize size_;
    CGFloat scale_;
    CGFloat shelfHeight_;
    uint32_t numberOfShelves_;
    bool isPad_, isPortrait_, isAlternate_, useSynchronousWrites_;
    std::string outputDirectory_;
    QVBookshelfImageConfigurationRef configuration_;
    std::vector<CGImageRef> shelves_;
    UIImageRef image_;
    int renderCount_ = 0;
};
using QVTopShelfRef = std::shared_ptr<QVTopShelf>;
