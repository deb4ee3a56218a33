/*
 * Combines a library property list with a sidecar of deleted names, so that a deletion shows up in
 * reads while the library's own contents stay as they are. Reads go through _contents, which gives
 * null for a missing or damaged file but raises when the read itself failed; contents() then
 * filters the entries and trims the sidecar. Adding or withdrawing names saves the sidecar first
 * and moves the library's date on afterwards, and calculateChecksum turns that date into text that
 * watchers can compare. The static functions at the end work on a single entry, need no instance
 * and do no file access.
 */
#include "Storage/QVXLibraryPlist.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <functional>
#include <set>
#include <unordered_map>

#include "Foundation/NSData.h"
#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSException.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"
#include "System/SystemLog.h"
#include "Utilities/QVStopWatch.h"

OBJC_REGISTER_CLASS(QVXLibraryPlist, NSObject);

namespace {

constexpr char kSidecarName[] = "Deletes.plist";

// A missing or non-text path becomes an empty string, which contents() takes to mean that the
// entry cannot be matched.
std::string pathOf(const Value& entry) {
    const auto text = entry["Path"].asString();
    return text ? std::string(*text) : std::string();
}

bool writeDictionary(const Value& dictionary, const std::string& path) {
    return NSPropertyListSerialization::writePropertyList_toFile_format_error(dictionary, path);
}

// Length is counted in bytes; a text of one byte or none is treated as absent.
std::optional<std::string> atLeastTwo(std::optional<std::string> text) {
    if (!text || text->size() < 2) return std::nullopt;
    return text;
}

std::optional<std::string> numberOrString(const Value& value) {
    if (const auto text = value.asString()) return std::string(*text);
    // Unsigned values are printed through their own accessor, since one above INT64_MAX does not
    // fit the signed type.
    if (value.isInteger() || value.isBool()) return value.isUnsigned() ? std::to_string(value.unsignedValue()) : std::to_string(value.integerValue());
    if (value.isReal()) return NSString::stringWithFormat("%@", value);
    return std::nullopt;
}

}  // namespace

QVXLibraryPlist::QVXLibraryPlist(const std::string& directory, const std::string& fileName)
    : path_(NSString::stringByAppendingPathComponent(directory, fileName)), directory_(directory) {}

std::string QVXLibraryPlist::sidecarPath() const { return NSString::stringByAppendingPathComponent(directory_, kSidecarName); }

Value QVXLibraryPlist::_contents(const std::string& path) {
    NSError error;
    auto plist = NSPropertyListSerialization::propertyListWithContentsOfFile(path, nullptr, &error);
    if (plist && plist->isDictionary()) return *plist;
    if (plist) return Value();
    // A file its user may not read, judged by the read's own failure: a second look (access()) would
    // ask of another moment, and of the process's real user rather than the one that read.
    if (const int64_t cause = error.userInfo[NSError::NSUnderlyingErrorKey]["code"].integerValue(); cause == EACCES || cause == EPERM)
        NSException::raise("NSFileReadNoPermissionError", NSString::stringWithFormat("Permission denied: %@", path));
    // No descriptor left or an I/O error says nothing of what the file holds: taken for an empty
    // file, it would have the sidecar removed or written over without the deletions it records.
    if (error.code != NSPropertyListSerialization::kFileReadNoSuchFileError &&
        error.code != NSPropertyListSerialization::kReadCorruptError && !NSData::isRefusal(error))
        NSException::raise("NSFileReadUnknownError", NSString::stringWithFormat("Could not read %@: %@", path, error.localizedDescription()));
    return Value();
}

Value QVXLibraryPlist::unfilteredContents() const { return _contents(path_); }
Value QVXLibraryPlist::unfilteredSidecarContents() const { return _contents(sidecarPath()); }

// Both files are read before anything is changed, so a read that raises leaves the sidecar as it
// was.
Value QVXLibraryPlist::contents() {
    const Value library = unfilteredContents();
    const Value sidecar = unfilteredSidecarContents();
    std::vector<std::string> names;
    if (const auto* deletes = sidecar["Deletes"].asArray())
        for (const auto& name : *deletes)
            if (const auto text = name.asString()) names.emplace_back(*text);
    const Value::Array* books = library["Books"].asArray();
    // With no names recorded the library is returned just as read: its entries keep the file's
    // order, because sorting happens only when there is something to filter.
    if (names.empty()) return library;
    if (!books || books->empty()) {
        NSFileManager::defaultManager()->removeItemAtPath_error(sidecarPath());
        return library;
    }

    Value::Array sorted = *books;
    // The walk below needs both lists in the same order, here plain std::string comparison.
    // Entries without a path sort to the front, and entries sharing a path keep their order from
    // the file.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Value& a, const Value& b) { return pathOf(a) < pathOf(b); });
    std::sort(names.begin(), names.end());

    // One walk over both sorted lists. Several entries may share a path: all are dropped, and the
    // name counts once among the names still in use.
    Value::Array kept;
    // Example: paths a, b, b, c against names b, b, d. Both b entries are dropped and hits gets b
    // once; at c the cursor moves on to d, so a and c are kept. Four entries give 2 kept and 2
    // dropped, and the sidecar is rewritten to hold just b, as d matched nothing.
    std::vector<std::string> hits;
    size_t dropped = 0, cursor = 0;
    for (const auto& entry : sorted) {
        const std::string path = pathOf(entry);
        // An entry without a path is kept even if the sidecar contains an empty name.
        if (!path.empty()) {
            while (cursor < names.size() && names[cursor] < path) ++cursor;
            if (cursor < names.size() && names[cursor] == path) {
                ++dropped;
                // Equal paths are neighbours after the sort, so comparing with the last hit is
                // enough to avoid repeats.
                if (hits.empty() || hits.back() != path) hits.push_back(path);
                continue;
            }
        }
        kept.push_back(entry);
    }
    NSAssert(kept.size() + dropped == sorted.size(), "Unexpected Counts: Unfiltered: %d; Filter: %d; Filtered: %d; Filter Hit: %d",
             static_cast<int>(sorted.size()), static_cast<int>(names.size()), static_cast<int>(kept.size()), static_cast<int>(dropped));

    // Starting from a copy keeps the library's other keys; just the array of entries is replaced.
    Value result = library;
    result.set("Books", Value(std::move(kept)));
    if (hits.empty()) {
        NSFileManager::defaultManager()->removeItemAtPath_error(sidecarPath());
    } else {
        // Names repeated in the sidecar count once.
        const size_t distinctNames = static_cast<size_t>(std::unique(names.begin(), names.end()) - names.begin());
        // The second test catches repeats: names b, b with b matched give one hit and one distinct
        // name, but two stored. When neither test holds the sidecar is already exact and is not
        // written. The filtered result is returned whether or not this write succeeds.
        if (hits.size() < distinctNames || distinctNames < names.size()) rewriteSidecarWithDeletes(hits);
    }
    return result;
}

// Replaces the whole list of names. The library's date is left alone, so trimming during a read
// does not look like a change to those comparing checksums.
bool QVXLibraryPlist::rewriteSidecarWithDeletes(const std::vector<std::string>& names) {
    auto stopwatch = QVStopWatch::stopwatchWithDescription(
        NSString::stringWithFormat("QVXLibraryPlist rewriteSidecarWithDeletes: %d", static_cast<int>(names.size())));
    // Read again so that other keys in the sidecar survive the rewrite.
    Value sidecar = unfilteredSidecarContents();
    if (sidecar.isNull()) sidecar = Value(Value::Dictionary{});
    Value::Array deletes;
    for (const auto& name : names) deletes.emplace_back(name);
    sidecar.set("Deletes", Value(std::move(deletes)));
    const bool written = writeDictionary(sidecar, sidecarPath());
    stopwatch->report();
    return written;
}

bool QVXLibraryPlist::addDeletedPaths(const std::vector<std::string>& paths) {
    if (paths.empty()) return true;
    Value sidecar = unfilteredSidecarContents();
    if (sidecar.isNull()) sidecar = Value(Value::Dictionary{});
    // The set merges old and new names without repeats and leaves them sorted; recorded items that
    // are not text are left out.
    std::set<std::string> names;
    if (const auto* deletes = sidecar["Deletes"].asArray())
        for (const auto& name : *deletes)
            if (const auto text = name.asString()) names.emplace(*text);
    // Only the last component is recorded: /a/b/Foo.epub is stored as Foo.epub.
    for (const auto& path : paths) names.insert(NSString::lastPathComponent(path));
    Value::Array deletes(names.begin(), names.end());
    sidecar.set("Deletes", Value(std::move(deletes)));
    // The names must be on disk before the date moves, or a reader woken by the new date could
    // still find the old list.
    if (!writeDictionary(sidecar, sidecarPath())) return false;
    markChanged();
    return true;
}

// Succeeds without writing, and without moving the library's date, when there is no list of names
// or none of them matches.
bool QVXLibraryPlist::removeDeletedPaths(const std::vector<std::string>& paths) {
    if (paths.empty()) return true;
    Value sidecar = unfilteredSidecarContents();
    const auto* deletes = sidecar["Deletes"].asArray();
    if (!deletes) return true;
    std::set<std::string, std::less<>> withdrawn;
    for (const auto& path : paths) withdrawn.insert(NSString::lastPathComponent(path));
    Value::Array remaining;
    for (const auto& name : *deletes) {
        const auto text = name.asString();
        // Unlike adding, this carries items that are not text over unchanged.
        if (!text || !withdrawn.count(*text)) remaining.push_back(name);
    }
    if (remaining.size() == deletes->size()) return true;
    // This replaces the array that deletes points into, so the pointer must not be used after this
    // line.
    sidecar.set("Deletes", Value(std::move(remaining)));
    if (!writeDictionary(sidecar, sidecarPath())) return false;
    markChanged();
    return true;
}

void QVXLibraryPlist::markChanged() {
    // The deletions are saved once their file is: a list whose date could not be moved on is read
    // with them all the same, only noticed later by those watching its date. So the change is said to
    // be saved, and the date's failure logged.
    if (!bumpModificationDate())
        SystemLog::log(SystemLog::Priority::Warning, "The library list " + path_ + " was not marked as changed; its deletions are saved");
}

bool QVXLibraryPlist::bumpModificationDate() {
    return NSFileManager::defaultManager()->setAttributes_ofItemAtPath_error(Value::dictionary({{NSFileModificationDate, NSDate::date()}}),
                                                                             path_);
}

// Gives nothing when the file's attributes or its date cannot be had. The text resolves whole
// seconds, so two changes within one second give the same marker.
std::optional<std::string> QVXLibraryPlist::calculateChecksum() const {
    const auto attributes = NSFileManager::defaultManager()->attributesOfItemAtPath_error(path_);
    if (!attributes) return std::nullopt;
    const NSDate* modified = (*attributes)[NSFileModificationDate].asDate();
    if (!modified) return std::nullopt;
    NSDateFormatter formatter;
    // The quotes make the tildes literal text in the date pattern.
    formatter.setDateFormat("'~~~~~'HH:mm:ss;yyyy-MM-dd");
    return formatter.stringFromDate(*modified);
}

// A comparison of path text, true for direct children only: with directory /a/b, /a/b/c passes and
// /a/b/d/c does not.
bool QVXLibraryPlist::isPathInDirectory(const std::string& path) const {
    return NSString::stringByDeletingLastPathComponent(path) == directory_;
}

std::optional<std::string> QVXLibraryPlist::extensionFromPlistEntry(const Value& entry) {
    if (const auto extension = entry["Extension"].asString()) return std::string(*extension);
    // A value that is present but not text decides the answer: a number becomes text, an array
    // gives nothing, and the path is not consulted.
    if (!entry["Extension"].isNull()) return numberOrString(entry["Extension"]);
    const std::string extension = NSString::pathExtension(pathOf(entry));
    if (extension.empty()) return std::nullopt;
    return extension;
}

std::optional<std::string> QVXLibraryPlist::publicationVersionFromPlistEntry(const Value& entry) {
    return numberOrString(entry["Publication Version"]);
}

std::optional<std::string> QVXLibraryPlist::uniqueIdFromPlistEntry(const Value& entry) {
    const Value& hash = entry["Package Hash"];
    // Chosen by presence alone, so a hash that is too short or not text gives nothing instead of
    // falling back.
    const Value& value = hash.isNull() ? entry["Folia-UniqueId"] : hash;
    const auto text = value.asString();
    return atLeastTwo(text ? std::optional<std::string>(*text) : std::nullopt);
}

std::optional<std::string> QVXLibraryPlist::storeIdFromPlistEntry(const Value& entry) {
    const Value& itemID = entry["Item ID"];
    // An item ID that is present settles the result, even when it cannot be read. Example: 0x1F is
    // 31 and gives "31", while 9 gives a single character and so nothing.
    if (!itemID.isNull()) {
        const auto text = itemID.asString();
        if (!text) return std::nullopt;
        // A hexadecimal number, as a scanner reads it: leading space, an optional "0x", digits up to the first other character.
        size_t i = text->find_first_not_of(" \t\n");
        if (i == std::string::npos) return std::nullopt;
        if (text->compare(i, 2, "0x") == 0 || text->compare(i, 2, "0X") == 0) i += 2;
        uint64_t number = 0;
        size_t digits = 0;
        for (; i < text->size(); ++i, ++digits) {
            const char c = (*text)[i];
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else break;
            // Shifting a number above UINT64_MAX >> 4 would lose its top bits, so it sticks at
            // UINT64_MAX; further digits keep it there.
            number = number > (UINT64_MAX >> 4) ? UINT64_MAX : (number << 4) | static_cast<uint64_t>(digit);
        }
        // Reached by a bare 0x or by text that starts with another character.
        if (digits == 0) return std::nullopt;
        return atLeastTwo(std::to_string(number));
    }
    const Value& s = entry["s"];
    if (s.isString()) return atLeastTwo(std::string(*s.asString()));
    if (s.isNumber()) return atLeastTwo(numberOrString(s));
    return std::nullopt;
}

bool QVXLibraryPlist::isThinnedAssetFromPlistEntry(const Value& entry) {
    const Value& flavor = entry["Flavor"];
    // The match is exact, including case; an entry without a flavor is not thinned.
    return flavor == Value("lrpluspub") || flavor == Value("lrpub");
}

std::optional<std::string> QVXLibraryPlist::languageFromPlistEntry(const Value& entry) {
    const Value& languages = entry["languages"];
    if (languages.isArray() && languages.count() > 0) {
        const auto first = languages.at(0).asString();
        // An empty or non-text first item falls through to the primary language; later items are
        // not tried.
        if (first && !first->empty()) return std::string(*first);
    }
    const auto primary = entry["primaryLanguage"].asString();
    if (!primary) return std::nullopt;
    // Built on first use and never freed, so it stays valid while other static objects are
    // destroyed at exit.
    static const auto* table = new std::unordered_map<std::string, std::string>{
        {"chinese", "zh"}, {"turkish", "tr"}, {"polish", "pl"}, {"ukrainian", "uk"}};
    std::string lower(*primary);
    // Taking unsigned char matters because std::tolower is undefined for negative values, which
    // plain char can hold for non-ASCII bytes.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto found = table->find(lower);
    // A name outside the table gives nothing, not the name itself; Turkish gives tr.
    if (found == table->end()) return std::nullopt;
    return found->second;
}
