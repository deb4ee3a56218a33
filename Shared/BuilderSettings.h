#pragma once

#include <memory>
#include <string>

#include "Foundation/NSBundle.h"
#include "Foundation/NSTimeZone.h"

// The device settings that the texts a builder writes depend on: the strings bundle, the language
// and the time zone (and the content host's root, which the links a builder keeps are joined to). Reading them takes locks and looks through the environment, and a list of a
// hundred movies would read them several times a movie; a list is built with one reading instead.
//
// Outside a scope every call reads the settings afresh. While a Scope lives on a thread, the calls
// on that thread answer what the first of them read in the outermost scope: a setting changed while
// a list is being built reaches the next list.
class BuilderSettings {
public:
    BuilderSettings() = delete;

    struct Values {
        std::shared_ptr<NSBundle> bundle;
        std::string localeIdentifier;
        std::shared_ptr<NSTimeZone> timeZone;
    };
    // Valid until the next call on this thread.
    static const Values& current();
    // The content host's root (AppSettings::copyContentHostRoot), written into `out`: a list joins
    // several links a movie to it, and the settings' lock would be taken for every one of them.
    static void copyContentHostRoot(std::string& out);

    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };
};
