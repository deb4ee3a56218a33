#pragma once

#include <functional>
#include <string>

#include "UIKit/UIImage.h"

// The annotation artwork, drawn by our own code on first use and kept: highlight masks and
// striations ("AEHighlightMask_100-1", "AEHighlightStriations-4": size class "_100", "_442" or none,
// variant 1 to 4), underlines ("AEUnderline-2", "AEUnderline-3-Night": variant 1 to 3) and
// margin-note icons ("AEMarginNoteGreen", "AEMarginNotePink-Night"). A bundled image of the same name
// wins, so a designer can replace any of them. Thread-safe: highlights may be rendered off the main
// thread.
class AEAnnotationArtwork {
public:
    static constexpr CGFloat kScale = 2;
    static constexpr CGFloat kHighlightHeight = 32;
    static constexpr CGFloat kUnderlineWidth = 442;
    static constexpr CGFloat kUnderlineHeight = 4;
    static constexpr CGFloat kMarginNoteSize = 24;

    // nullptr for a name that is none of the above.
    static UIImageRef imageNamed(const std::string& name);
    // The width in points of the artwork of a size class ("_100", "_442", "").
    static CGFloat widthForSizeSuffix(const std::string& suffix);
    // The current image context's picture; the context is ended.
    static UIImageRef endImageContext();
    // Runs `changes` inside a layer transaction without implicit animation.
    static void withoutActions(const std::function<void()>& changes);
};
