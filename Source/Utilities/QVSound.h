#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The three system sounds of the user interface: "Tink" (0), "Tock" (1) and "iPod Click" (2). This
// system has no sound output of its own, so a sound is recorded instead of played: QVSoundBeep notes
// its name at once and returns, and the sound is disposed of in the main run loop's next turn, as it
// would be when playing ends. Any other type plays nothing. Thread-safe.
void QVSoundBeep(int32_t type);

class QVSound {
public:
    static void tink() { QVSoundBeep(0); }
    static void tock() { QVSoundBeep(1); }
    static void click() { QVSoundBeep(2); }

    // The names of the sounds played so far, oldest first, and how many of them were disposed of.
    static std::vector<std::string> playedSounds();
    static size_t disposedSoundCount();
    // Forgets both (between tests).
    static void resetPlayedSounds();
};
