#pragma once

#include <string>
#include <vector>

// The platform's standard directories, placed on the XDG directories of this application:
//   caches               $XDG_CACHE_HOME/moviebrowser                     (~/.cache/moviebrowser)
//   documents            $XDG_DATA_HOME/moviebrowser/Documents            (~/.local/share/...)
//   application support  $XDG_DATA_HOME/moviebrowser/Application Support
//   preferences          $XDG_CONFIG_HOME/moviebrowser                    (~/.config/moviebrowser)
//   cloud                $XDG_DATA_HOME/moviebrowser/Cloud                (the key-value store's accounts)
// Tests move all of them under one temporary root (see NSApplicationDirectories::setRoot).

enum NSSearchPathDirectory : unsigned {
    NSLibraryDirectory = 5,
    NSDocumentDirectory = 9,
    NSCachesDirectory = 13,
    NSApplicationSupportDirectory = 14,
};

enum NSSearchPathDomainMask : unsigned {
    NSUserDomainMask = 1,
    NSLocalDomainMask = 2,
    NSNetworkDomainMask = 4,
    NSSystemDomainMask = 8,
    NSAllDomainsMask = 0x0ffff,
};

// One path for the user domain (none for the other domains, which this application has no use
// for). Without tilde expansion a path under the home directory starts with "~". The documents and
// caches directories are created when missing, as the platform guarantees them to exist.
std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory,
                                                             NSSearchPathDomainMask domains, bool expandTilde);

// $HOME, or the user's home directory from the password database.
std::string NSHomeDirectory();
// $TMPDIR (or /tmp), ending with "/".
std::string NSTemporaryDirectory();

namespace NSApplicationDirectories {

// The directory name of this application under each XDG root.
inline constexpr char kName[] = "moviebrowser";

std::string caches();
std::string documents();
std::string applicationSupport();
std::string library();
// Where user defaults keep their property list.
std::string preferences();
// Where images saved to the photo album go: "Saved Photos" beside the documents.
std::string savedPhotos();
// The default folder of the cloud key-value store: "Cloud" beside the documents, one folder per
// account inside it (see NSUbiquitySettings, which can move it).
std::string cloud();

// Puts the cache, data and config roots under `root` (`root`/cache, `root`/data, `root`/config);
// an empty string goes back to the XDG environment. Thread-safe.
void setRoot(std::string root);

}  // namespace NSApplicationDirectories
