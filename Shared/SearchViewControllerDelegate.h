#pragma once

// The screen that hosts the search overlay.
class SearchViewControllerDelegate {
public:
    virtual ~SearchViewControllerDelegate() = default;
    // Close the overlay.
    virtual void dismissSearch() = 0;
    // Lower and raise the keyboard of the search bar (optional).
    virtual void dismissSearchBarKeyboard() {}
    virtual void presentSearchBarKeyboard() {}
};
