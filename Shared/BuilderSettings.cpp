/*
 * Keeps one copy of the settings per thread, with a count of open scopes and a flag for each of
 * two lazy readings. The first call inside a scope fills its part of the copy and sets its flag,
 * and closing the outermost scope clears both flags.
 */
#include "BuilderSettings.h"

#include "AppSettings.h"
#include "Foundation/NSLocale.h"
#include "System/PerThread.h"

namespace {

struct ThreadBuilderSettings {
    BuilderSettings::Values values;
    std::string contentHostRoot;
    int scopes = 0;
    bool read = false;  // values hold the reading of the open scope
    bool rootRead = false;  // contentHostRoot holds the reading of the open scope
};

ThreadBuilderSettings& threadBuilderSettings() {
    MB_PER_THREAD(thread_local ThreadBuilderSettings settings;)
    return settings;
}

}  // namespace

const BuilderSettings::Values& BuilderSettings::current() {
    ThreadBuilderSettings& settings = threadBuilderSettings();
    if (settings.scopes == 0 || !settings.read) {
        settings.values.bundle = NSBundle::mainBundle();
        settings.values.localeIdentifier = NSLocale::currentLocaleIdentifier();
        settings.values.timeZone = NSTimeZone::defaultTimeZone();
        // Outside a scope the flag stays false, so the next call reads again.
        settings.read = settings.scopes > 0;
    }
    return settings.values;
}

void BuilderSettings::copyContentHostRoot(std::string& out) {
    ThreadBuilderSettings& settings = threadBuilderSettings();
    if (settings.scopes == 0) {
        AppSettings::copyContentHostRoot(out);
        return;
    }
    if (!settings.rootRead) {
        AppSettings::copyContentHostRoot(settings.contentHostRoot);
        settings.rootRead = true;
    }
    out.assign(settings.contentHostRoot);
}

// The count is per thread, so a scope must end on the thread that opened it.
BuilderSettings::Scope::Scope() { ++threadBuilderSettings().scopes; }

BuilderSettings::Scope::~Scope() {
    ThreadBuilderSettings& settings = threadBuilderSettings();
    // With two scopes open, ending the inner one leaves 1 and the readings stay.
    if (--settings.scopes == 0) settings.read = settings.rootRead = false;
}
