#pragma once

class UIView;

// Whether a screen shows all its posters: what the tour and the headless pictures wait for.
class PostersInView {
public:
    // Whether every poster that shows on screen has its image: each list in view is laid out, and
    // each of its items inside what shows of it (its bounds, cut by the views that clip it and by the
    // window) has a cell with its poster loaded or failed; an item without a poster, or whose poster
    // failed to load, shows its placeholder and waits for nothing. Checking only the cells that happen to exist passed too early: a list just
    // reloaded (new lists, the editing switch) has none until its next layout pass, and a cell just
    // handed a poster looks it up in the image store before it has an image.
    static bool loaded(UIView& root);
};
