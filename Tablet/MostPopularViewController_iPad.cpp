#include "MostPopularViewController_iPad.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(MostPopularViewController_iPad, PlaceholderViewController);
