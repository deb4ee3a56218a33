#include "CalendarViewController_iPhone.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(CalendarViewController_iPhone, PlaceholderViewController);
