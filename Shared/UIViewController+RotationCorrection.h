#pragma once

class UIViewController;

namespace UIViewController_RotationCorrection {

// Turns the controller's window back to an orientation the controller supports: to portrait when it
// shows landscape and the controller allows no landscape, to landscape right when it shows portrait
// and the controller allows no portrait. The window is the controller's own, else that of the
// controller it presents, else the key window.
void spi_forceOrientationBackToSupportedOrientation(UIViewController& controller);

}  // namespace UIViewController_RotationCorrection
