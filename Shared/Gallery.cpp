/*
 * Extends three parallel link lists in step; the full-size link doubles as the sharing link.
 */
#include "Gallery.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(Gallery, NSObject);

void Gallery::addImage(std::shared_ptr<NSURL> thumb, std::shared_ptr<NSURL> image) {
    thumbLinks_.push_back(std::move(thumb));
    sharingLinks_.push_back(image);
    imageLinks_.push_back(std::move(image));
}
