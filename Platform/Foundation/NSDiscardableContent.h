#pragma once

// Objects whose content can be thrown away while the object itself stays (the platform's
// discardable-content protocol). Caches ask such an object to discard its content before evicting it,
// and keep it when the content is still in use.
class NSDiscardableContent {
public:
    virtual ~NSDiscardableContent() = default;
    virtual void discardContentIfPossible() = 0;
    virtual bool isContentDiscarded() const = 0;
};
