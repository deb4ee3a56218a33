#pragma once

#include <memory>
#include <vector>

#include "Annotations/AEMarginNote.h"
#include "Annotations/AENoCopyDictionary.h"
#include "QuartzCore/CALayer.h"
#include "UIKit/UIImage.h"

class AEMarginNotesController;

// Who holds the margin-note layers for the screen reader (their accessibility container).
class AEMarginNotesControllerAccessibilityDelegate {
public:
    virtual ~AEMarginNotesControllerAccessibilityDelegate() = default;
    virtual NSObject* accessibilityContainerForMarginNoteLayersInMarginNotesController(AEMarginNotesController* controller) = 0;
};

// One layer per margin note: laid out in a column per margin without overlaps, the note under a
// touch found by a generous hit box, an icon darkened while pressed. The host adds `layers()` to its
// own tree and tells the controller the frame of the content they belong to. Main thread.
class AEMarginNotesController : public NSObject {
public:
    static constexpr CGFloat kMarginInset = 10;
    static constexpr CGSize kHitBox{120, 44};
    static constexpr CGFloat kStackStep = 28;
    static constexpr CGPoint kParkedPosition{-100, -100};

    AEMarginNotesController();

    virtual void addMarginNote(const AEMarginNoteRef& note);
    // Forgets the note and takes its icon off screen; the others are laid out again.
    virtual void removeMarginNote(const AEMarginNoteRef& note);
    std::vector<CALayerRef> layers() const;
    CALayerRef layerForNote(const AEMarginNoteRef& note) const;
    // The note whose hit box holds the point and whose icon is nearest to it; nullptr when none.
    AEMarginNoteRef marginNoteAtPoint(CGPoint point) const;
    bool hasMarginNoteAtPoint(CGPoint point) const { return marginNoteAtPoint(point) != nullptr; }
    void highlightLayerOfNote(const AEMarginNoteRef& note);
    void unhighlightLayerOfNote(const AEMarginNoteRef& note);

    CGRect ownerFrame() const { return ownerFrame_; }
    // Takes effect at the next add or remove.
    void setOwnerFrame(CGRect frame) { ownerFrame_ = frame; }
    CGSize ownerSize() const { return ownerFrame_.size; }
    void setOwnerSize(CGSize size) { ownerFrame_ = CGRectMake(0, 0, size.width, size.height); }

    static UIImageRef p_imageForMarginNote(const AEMarginNote& note);
    // The icon with its opaque pixels darkened.
    static UIImageRef p_highlightedImageForMarginNote(const AEMarginNote& note);

    const std::shared_ptr<AENoCopyDictionary>& marginNoteLayers() const { return marginNoteLayers_; }
    void setMarginNoteLayers(std::shared_ptr<AENoCopyDictionary> layers) { marginNoteLayers_ = std::move(layers); }

    AEMarginNotesControllerAccessibilityDelegate* qvaxAccessibilityDelegate() const { return accessibilityDelegate_; }
    void qvaxSetAccessibilityDelegate(AEMarginNotesControllerAccessibilityDelegate* d) { accessibilityDelegate_ = d; }

private:
    void p_updateLayerLayout();
    std::vector<AEMarginNoteRef> notes() const;

    std::shared_ptr<AENoCopyDictionary> marginNoteLayers_;
    CGRect ownerFrame_{};
    AEMarginNotesControllerAccessibilityDelegate* accessibilityDelegate_ = nullptr;
};
using AEMarginNotesControllerRef = std::shared_ptr<AEMarginNotesController>;
