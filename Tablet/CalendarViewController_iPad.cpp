#include "CalendarViewController_iPad.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(CalendarViewController_iPad, PlaceholderViewController);
