#pragma once

// The factor the UI kit stretches its animation durations by: always 1 (no slowed-down animations).
float QVAnimationDragCoefficient();
