#pragma once

#include <memory>
#include <string>

#include "HDSDPicker.h"
#include "MediaPlayer/MPMoviePlayerViewController.h"

class Videos;

// The full-screen trailer player: landscape only, on the URL that suits the connection (or HD when
// that was chosen and the picker could be placed), with the HD/SD picker among the player's controls
// where the trailer has an HD file. A quality change fades the video out, loads the other file at the
// same time and fades it back in once it plays. It dismisses itself when its own player finishes (the
// end, an error, Done). Main thread only.
class MovieViewControllerLandscape : public MPMoviePlayerViewController, public HDSDPickerDelegate {
public:
    static std::shared_ptr<MovieViewControllerLandscape> initWithVideos(const std::shared_ptr<Videos>& videos);
    explicit MovieViewControllerLandscape(std::shared_ptr<Videos> videos);
    ~MovieViewControllerLandscape() override;

    const std::shared_ptr<Videos>& videos() const { return videos_; }
    const std::shared_ptr<HDSDPicker>& hdSdPicker() const { return hdSdPicker_; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotate() const override;
    UIInterfaceOrientationMask supportedInterfaceOrientations() const override;

    // The player's controls, where the picker goes; nullptr when they are not there.
    UIView* findHDButtonsParentView();
    void positionHDButton();
    void hdSdPicker_valueSelected(HDSDPicker* picker, int value) override;
    UIView* videoView();
    void playbackDidFinish();
    // Shows the still at `url` (the trailer's picture, when the image store has it) until the
    // first decoded frame; nothing for nullptr or a picture not stored.
    void showStillAtURL(const std::shared_ptr<NSURL>& url);

    // Breadth-first, the view itself excluded: the first descendant whose class is named so.
    static UIView* findFirstDescendentOfUIView_withClassName(UIView* view, const std::string& className);

private:
    void setUp();
    void loadStateDidChange();
    void playbackStateDidChange();
    void unhideVideoViewIfHidden(double delay);

    std::shared_ptr<Videos> videos_;
    std::shared_ptr<HDSDPicker> hdSdPicker_;
};
