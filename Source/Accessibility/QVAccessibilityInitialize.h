#pragma once

// The framework's own accessibility layer for its controls: QVAccessibilityInitialize installs its
// safe categories in a fixed order, unless installation was switched off first. It keeps no record
// of having run; running it again reinstalls, which changes nothing. Main thread.
void QVAccessibilitySetShouldInstallCategories(bool install);
void QVAccessibilityInitialize();
