#pragma once

#include <memory>
#include <vector>

#include "Foundation/NSObject.h"
#include "Foundation/NSURL.h"

// A movie's image gallery: three arrays read index by index, always of the same length.
class Gallery : public NSObject {
public:
    using URLs = std::vector<std::shared_ptr<NSURL>>;

    const URLs& imageLinksArray() const { return imageLinks_; }
    const URLs& thumbLinksArray() const { return thumbLinks_; }
    const URLs& sharingLinksArray() const { return sharingLinks_; }
    // Adds one image to the three arrays at once, so they cannot drift apart.
    void addImage(std::shared_ptr<NSURL> thumb, std::shared_ptr<NSURL> image);

    bool hasGallery() const { return !thumbLinks_.empty(); }

private:
    URLs imageLinks_;
    URLs thumbLinks_;
    URLs sharingLinks_;
};
