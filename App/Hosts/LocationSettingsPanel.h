#pragma once

#include <memory>

class NSURL;

// The desktop's stand-in for the system's location-services settings page: opening
// "prefs:root=LOCATION_SERVICES" shows a small panel over the key window that lets the user allow
// this program to use the location (location services on, when in use) or not. Other settings
// pages are not handled. The hosts install it when the program launches.
namespace LocationSettingsPanel {

inline constexpr char kLocationServicesURL[] = "prefs:root=LOCATION_SERVICES";

// Registers the "prefs" scheme's handler with the shared application.
void install();
// What the handler does: true when the URL is the location-services page and the panel was shown.
bool open(const std::shared_ptr<NSURL>& url);

}  // namespace LocationSettingsPanel
