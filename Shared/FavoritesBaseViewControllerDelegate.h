#pragma once

// Told by a favourites screen that it entered or left editing, so the other screen follows.
class FavoritesBaseViewControllerDelegate {
public:
    virtual ~FavoritesBaseViewControllerDelegate() = default;
    virtual void onEditChange(bool editing) = 0;
};
