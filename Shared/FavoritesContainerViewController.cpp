#include "FavoritesContainerViewController.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(FavoritesContainerViewController, PlaceholderViewController);
