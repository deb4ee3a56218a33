#pragma once

class UINavigationController;

namespace UINavigationController_PJAdditions {

// Clears what covers the navigation stack: dismisses, without animation, whatever the key window's
// root controller presents, and, when the stack holds two or more screens, closes the share popover
// of every tablet movie page in it.
void dismissModalsAndPopovers(UINavigationController& navigationController);

}  // namespace UINavigationController_PJAdditions
