#pragma once

class QVTransition;

// The questions a child transition asks the view controller it runs in. Every answer has a default,
// so a parent overrides only what it cares about; a parent that is not a QVTransitionParent gets
// the same defaults.
class QVTransitionParent {
public:
    virtual ~QVTransitionParent() = default;
    // Whether the transition may run. A refused transition ends at once as not finished.
    virtual bool shouldPerformChildTransition(QVTransition& /*transition*/) { return true; }
    // Before an animated transition prepares its views.
    virtual void childTransitionWillStart(QVTransition& /*transition*/) {}
    // When its first animation has started.
    virtual void childTransitionDidStart(QVTransition& /*transition*/) {}
    // When it has ended (finished: every animation ran to its end).
    virtual void childTransitionDidComplete_finished(QVTransition& /*transition*/, bool /*finished*/) {}
};
