#include "MostPopularViewController_iPhone.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(MostPopularViewController_iPhone, PlaceholderViewController);
