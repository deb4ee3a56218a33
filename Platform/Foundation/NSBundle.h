#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Foundation/NSObject.h"

// A directory of resources: files found by name and type, and localized string tables.
//
// Localized resources live in "<language>.lproj" folders. The languages searched, in order, are the
// current locale's (NSLocale::currentLocaleIdentifier(): "pt_BR" gives "pt_BR", "pt-BR", "pt"),
// then "en" and "Base". String tables are searched key by key in that order and then at the top of
// the directory, so a partly translated table falls back to the English text.
class NSBundle : public NSObject {
public:
    using StringsTable = std::unordered_map<std::string, std::string>;

    // The application's resources: $MB_RESOURCES_DIR when set, else the directory the build names.
    static std::shared_ptr<NSBundle> mainBundle();
    // Points the main bundle at another directory (tests); an empty path restores the default.
    static void setMainBundlePath(std::string path);
    // A bundle for a directory; nullptr when it is not one.
    static std::shared_ptr<NSBundle> bundleWithPath(std::string path);

    explicit NSBundle(std::string path);

    const std::string& bundlePath() const { return path_; }
    const std::string& resourcePath() const { return path_; }

    // The path of "<name>.<type>" (just "<name>" when the type is empty) at the top of the
    // resources or in a localization folder, in the order above; nullopt when there is none.
    std::optional<std::string> pathForResource_ofType(std::string_view name, std::string_view type) const;
    std::optional<std::string> pathForResource_ofType_inDirectory(std::string_view name, std::string_view type,
                                                                  std::string_view directory) const;

    // The localized text for key in "<table>.strings" ("Localizable" when the table is empty).
    // A key found in no table answers value, or the key itself when value is empty.
    std::string localizedStringForKey_value_table(std::string_view key, std::string_view value = {},
                                                  std::string_view table = {}) const;

    // The localization folders searched, most preferred first ("pt_BR.lproj", ..., "Base.lproj").
    std::vector<std::string> localizationFolders() const;

    // Reads a string table in the platform's text format: entries "key" = "value"; (or "key"; for
    // a key that is its own value), quoted or bare-word strings, comments /* */ and //, escapes
    // \n \t \r \" \' \\ \a \b \f \v, octal \ooo and \Uxxxx (surrogate pairs joined). The bytes are
    // UTF-8 or UTF-16 (byte order mark of either endianness, or detected from zero bytes). A
    // malformed table answers nullopt and, when asked, says why and on which line.
    static std::optional<StringsTable> parseStringsTable(std::string_view bytes, std::string* error = nullptr);

private:
    using TableChain = std::vector<std::shared_ptr<const StringsTable>>;

    static std::vector<std::string> localizationFoldersForLocale(const std::string& locale);
    std::shared_ptr<const StringsTable> tableAtPath(const std::string& path) const;
    // The tables one lookup searches, in order, for a table file under a locale.
    std::shared_ptr<const TableChain> tableChain(const std::string& locale, std::string_view file) const;

    std::string path_;
    mutable std::mutex tablesMutex_;
    mutable std::unordered_map<std::string, std::shared_ptr<const StringsTable>> tables_;
    // Tables are read once and kept, so the chain of a locale and file is kept too: a lookup then
    // costs no path building and no file-system work.
    mutable std::unordered_map<std::string, std::shared_ptr<const TableChain>> chains_;
};

// The main bundle's localized text for key in "Localizable.strings" (the key itself when missing).
inline std::string NSLocalizedString(std::string_view key) {
    return NSBundle::mainBundle()->localizedStringForKey_value_table(key);
}
