#pragma once

#include "Foundation/NSObject.h"

// Groups the factories of action-sheet entries (MovieActionFactory, TheaterActionFactory).
class GenericActionFactory : public NSObject {};
