#pragma once

#include "PlaceholderViewController.h"

// The Top Charts tab's screen on this device.
class MostPopularViewController_iPhone : public PlaceholderViewController {};
