#pragma once

#include <memory>

#include "UIKit/Accessibility/UIAccessibilityElement.h"
#include "UIKit/UIView.h"

class AEAnnotationPopoverViewController;
class CALayer;

// The annotation popover a view belongs to, held without retaining it: the escape gesture on any
// view inside a note closes the note.
AEAnnotationPopoverViewController* qvaxParentAnnotationPopoverViewController(const UIView* view);
void qvaxSetParentAnnotationPopoverViewController(const UIView* view, AEAnnotationPopoverViewController* controller);

// The element that speaks a margin note's icon (a layer cannot be one itself), once the margin-note
// category made it; nullptr before. Hosts list these among their accessibility elements.
std::shared_ptr<UIAccessibilityElement> qvaxAccessibilityElementForMarginNoteLayer(const CALayer* layer);
void qvaxSetAccessibilityElementForMarginNoteLayer(const CALayer* layer, const std::shared_ptr<UIAccessibilityElement>& element);
