#pragma once

// Told when the critics-score badge is tapped.
class RottenTomatoesButtonDelegate {
public:
    virtual ~RottenTomatoesButtonDelegate() = default;
    virtual void rottenTomatoButtonClicked() = 0;
};
