/*
 * Supplies the fallback route source, one permanently picked speaker, and chooses between it and
 * the sound server each time a system source is asked for.
 */
#include "MediaPlayer/MPAudioRouteSource.h"

#include "MediaPlayer/MPPulseAudioRouteSource.h"

namespace {

class MPSpeakerRouteSource : public MPAudioRouteSource {
public:
    std::vector<MPAudioRoute> routes() const override { return {{"speaker", "Speaker", true, false}}; }
    bool pickRoute(const std::string& identifier) override { return identifier == "speaker"; }
    // The handler is dropped, since this list never changes and has nothing to report.
    void setChangeHandler(ChangeHandler) override {}
};

}  // namespace

std::shared_ptr<MPAudioRouteSource> MPAudioRouteSource::speakerOnly() { return std::make_shared<MPSpeakerRouteSource>(); }

std::shared_ptr<MPAudioRouteSource> MPAudioRouteSource::systemSource() {
    if (auto pulse = MPPulseAudioRouteSource::connect()) return pulse;
    return speakerOnly();
}
