#pragma once

#include <string>

#include "UIKit/UIImage.h"

// The playback controls' glyphs by name ("VideoPlayer_Play", "VideoPlayer_Pause", "VideoPlayer_Rewind",
// "VideoPlayer_SkipBackward", "VideoPlayer_FastForward", "VideoPlayer_ScaleToFill",
// "VideoPlayer_ScaleToFit", "VideoPlayer_EnterFullscreen", "VideoPlayer_ExitFullscreen",
// "VideoPlayer_PictureInPicture", "VideoPlayer_AlternateTracks"): the bundle's image when it has one,
// else one drawn here in black. nullptr for an unknown name the bundle lacks.
UIImageRef QVVideoPlayerImageNamed(const std::string& name);
