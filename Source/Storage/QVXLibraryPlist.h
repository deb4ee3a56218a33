#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

// Reads a media library kept as a property list: a dictionary whose "Books" array lists the items,
// each a dictionary of metadata whose "Path" names the item's file or folder. Deletions are recorded
// beside it in the sidecar "Deletes.plist" (its "Deletes": the deleted items' last path components);
// the library file itself is never rewritten. Every read filters the deleted items out and trims the
// sidecar of names that no longer match anything. Also names the entries' keys and reads single
// values with their normalizations. One thread at a time; both files are read afresh every time.
class QVXLibraryPlist : public NSObject {
public:
    QVXLibraryPlist(const std::string& directory, const std::string& fileName);

    const std::string& path() const { return path_; }
    const std::string& directory() const { return directory_; }
    std::string sidecarPath() const;

    // The library with the deleted items left out, "Books" sorted by "Path"; null when it cannot be read.
    Value contents();
    Value unfilteredContents() const;
    Value unfilteredSidecarContents() const;
    // The dictionary at the path; null when missing, damaged, refused (no regular file, too large) or
    // not a dictionary. Raises an exception named "NSFileReadNoPermissionError" when the file exists
    // and may not be read, and "NSFileReadUnknownError" when reading it failed for another reason (no
    // descriptor left, an I/O error), so that no caller takes it for empty.
    static Value _contents(const std::string& path);

    // Each answers whether the sidecar holds the change (and, for the first two, whether the library's
    // modification date then moved, so that readers see the change); a sidecar that cannot be read
    // raises as _contents does, and is not written over.
    bool addDeletedPaths(const std::vector<std::string>& paths);
    bool removeDeletedPaths(const std::vector<std::string>& paths);
    bool rewriteSidecarWithDeletes(const std::vector<std::string>& names);
    // Sets the library file's modification date to now.
    bool bumpModificationDate();
    // The library file's modification date as "~~~~~HH:mm:ss;yyyy-MM-dd" (a cheap change marker).
    std::optional<std::string> calculateChecksum() const;
    bool isPathInDirectory(const std::string& path) const;

    // ---- Keys ----
    static std::string keyNameForAuthor() { return "Artist"; }
    static std::string keyNameForSortAuthor() { return "Sort Artist"; }
    static std::string keyNameForTitle() { return "Name"; }
    static std::string keyNameForSortTitle() { return "Sort Name"; }
    static std::string keyNameForGenre() { return "Genre"; }
    static std::string keyNameForExplicitContent() { return "isExplicit"; }
    static std::string keyNameForPath() { return "Path"; }
    static std::string keyNameForStoreId() { return "s"; }
    static std::string keyNameForUniqueId() { return "Package Hash"; }
    static std::string keyNameForAssetType() { return "AssetType"; }
    static std::string keyNameForSubject() { return "Subject"; }
    static std::string keyNameForBooksArray() { return "Books"; }
    static std::string keyNameForDeletesArray() { return "Deletes"; }
    static std::string keyNameForPublicationVersion() { return "Publication Version"; }
    static std::string keyNameForHumanReadablePublicationVersion() { return "Human Readable Publication Version"; }
    static std::string keyNameForPageProgression() { return "Page Progression Direction"; }
    static std::string keyNameForLanguages() { return "languages"; }
    static std::string keyNameForPrimaryLanguage() { return "primaryLanguage"; }
    static std::string keyNameForScrollDirection() { return "scroll-axis"; }
    static std::string keyNameForCoverWritingMode() { return "cover-writing-mode"; }

    // ---- Values of one entry (null when absent) ----
    static Value authorFromPlistEntry(const Value& entry) { return entry["Artist"]; }
    static Value sortAuthorFromPlistEntry(const Value& entry) { return entry["Sort Artist"]; }
    static Value titleFromPlistEntry(const Value& entry) { return entry["Name"]; }
    static Value sortTitleFromPlistEntry(const Value& entry) { return entry["Sort Name"]; }
    static Value genreFromPlistEntry(const Value& entry) { return entry["Genre"]; }
    static Value isExplicitContentFromPlistEntry(const Value& entry) { return entry["isExplicit"]; }
    static Value temporaryItemIdentifierFromPlistEntry(const Value& entry) { return entry["Persistent ID"]; }
    static Value persistentIDFromPlistEntry(const Value& entry) { return entry["Persistent ID"]; }
    static Value bookEpubIdFromPlistEntry(const Value& entry) { return entry["Publisher Unique ID"]; }
    static Value albumFromPlistEntry(const Value& entry) { return entry["Album"]; }
    static Value isRodudIFromPlistEntry(const Value& entry) { return entry["Is Brivo U"]; }
    static Value feedURLFromPlistEntry(const Value& entry) { return entry["Feed URL"]; }
    static Value mimeTypeFromPlistEntry(const Value& entry) { return entry["MIME Type"]; }
    static Value humanReadablePublicationVersionFromPlistEntry(const Value& entry) { return entry["Human Readable Publication Version"]; }
    static Value pageProgressionFromPlistEntry(const Value& entry) { return entry["Page Progression Direction"]; }
    static Value assetTypeFromPlistEntry(const Value& entry) { return entry["AssetType"]; }
    static Value coverWritingModeFromPlistEntry(const Value& entry) { return entry["cover-writing-mode"]; }
    static Value scrollDirectionFromPlistEntry(const Value& entry) { return entry["scroll-axis"]; }
    static Value languagesFromPlistEntry(const Value& entry) { return entry["languages"]; }
    static Value primaryLanguageFromPlistEntry(const Value& entry) { return entry["primaryLanguage"]; }
    static Value folderNameFromPlistEntry(const Value& entry) { return entry["Path"]; }
    static Value isSampleFromPlistEntry(const Value& entry) { return entry["isSample"]; }
    static Value coverPathFromPlistEntry(const Value& entry) { return entry["Cover Path"]; }
    // "Extension", else the extension of "Path".
    static std::optional<std::string> extensionFromPlistEntry(const Value& entry);
    // A string as is, a number as decimal text.
    static std::optional<std::string> publicationVersionFromPlistEntry(const Value& entry);
    // "Package Hash" (when present, even too short), else "Folia-UniqueId"; at least 2 characters.
    static std::optional<std::string> uniqueIdFromPlistEntry(const Value& entry);
    // "Item ID" read as hexadecimal, in decimal; else "s" (number or string); at least 2 characters.
    static std::optional<std::string> storeIdFromPlistEntry(const Value& entry);
    static bool isThinnedAssetFromPlistEntry(const Value& entry);
    // The first of "languages", else "primaryLanguage" mapped from its English name.
    static std::optional<std::string> languageFromPlistEntry(const Value& entry);

private:
    // Moves the list's date on after its deletions were saved; a failure is logged, not the save's.
    void markChanged();
    std::string path_, directory_;
};
