#include "FeaturedViewController_iPhone.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(FeaturedViewController_iPhone, FeaturedViewController);
