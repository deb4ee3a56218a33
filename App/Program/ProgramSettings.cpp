/*
 * Ties each command line option to an environment variable and keeps the variable as the one place
 * a setting is stored. An option name goes through find to its table entry, and apply writes the
 * given value into the process environment. configured reads that variable back later, so its
 * caller cannot tell a value typed on the command line from one inherited from the shell. The
 * defaults in the table are descriptive text: no function here falls back to them, and a caller
 * that gets no value has to supply its own.
 */
#include "ProgramSettings.h"

#include <cstdlib>

std::span<const ProgramSetting> ProgramSettings::all() {
    // Static storage is required, as the returned span only points at this array and would dangle
    // if the array went away with the call.
    static constexpr ProgramSetting settings[] = {
        {"content-host", "MB_CONTENT_HOST", "the built-in sample content host",
         "where feeds, showtimes and images come from (http[s]://host[:port])"},
        {"probe-host", "MB_PROBE_HOST", "the content host", "the host the web services check before a request"},
        {"bag-host", "MB_BAG_HOST", "the content host", "where the store bag comes from"},
        {"reachability-host", "MB_REACHABILITY_PROBE_HOST", "the content host's name and port",
         "the host (name or name:port) whose reachability decides online or offline"},
        {"store-host", "MB_STORE_HOST", "the content host", "the web host of the store's item pages"},
        {"ticketing-host", "MB_TICKETING_HOST", "the content host", "the ticketing partner's web host"},
        {"maker-host", "MB_MAKER_HOST", "the content host", "the host of the legal and privacy pages"},
        {"download-key", "MB_DOWNLOAD_KEY", "the application's key", "the key requests are signed with"},
        {"max-feed-bytes", "MB_MAX_FEED_BYTES", "16777216 (16 MiB)",
         "the longest feed or script answer taken, in bytes; a longer one is refused as it arrives"},
        {"max-image-bytes", "MB_MAX_IMAGE_BYTES", "8388608 (8 MiB)",
         "the longest image download taken, in bytes; a longer one is refused as it arrives"},
        {"location", "MB_LOCATION", "none", "the device's position, \"latitude,longitude\" or \"none\""},
        {"location-authorization", "MB_LOCATION_AUTHORIZATION", "notDetermined",
         "notDetermined, restricted, denied, always or whenInUse"},
        {"location-prompt-answer", "MB_LOCATION_PROMPT_ANSWER", "whenInUse",
         "the user's answer when asked for the location: whenInUse, always or denied"},
        {"location-services", "MB_LOCATION_SERVICES", "on", "location services on or off"},
        {"calendar-access", "MB_CALENDAR_ACCESS", "granted", "whether the calendar may be used: granted or denied"},
        {"locale", "MB_LOCALE", "the system's (LC_ALL, LANG)", "the region and language, e.g. en_US"},
        {"languages", "MB_LANGUAGES", "the locale's language", "preferred languages, e.g. en-US,fr"},
        {"time-zone", "MB_TIME_ZONE", "the system's", "the time zone, e.g. America/Los_Angeles"},
        {"os-version", "MB_OS_VERSION", "10.0", "the system version the program pretends to run on"},
        {"screen-size", "MB_SCREEN_SIZE", "375x667 (phone), 768x1024 (tablet)",
         "the screen in points, WIDTHxHEIGHT, each from 100 to 4096"},
        {"offline", "MB_FORCE_OFFLINE", "0", "1 pretends the network is down"},
        {"record-opened-urls", "MB_RECORD_OPENED_URLS", "0",
         "1 keeps web links from opening the desktop's browser"},
        {"accessibility", "MB_ACCESSIBILITY", "on", "off leaves the accessibility categories out"},
        {"sync-server", "MB_SYNC_SERVER", "the server the store account signed in to",
         "the sync server favourites go through (http[s]://host[:port]); the account must have signed in to it "
         "(sync-tool sign-in), as its secret goes to no other"},
        {"sync-interval", "MB_SYNC_INTERVAL", "5",
         "seconds between reads of the favourites from the sync server, a number from 1 to 86400"},
        {"trailer-preroll", "MB_TRAILER_PREROLL", "0",
         "1 makes a movie page's trailer ready while the page shows (0: loaded when it is tapped)"},
    };
    return settings;
}

const ProgramSetting* ProgramSettings::find(std::string_view option) {
    // Compares the whole name, case included and without the leading dashes: "offline" matches,
    // "--offline" and "Offline" do not. The pointer returned leads into the static table, so it
    // stays valid for the life of the program; an unknown name gives null.
    for (const auto& setting : all())
        if (setting.option == option) return &setting;
    return nullptr;
}

// The final 1 makes setenv replace a value that is already there. An empty value is stored as
// well, and configured then treats the setting as not given.
void ProgramSettings::apply(const ProgramSetting& setting, const std::string& value) {
    ::setenv(std::string(setting.environment).c_str(), value.c_str(), 1);
}

std::optional<std::string> ProgramSettings::configured(std::string_view environment) {
    // The name is copied into a string because a string_view need not end in the null character
    // getenv relies on.
    const char* value = std::getenv(std::string(environment).c_str());
    // A variable that is set but empty counts as unset: both MB_LOCALE= and no MB_LOCALE give
    // nullopt.
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}
