#pragma once

// How the details views ask their owner for other screens.
class DetailsViewDelegate {
public:
    virtual ~DetailsViewDelegate() = default;
    // The full gallery, opened at an index of the movie's gallery.
    virtual void openGalleryAtIndex(int index) = 0;
    // The critic reviews.
    virtual void openRottenTomatoes() = 0;
};
