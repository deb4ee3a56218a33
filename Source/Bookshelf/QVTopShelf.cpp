/*
 * Produces the pictures of a bookshelf background and keeps them in memory and as JPEG files. A
 * request for the top picture goes from the held image to the files and then to a rendering, which
 * also fills the row slices; a request for the rows looks at the held slices and then at the
 * files, and does not render. The paths meet in the file names, so writing, testing, loading and
 * removing must build them from the same flags. Rows are rotated in memory, while the files are
 * numbered in cutting order.
 */
#include "Bookshelf/QVTopShelf.h"

#include <cmath>
#include <cstdio>
#include <set>

#include "Bookshelf/_QVBookshelfImageGeneratorWriteOperation.h"
#include "CoreGraphics/CGGradient.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSURL.h"
#include "MobileCoreServices/UTType.h"
#include "UIKit/UIGraphics.h"
#include "Utilities/QVDevicePredicates.h"
#include "Utilities/QVLogger.h"
#include "Utilities/UIImage+QVAdditions.h"

namespace {

std::string extensionForType(const std::string& type) { return type == kUTTypeJPEG ? "jpg" : "png"; }

// The whole part alone is compared, so 2 and 2.5 both get the suffix and 1 gets none.
std::string scaleSuffix(CGFloat scale) { return std::floor(scale) == 2 ? "@2x" : ""; }

std::string variantParts(bool isPad, bool isPortrait, bool alternate) {
    return std::string(isPad ? "-ipad" : "-iphone") + (isPortrait ? "" : "-landscape") + (alternate ? "-alt" : "");
}

std::string twoDigits(long n) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02ld", n);
    return buffer;
}

}  // namespace

// A scale of zero or less becomes 1. The default row count is chosen from the parameter isPad,
// since the member isPad_ is declared later and is not set yet at that point. A null configuration
// is replaced by the device's default, because the drawing code dereferences configuration_
// without a test.
QVTopShelf::QVTopShelf(CGSize size, CGFloat scale, CGFloat shelfHeight, uint32_t numberOfShelves, bool isPad,
                       bool isPortrait, bool isAlternate, bool useSynchronousWrites, std::string outputDirectory,
                       QVBookshelfImageConfigurationRef configuration)
    : size_(size), scale_(scale > 0 ? scale : 1), shelfHeight_(shelfHeight),
      // Resolved here rather than at rendering, so that the existence test and the loading of a
      // variant made with 0 count the same rows the rendering writes.
      numberOfShelves_(numberOfShelves ? numberOfShelves : (isPad ? PadDefaultShelves : PhoneDefaultShelves)),
      isPad_(isPad), isPortrait_(isPortrait), isAlternate_(isAlternate), useSynchronousWrites_(useSynchronousWrites),
      outputDirectory_(std::move(outputDirectory)),
      configuration_(configuration ? std::move(configuration) : QVBookshelfImageConfiguration::defaultConfiguration(isPad)) {}

QVTopShelf::~QVTopShelf() { releaseImages(); }

std::shared_ptr<NSOperationQueue> QVTopShelf::writeQueue() {
    // The pointer is made once and never deleted, so static destruction at exit does not tear the
    // queue down while a write may still be running.
    static const auto* queue = new std::shared_ptr<NSOperationQueue>([] {
        auto q = std::make_shared<NSOperationQueue>();
        q->setName("QVTopShelf.writeQueue");
        q->setMaxConcurrentOperationCount(1);
        return q;
    }());
    return *queue;
}

std::string QVTopShelf::pathFor(const std::string& name) const { return outputDirectory_ + "/" + name; }

std::string QVTopShelf::fileNameWithBaseName(const std::string& base, bool isPad, bool isPortrait, CGFloat scale,
                                             const std::string& type, bool alternate, bool modernUI) {
    std::string name = base + variantParts(isPad, isPortrait, alternate);
    if (modernUI) name += "-" + twoDigits(2) + "-m";
    return name + scaleSuffix(scale) + "." + extensionForType(type);
}

std::string QVTopShelf::fileNameAtIndex(long index, bool isPad, bool isPortrait, CGFloat scale, const std::string& type,
                                        bool alternate, bool modernUI) {
    std::string name = "shelf-v0" + variantParts(isPad, isPortrait, alternate);
    name += modernUI ? "-" + twoDigits(2) + "-m-" : "-" + twoDigits(index);
    return name + scaleSuffix(scale) + "." + extensionForType(type);
}

CGImageRef QVTopShelf::copyImageAtPath(const std::string& path) { return CGImageCreateWithURL(NSURL::fileURLWithPath(path)); }

void QVTopShelf::reorderShelves(std::vector<CGImageRef>& shelves) {
    if (shelves.size() < 2) return;
    // Rotating the reversed range left by one turns the vector right by one: slices 0, 1, 2 become
    // 2, 0, 1. A second call would shift the rows again, so call it once on a freshly built
    // vector.
    std::rotate(shelves.rbegin(), shelves.rbegin() + 1, shelves.rend());
}

UIImageRef QVTopShelf::copyFromCGImage(const CGImageRef& image, CGFloat scale) {
    if (!image) return nullptr;
    return UIImage::imageWithCGImage_scale_orientation(image, scale, UIImageOrientationUp);
}

bool QVTopShelf::testImagesExist(bool isPad, bool isPortrait, CGFloat scale, bool alternate) const {
    NSError error;
    auto listing = NSFileManager::defaultManager()->contentsOfDirectoryAtPath_error(outputDirectory_, &error);
    if (!listing) {
        QV_LOG("Could not read contentsOfDirectoryAtPath:%@ -- Error: %@", outputDirectory_, error.localizedDescription());
        return false;
    }
    // One directory listing answers for the whole set. A single missing row makes the variant
    // count as absent; the files are not opened here, so a damaged one shows up on loading.
    const std::set<std::string> names(listing->begin(), listing->end());
    for (uint32_t i = 0; i < numberOfShelves_; ++i) {
        if (!names.count(fileNameAtIndex(i, isPad, isPortrait, scale, kUTTypeJPEG, alternate, modern()))) return false;
    }
    return names.count(fileNameWithBaseName("topShelf-v0", isPad, isPortrait, scale, kUTTypeJPEG, alternate, modern())) > 0;
}

void QVTopShelf::loadImages(bool isPad, bool isPortrait, CGFloat scale, bool alternate) {
    std::vector<CGImageRef> rows(numberOfShelves_);
    for (uint32_t i = 0; i < numberOfShelves_; ++i) {
        rows[i] = copyImageAtPath(pathFor(fileNameAtIndex(i, isPad, isPortrait, scale, kUTTypeJPEG, alternate, modern())));
    }
    reorderShelves(rows);
    shelves_ = std::move(rows);
}

void QVTopShelf::removeImages(bool isPad, bool isPortrait, CGFloat scale, bool alternate) const {
    auto fm = NSFileManager::defaultManager();
    auto remove = [&](const std::string& name) {
        const std::string path = pathFor(name);
        if (fm->fileExistsAtPath(path)) fm->removeItemAtPath_error(path);
    };
    for (uint32_t i = 0; i < numberOfShelves_; ++i) remove(fileNameAtIndex(i, isPad, isPortrait, scale, kUTTypeJPEG, alternate, modern()));
    remove(fileNameWithBaseName("topShelf-v0", isPad, isPortrait, scale, kUTTypeJPEG, alternate, modern()));
}

UIImageRef QVTopShelf::image() {
    if (image_) return image_;
    // Reading the top picture leaves shelves_ untouched; imageArray loads the rows when asked. If
    // the file exists but gives no image, control falls through to a rendering.
    if (testImagesExist(isPad_, isPortrait_, scale_, isAlternate_)) {
        image_ = UIImage::imageWithContentsOfFile(
            pathFor(fileNameWithBaseName("topShelf-v0", isPad_, isPortrait_, scale_, kUTTypeJPEG, isAlternate_, modern())));
        if (image_) return image_;
    }
    createWithSize_scale_isPad_isPortrait_isAlternate_imagesExist_modernUI(size_, scale_, isPad_, isPortrait_, isAlternate_,
                                                                          false, modern());
    return image_;
}

std::vector<UIImageRef> QVTopShelf::imageArray() {
    // After the rotation the front entry is the last row, and a null there sends the request to
    // the files. If it is still null the result is empty; a null further on is skipped, which
    // makes the result shorter than the row count.
    if (shelves_.empty() || !shelves_.front()) loadImages(isPad_, isPortrait_, scale_, isAlternate_);
    std::vector<UIImageRef> images;
    if (shelves_.empty() || !shelves_.front()) return images;
    for (const auto& row : shelves_) {
        if (row) images.push_back(copyFromCGImage(row, scale_));
    }
    return images;
}

void QVTopShelf::releaseImages() {
    shelves_.clear();
    image_ = nullptr;
}

void QVTopShelf::write(const CGImageRef& image, const std::string& path) const {
    auto op = _QVBookshelfImageGeneratorWriteOperation::operationWithPath_type_image(path, kUTTypeJPEG, image);
    // main() finishes the write on the calling thread before this returns. Through the queue the
    // file may appear later, so testImagesExist can still answer false just after a rendering.
    if (useSynchronousWrites_) op->main();
    else writeQueue()->addOperation(op);
}

void QVTopShelf::createWithSize_scale_isPad_isPortrait_isAlternate_imagesExist_modernUI(CGSize size, CGFloat scale,
                                                                                       bool isPad, bool isPortrait,
                                                                                       bool isAlternate, bool imagesExist,
                                                                                       bool modernUI) {
    // This branch fills shelves_ and leaves image_ and renderCount_ as they were. In either case
    // the row height and row count come from the object, not from the arguments.
    if (imagesExist) {
        loadImages(isPad, isPortrait, scale, isAlternate);
        return;
    }
    ++renderCount_;
    if (modernUI) renderModern(size, scale, isPad, isPortrait, isAlternate);
    else renderClassic(size, scale, isPad, isPortrait, isAlternate);
}

UIImageRef QVTopShelf::drawClassicCanvas(CGSize size, CGFloat scale, bool isPad, bool isPortrait, bool isAlternate) const {
    const auto& c = *configuration_;
    const CGFloat W = size.width, s = scale, h = shelfHeight_;
    const CGFloat T = isPad ? PadTopHeight : PhoneTopHeight;
    const CGFloat K = T + h;
    // The 100 * s points at the end are slack, needed because the slices start a gap below the
    // first row and so reach past K + n * h. On a phone with h = 100, s = 2 and 6 rows, K is 441
    // and H is 200 + 441 + 600 = 1241, while the last slice ends at 441 + 18 + 600 = 1059.
    const CGFloat H = 100 * s + K + numberOfShelves_ * h;
    if (W <= 0 || h <= 0) return nullptr;
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(W, H), true, s);
    if (c.shelfBackgroundImage) c.shelfBackgroundImage->drawAsPatternInRect(CGRectMake(0, 0, W, H));
    if (auto shading = UIImage_QVAdditions::stretchableMirroredImage(c.topShelfShadingImage)) {
        shading->drawInRect(CGRectMake(0, 0, W, K));
    }
    if (c.kestrumLogoImage) {
        const CGFloat lw = c.kestrumLogoImage->size().width;
        c.kestrumLogoImage->drawAtPoint(CGPointMake(W * 0.5 - lw * 0.5, K * 0.5 - (isPad ? 0 : PhoneLogoRise)));
    }
    const UIImageRef& plank = isPortrait ? c.shelfImage : (isAlternate ? c.alternateLandscapeShelfImage : c.landscapeShelfImage);
    const UIImageRef rowShading = UIImage_QVAdditions::stretchableMirroredImage(c.shelfShadingImage);
    // Rows go on to the canvas's end so that the slack is painted too: with K = 441, h = 100 and H
    // = 1241, y runs from 441 to 1141, eight rows for six slices. Each plank starts 14 points
    // above its row, over the foot of the row before, so the rows must be drawn from the top down.
    for (CGFloat y = K; y < H; y += h) {
        if (rowShading) rowShading->drawInRect(CGRectMake(0, y, W, h));
        if (plank) plank->drawInRect(CGRectMake(0, y - PlankRise, W, plank->size().height));
    }
    return UIGraphicsGetImageAndEndImageContext();
}

void QVTopShelf::renderClassic(CGSize size, CGFloat scale, bool isPad, bool isPortrait, bool isAlternate) {
    const CGFloat W = size.width, s = scale, h = shelfHeight_;
    const CGFloat T = isPad ? PadTopHeight : PhoneTopHeight, G = isPad ? PadTopGap : PhoneTopGap;
    const uint32_t n = numberOfShelves_;
    const CGFloat K = T + h;
    UIImageRef canvasImage = drawClassicCanvas(size, scale, isPad, isPortrait, isAlternate);
    if (!canvasImage) return;
    const CGImageRef canvas = canvasImage->CGImage();
    const auto canvasHeight = static_cast<CGFloat>(CGImageGetHeight(canvas));

    CGImageRef top = CGImageCreateWithImageInRect(canvas, CGRectMake(0, 0, W * s, (K + G) * s));
    write(top, pathFor(fileNameWithBaseName("topShelf-v0", isPad, isPortrait, s, kUTTypeJPEG, isAlternate, false)));
    image_ = isSulmOrLater() ? copyFromCGImage(top, s) : UIImage::imageWithCGImage(top);

    std::vector<CGImageRef> rows(n);
    for (uint32_t i = 0; i < n; ++i) {
        const CGFloat y = (G + K + i * h) * s;
        // A slice that would pass the canvas's end is not kept, since cropping would shorten it;
        // this row and the later ones stay null. On a phone with h = 100 and s = 2, row 1 starts
        // at (18 + 441 + 100) * 2 = 1118 pixels and ends at 1318.
        if (y + h * s > canvasHeight) break;
        CGImageRef slice = CGImageCreateWithImageInRect(canvas, CGRectMake(0, y, W * s, h * s));
        if (!slice) break;
        rows[i] = slice;
        write(slice, pathFor(fileNameAtIndex(i, isPad, isPortrait, s, kUTTypeJPEG, isAlternate, false)));
    }
    reorderShelves(rows);
    shelves_ = std::move(rows);
}

void QVTopShelf::renderModern(CGSize size, CGFloat scale, bool isPad, bool isPortrait, bool isAlternate) {
    const auto& c = *configuration_;
    const CGFloat W = size.width, s = scale, h = shelfHeight_;
    const CGFloat T = isPad ? PadTopHeight : PhoneTopHeight, G = isPad ? PadTopGap : PhoneTopGap;
    if (W <= 0 || h <= 0) return;

    // The top area is one colour and stays in memory only. It is as many points as the classic
    // top-shelf picture (sizing it in pixels and then scaling it again would make it s times too big).
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(W, T + G), false, s);
    if (auto ctx = UIGraphicsGetCurrentContext(); ctx && c.shelfGradientTopColor) {
        CGContextSetFillColorWithColor(ctx, c.shelfGradientTopColor->CGColor());
        CGContextFillRect(ctx, CGRectMake(0, 0, W, T + G));
    }
    image_ = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();

    UIGraphicsBeginImageContextWithOptions(CGSizeMake(W, h), false, s);
    if (auto ctx = UIGraphicsGetCurrentContext(); ctx && c.shelfGradientTopColor && c.shelfGradientBottomColor) {
        std::vector<CGColorRef> colors{c.shelfGradientTopColor->CGColor()};
        std::vector<CGFloat> locations{0};
        // colors and locations must stay equally long and in step. Locations run from 0 at the
        // row's top to 1 at its foot, so shelfGradientMidY is read as a fraction of the height,
        // not as points.
        if (c.shelfGradientMidColor) {
            colors.push_back(c.shelfGradientMidColor->CGColor());
            locations.push_back(c.shelfGradientMidY);
        }
        colors.push_back(c.shelfGradientBottomColor->CGColor());
        locations.push_back(1);
        auto gradient = CGGradientCreateWithColors(CGColorSpaceCreateDeviceRGB(), colors, locations.data());
        CGContextDrawLinearGradient(ctx, gradient, CGPointMake(W / 2, 0), CGPointMake(W / 2, h), 0);
    }
    UIImageRef row = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    if (!row) return;
    write(row->CGImage(), pathFor(fileNameAtIndex(0, isPad, isPortrait, s, kUTTypeJPEG, isAlternate, true)));
    // One picture stands for every row, so a single file is written and the vector repeats the
    // same image; the rotation makes no visible difference here.
    std::vector<CGImageRef> rows(numberOfShelves_, row->CGImage());
    reorderShelves(rows);
    shelves_ = std::move(rows);
}
