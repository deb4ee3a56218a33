#pragma once

#include "PlaceholderViewController.h"

// The Calendar tab's screen on this device (the release calendar).
class CalendarViewController_iPhone : public PlaceholderViewController {};
