#pragma once

class UITraitCollection;

namespace UITraitCollection_PJAdditions {

// The application has one look whatever the system's style: never dark mode.
inline bool pj_isDarkMode(const UITraitCollection&) { return false; }

}  // namespace UITraitCollection_PJAdditions
