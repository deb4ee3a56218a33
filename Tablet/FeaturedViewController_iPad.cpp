#include "FeaturedViewController_iPad.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(FeaturedViewController_iPad, FeaturedViewController);
