/*
 * Supplies a constant factor of 1, which leaves a multiplied duration unchanged.
 */
#include "Views/QVAnimationDragCoefficient.h"

float QVAnimationDragCoefficient() { return 1.0f; }
