/*
 * Keeps up to four sets of shelf pictures, one slot for each pairing of orientation with plain or
 * alternate size. A create call builds a slot's QVTopShelf from the settings held at that moment,
 * so the setters have to run first. The getters ask that object for its pictures; a slot that was
 * not created gives null or an empty list, and the alternate getters then try the plain slot.
 * Releasing drops pictures but keeps the slots, so they can be asked again.
 */
#include "Bookshelf/QVBookshelfImageGenerator.h"

#include "Foundation/NSData.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSPathUtilities.h"
#include "ImageIO/CGImageSource.h"
#include "MobileCoreServices/UTType.h"
#include "UIKit/UIApplication.h"

QVBookshelfImageGenerator::QVBookshelfImageGenerator() {
    auto caches = NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true);
    if (!caches.empty()) outputDirectory_ = caches.front();
    // The block captures a bare this, so the observer must not outlive the generator; the
    // destructor removes it.
    memoryObserver_ = NSNotificationCenter::defaultCenter()->addObserverForName_object_queue_usingBlock(
        UIApplicationDidReceiveMemoryWarningNotification, nullptr, nullptr,
        [this](const NSNotification&) { memoryWarning(); });
}

QVBookshelfImageGenerator::~QVBookshelfImageGenerator() {
    // Removed first, so that no memory warning can reach a generator that is being torn down.
    NSNotificationCenter::defaultCenter()->removeObserver(memoryObserver_.get());
    releaseImages();
}

void QVBookshelfImageGenerator::createWithSize_isPad_isPortrait_scale(CGSize size, bool isPad, bool isPortrait,
                                                                      CGFloat scale) {
    createWithSize_isPad_isPortrait_scale_alternate(size, isPad, isPortrait, scale, false);
}

void QVBookshelfImageGenerator::createWithSize_isPad_isPortrait_scale_alternate(CGSize size, bool isPad, bool isPortrait,
                                                                                CGFloat scale, bool alternate) {
    // A reference to the member itself, so the assignment below fills the chosen slot.
    QVTopShelfRef& slot = isPortrait ? (alternate ? alternatePortraitTopShelf_ : portraitTopShelf_)
                                     : (alternate ? alternateLandscapeTopShelf_ : landscapeTopShelf_);
    // A second call for the same slot does nothing, even with another size or scale.
    if (slot) return;
    // A negative shelf count is raised to 0 before the cast; -1 would otherwise turn into
    // 4294967295 rows. The fallback configuration follows the isPad argument, not the running
    // device.
    slot = std::make_shared<QVTopShelf>(size, scale, shelfHeight_, static_cast<uint32_t>(std::max(0, numberOfShelves_)),
                                        isPad, isPortrait, alternate, useSynchronousWrites_, outputDirectory_,
                                        configuration_ ? configuration_
                                                       : QVBookshelfImageConfiguration::defaultConfiguration(isPad));
    // Called for its work, not its result, which is dropped here.
    if (useSynchronousWrites_) slot->image();
}

namespace {
UIImageRef topImage(const QVTopShelfRef& shelf) { return shelf ? shelf->image() : nullptr; }
std::vector<UIImageRef> rowImages(const QVTopShelfRef& shelf) { return shelf ? shelf->imageArray() : std::vector<UIImageRef>{}; }
}  // namespace

UIImageRef QVBookshelfImageGenerator::portraitTopShelfImage() { return topImage(portraitTopShelf_); }
UIImageRef QVBookshelfImageGenerator::landscapeTopShelfImage() { return topImage(landscapeTopShelf_); }
UIImageRef QVBookshelfImageGenerator::alternatePortraitTopShelfImage() {
    // The fallback covers both a slot that was not created and one whose picture comes back null.
    if (auto image = topImage(alternatePortraitTopShelf_)) return image;
    return portraitTopShelfImage();
}
UIImageRef QVBookshelfImageGenerator::alternateLandscapeTopShelfImage() {
    if (auto image = topImage(alternateLandscapeTopShelf_)) return image;
    return landscapeTopShelfImage();
}
std::vector<UIImageRef> QVBookshelfImageGenerator::portraitImageArray() { return rowImages(portraitTopShelf_); }
std::vector<UIImageRef> QVBookshelfImageGenerator::landscapeImageArray() { return rowImages(landscapeTopShelf_); }
std::vector<UIImageRef> QVBookshelfImageGenerator::alternatePortraitImageArray() {
    auto images = rowImages(alternatePortraitTopShelf_);
    // An empty list counts as no alternate, so the rows fall back in the same way as the top
    // picture.
    return images.empty() ? portraitImageArray() : images;
}
std::vector<UIImageRef> QVBookshelfImageGenerator::alternateLandscapeImageArray() {
    auto images = rowImages(alternateLandscapeTopShelf_);
    return images.empty() ? landscapeImageArray() : images;
}

// The write queue belongs to the class, so any operation pending on it holds back the release.
// Nothing here tries again once the queue drains; the pictures then stay until another warning or
// an explicit release.
void QVBookshelfImageGenerator::memoryWarning() {
    // A queued write still holds its picture; letting go of ours now would only make the next
    // request render again while the file is not yet there.
    if (QVTopShelf::writeQueue()->operationCount() == 0) releaseImages();
}

void QVBookshelfImageGenerator::releaseImages() {
    // Slots keep their QVTopShelf, so a later create call for one still returns early.
    for (auto* shelf : {&portraitTopShelf_, &alternatePortraitTopShelf_, &landscapeTopShelf_, &alternateLandscapeTopShelf_}) {
        if (*shelf) (*shelf)->releaseImages();
    }
}

bool QVBookshelfImageGenerator::writeCgImageRef_toPath_type(const CGImageRef& image, const std::string& path,
                                                             const std::string& type) {
    if (!image) return false;
    auto fm = NSFileManager::defaultManager();
    bool isDirectory = false;
    if (fm->fileExistsAtPath_isDirectory(path, &isDirectory)) {
        // Refused before the removal below, which would otherwise delete the directory with its
        // contents.
        if (isDirectory) return false;
        fm->removeItemAtPath_error(path);
    }
    auto bytes = type == kUTTypeJPEG ? ImageIOEncodeJPEG(image, 0.8) : ImageIOEncodePNG(image);
    if (!bytes) return false;
    // Pictures can be made again, so they need not wait for the disk.
    return NSData::writeToFile_atomicallySyncingLater(*bytes, path);
}
