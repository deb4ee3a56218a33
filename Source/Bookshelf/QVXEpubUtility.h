#pragma once

#include <optional>
#include <set>
#include <string>

// Names the package reader looks for.
inline constexpr char DC_TERMS_NAMESPACE[] = "http://purl.org/dc/elements/1.1/";
inline constexpr char UNIQUE_IDENTIFIER_ATTR[] = "unique-identifier";
inline constexpr char METADATA_ELEMENT[] = "metadata";
inline constexpr char IDENTIFIER_ELEMENT[] = "identifier";
inline constexpr char CONTRIBUTOR_ELEMENT[] = "contributor";
inline constexpr char ID_ATTR[] = "id";
inline constexpr char BOOK_PRODUCER[] = "bkp";  // the relator code of a book producer

// Reads an expanded EPUB (a directory with "META-INF/container.xml"): where its package document is,
// and the unique identifier the package declares. The XML is read from memory with no network, no
// DTD loading and no entity substitution, and each file is capped at kMaxDocumentBytes; anything
// unreadable, malformed or missing answers nullopt. Files are only read when they are regular files
// whose links keep them inside the book.
class QVXEpubUtility {
public:
    static constexpr size_t kMaxDocumentBytes = 4 * 1024 * 1024;

    // The package document's path: the container's first rootfile of type
    // "application/oebps-package+xml", its "full-path" under `path`. A full-path that is empty,
    // absolute, or has a ".." component is refused, and so is one whose links lead out of the book or
    // to anything but a regular file: the package stays inside the book. The answer is `path` joined
    // with the full-path (links not followed).
    static std::optional<std::string> opfPathFromEpubPath(const std::string& path);
    // The identifier the package names in its "unique-identifier" attribute, for a path ending in
    // ".epub" or ".folia" (any case). An EPUB answers it only when its "bkp" contributor begins with
    // "Folia Author" (made by our authoring tool, whose identifiers are stable); a ".folia" book
    // always does. nullopt when the package's first child is not its metadata.
    static std::optional<std::string> uniqueIdentifierFromPath(const std::string& path);
    // The first dc:title and dc:creator of the package's metadata (trimmed; empty when absent), for
    // an expanded book; nullopt when the package cannot be read.
    struct Metadata {
        std::string title;
        std::string creator;
    };
    static std::optional<Metadata> metadataFromPath(const std::string& path);
    // The package document of an expanded book (capped); nullopt when missing or empty.
    static std::optional<std::string> packageDocument(const std::string& path);
    // The cover image the package names (a manifest item with the "cover-image" property, else the
    // item a <meta name="cover"> points at): its path inside the book, or nullopt when the package
    // names none or the file is not a regular file inside the book.
    static std::optional<std::string> coverImagePathFromPath(const std::string& path);
    // Where `relative` leads inside the book at `root` once its links are followed: the real path of a
    // regular file that stays inside the book; nullopt for anything else (a link leading out, a
    // device or pipe, a folder, a missing file). Every file of a book is opened through this.
    static std::optional<std::string> fileInsideBook(const std::string& root, const std::string& relative);
    // The file's bytes when it exists and holds at most `limit` of them.
    static std::optional<std::string> readCapped(const std::string& path, size_t limit = kMaxDocumentBytes);

    // Whether a failed look at or read of a file inside a book (an errno) says nothing of the book: an
    // I/O error, no descriptor or memory left. A path that is not there, runs through a file, loops or
    // is too long is the book's own shape.
    static bool isPassingFailure(int error);

    // While one lives, it notes whether a look or read inside a book on this thread failed for a
    // passing reason. Every answer above is nullopt both for what the book holds and for a read that
    // failed now; under a watch that saw a passing failure, a missing identifier, title or cover says
    // nothing of the book. A look or read that failed for any reason where one under the same watch
    // found the file is a passing failure too: the book changed under its reader (another process
    // expanding or removing its copy), and either answer may be the book's. Watches nest: an inner
    // one's failures are the outer one's too.
    class PassingFailureWatch {
    public:
        PassingFailureWatch();
        ~PassingFailureWatch();
        PassingFailureWatch(const PassingFailureWatch&) = delete;
        PassingFailureWatch& operator=(const PassingFailureWatch&) = delete;
        bool sawOne() const { return saw_; }
        // The look or read that failed, for the reason told ("META-INF/container.xml: Input/output error").
        const std::string& first() const { return first_; }

    private:
        friend class QVXEpubUtility;
        PassingFailureWatch* outer_;
        bool saw_ = false;
        std::string first_;
        std::set<std::string> found_;  // the paths a look or read found under this watch
    };

private:
    // Tells the watches on this thread of a failure, when it is a passing one (`key`: the path as
    // noteFound was told it, when `path` names it otherwise).
    static void noteFailure(const std::string& path, int error, const std::string& key = {});
    // Tells the watches on this thread that a look or read found the file at `key`.
    static void noteFound(const std::string& key);
};
