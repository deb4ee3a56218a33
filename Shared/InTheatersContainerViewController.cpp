#include "InTheatersContainerViewController.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(InTheatersContainerViewController, PlaceholderViewController);

void InTheatersContainerViewController::theaterSelected(const std::shared_ptr<Theater>&) {}
