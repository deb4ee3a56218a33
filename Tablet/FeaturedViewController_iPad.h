#pragma once

#include "FeaturedViewController.h"

// The Featured tab's screen on this device.
class FeaturedViewController_iPad : public FeaturedViewController {};
