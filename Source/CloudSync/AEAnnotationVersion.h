#pragma once

// The annotations engine's wrapper revisions: the one its sync nodes write, and the highest they read.
inline constexpr char kAEAnnotationVersion_2[] = "2";
inline constexpr char kAEAnnotationVersion_Current[] = "4";
