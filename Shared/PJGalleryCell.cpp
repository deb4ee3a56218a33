/*
 * Registers the gallery's cell class; its behaviour comes from ImageSwooshCell.
 */
#include "PJGalleryCell.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(PJGalleryCell, ImageSwooshCell);
