#pragma once

#include <string>

#include "Foundation/NSBundle.h"
#include "Foundation/NSData.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSLocale.h"
#include "Support/TemporaryDirectory.h"

// A main bundle with one English string table, for the texts of the categories; the main bundle and
// the locale are put back afterwards.
class LocalizedBundle {
public:
    explicit LocalizedBundle(const std::string& table) {
        const std::string folder = directory_.pathFor("Bundle/en.lproj");
        NSFileManager::defaultManager()->createDirectoryAtPath_withIntermediateDirectories_attributes_error(folder, true,
                                                                                                           Value());
        NSData::writeToFile_atomically(table, folder + "/Localizable.strings", true);
        NSLocale::setCurrentLocaleIdentifier("en_US");
        NSBundle::setMainBundlePath(directory_.pathFor("Bundle"));
    }
    ~LocalizedBundle() {
        NSBundle::setMainBundlePath({});
        NSLocale::setCurrentLocaleIdentifier("");
    }
    LocalizedBundle(const LocalizedBundle&) = delete;
    LocalizedBundle& operator=(const LocalizedBundle&) = delete;

    const TemporaryDirectory& directory() const { return directory_; }

private:
    TemporaryDirectory directory_;
};
