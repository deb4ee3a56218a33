#pragma once

#include <memory>

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSObject.h"

class UITableViewCell;

// Where a cell puts its editing control and its content view as editing begins or ends. A cell
// with a layout manager (UITableViewCell::setLayoutManager) asks it on every layout pass for the
// ending rectangles of its current state, and, when editing changes with animation, starts from
// the starting rectangles. The editing control is centred in its rectangle at its own size; the
// rectangle's height is the room it is given.
//
// The base puts the control in a slot at the left edge while editing (off the left edge
// otherwise) and the content beside it, so entering editing slides the control in from the left.
class UITableViewCellLayoutManager : public NSObject {
public:
    virtual CGRect editControlStartingRectForCell_forNewEditingState(UITableViewCell& cell, bool editing);
    virtual CGRect editControlEndingRectForCell_forNewEditingState(UITableViewCell& cell, bool editing);
    virtual CGRect contentStartingRectForCell_forNewEditingState(UITableViewCell& cell, bool editing);
    virtual CGRect contentEndingRectForCell_forNewEditingState(UITableViewCell& cell, bool editing);
};
