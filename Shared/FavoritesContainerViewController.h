#pragma once

#include "PlaceholderViewController.h"

// The Favorites tab's screen on phones and tablets.
class FavoritesContainerViewController : public PlaceholderViewController {};
