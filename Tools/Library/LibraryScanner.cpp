#include "Library/LibraryScanner.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>

#include "Bookshelf/QVXEpubUtility.h"
#include "Bookshelf/QVXUniqueIdentifierGenerator.h"
#include "Foundation/NSData.h"
#include "Foundation/NSError.h"
#include "Library/BookFile.h"
#include "Library/EpubArchive.h"
#include "System/ByteSize.h"
#include "System/FileCalls.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kPdfInfoWindow = 64 * 1024;
constexpr size_t kPdfStringLimit = 4096;

std::string lowercased(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

void appendUTF8(std::string* out, uint32_t code) {
    if (code < 0x80) {
        out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (code >> 6)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (code >> 12)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (code >> 18)));
        out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

std::string utf16ToUTF8(const std::string& bytes, size_t start, bool bigEndian) {
    std::string out;
    bool inLanguageCode = false;  // a language mark: U+001B, the code, U+001B
    for (size_t i = start; i + 1 < bytes.size(); i += 2) {
        const auto b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
        uint32_t unit = bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
        if (unit == 0x1B) {
            inLanguageCode = !inLanguageCode;
            continue;
        }
        if (inLanguageCode) continue;
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            const auto c0 = static_cast<unsigned char>(bytes[i + 2]), c1 = static_cast<unsigned char>(bytes[i + 3]);
            const uint32_t low = bigEndian ? (c0 << 8 | c1) : (c1 << 8 | c0);
            if (low >= 0xDC00 && low < 0xE000) {
                appendUTF8(&out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        if (unit >= 0xD800 && unit < 0xE000) unit = 0xFFFD;  // a lone half of a pair
        appendUTF8(&out, unit);
    }
    return out;
}

// Control characters become spaces; spaces at the ends go.
std::string tidied(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string literalString(const std::string& data, size_t i) {
    std::string out;
    int depth = 1;
    for (; i < data.size() && out.size() < kPdfStringLimit; ++i) {
        const char c = data[i];
        if (c == '\\') {
            if (++i >= data.size()) break;
            const char e = data[i];
            switch (e) {
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case '\r':  // a line continued
                if (i + 1 < data.size() && data[i + 1] == '\n') ++i;
                break;
            case '\n': break;
            default:
                if (e >= '0' && e <= '7') {
                    int value = 0;
                    for (int n = 0; n < 3 && i < data.size() && data[i] >= '0' && data[i] <= '7'; ++n, ++i) value = value * 8 + (data[i] - '0');
                    --i;
                    out.push_back(static_cast<char>(value & 0xFF));
                } else {
                    out.push_back(e);
                }
            }
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) break;
        out.push_back(c);
    }
    return out;
}

std::string hexString(const std::string& data, size_t i) {
    std::string out;
    int high = -1;
    for (; i < data.size() && data[i] != '>' && out.size() < kPdfStringLimit; ++i) {
        const char c = data[i];
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;  // white space
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) out.push_back(static_cast<char>(high << 4));
    return out;
}

// The last string the data gives `key`, as UTF-8.
std::string lastTextAfter(const std::string& data, const std::string& key) {
    std::string found;
    for (size_t at = data.find(key); at != std::string::npos; at = data.find(key, at + key.size())) {
        const std::string bytes = LibraryScanner::pdfStringAfter(data.substr(at, kPdfStringLimit * 4 + key.size() + 16), key);
        if (!bytes.empty()) found = LibraryScanner::pdfTextToUTF8(bytes);
    }
    return found;
}

std::string stem(const std::string& name) { return fs::path(name).stem().string(); }

// The first and the last 64 KiB of a PDF (the tail empty when the head holds the whole file): where
// its header, its trailer and its information dictionary are. False (errno set) when a read failed.
bool pdfEnds(const BookFile& file, std::string* head, std::string* tail) {
    tail->clear();
    auto first = file.read(0, kPdfInfoWindow);
    if (!first) return false;
    *head = std::move(*first);
    if (file.size() > head->size()) {
        const uint64_t start = std::max<uint64_t>(file.size() - kPdfInfoWindow, head->size());
        auto last = file.read(start, static_cast<size_t>(file.size() - start));
        if (!last) return false;
        *tail = std::move(*last);
    }
    return true;
}

// A viewer opens a PDF from its document catalog, which its trailer names (/Root): at the end of the
// file, or at the start of one laid out for reading as it downloads. A file with none opens nowhere.
bool pdfNamesItsCatalog(const std::string& head, const std::string& tail) {
    return head.find("/Root") != std::string::npos || tail.find("/Root") != std::string::npos;
}

void pdfInfoFromEnds(const std::string& head, const std::string& tail, std::string* title, std::string* author) {
    auto text = [&](const std::string& key) {
        std::string t = lastTextAfter(tail, key);
        return t.empty() ? lastTextAfter(head, key) : t;
    };
    if (title) *title = text("/Title");
    if (author) *author = text("/Author");
}

constexpr const char* kCannotLook = "cannot look at META-INF/container.xml: ";
constexpr const char* kCannotReadNow = "cannot be read now: ";

// Whether a file inside the expanded book, found a moment ago, could not be read (a failed open or
// read), rather than refused for what it is (too large, no regular file).
bool readFailsForNow(const std::string& file) {
    NSError error;
    if (NSData::dataWithContentsOfRegularFile(file, QVXEpubUtility::kMaxDocumentBytes, &error)) return false;
    return !NSData::isRefusal(error);
}

// Why an expanded book cannot be read, step by step as the reader goes. A step that fails for a
// passing reason, or every step passing now (a read failed before and not again), says nothing of
// the book: such a reason begins with kCannotLook or kCannotReadNow.
std::string epubProblem(const fs::path& root) {
    std::error_code ec;
    const auto container = QVXEpubUtility::fileInsideBook(root.string(), "META-INF/container.xml");
    if (!container) {
        const auto status = fs::symlink_status(root / "META-INF" / "container.xml", ec);
        // A look that failed says nothing of the book, unless for the book's own shape (a loop of
        // links, a name too long), there on every run.
        if (ec && !FileCalls::isAbsence(ec.value())) {
            if (QVXEpubUtility::isPassingFailure(ec.value())) return kCannotLook + ec.message();
            return "META-INF/container.xml cannot be looked at: " + ec.message();
        }
        if (!fs::exists(status)) return "no META-INF/container.xml: not an EPUB book";
        return "META-INF/container.xml is not a file inside the book";
    }
    if (readFailsForNow(*container)) return std::string(kCannotReadNow) + "META-INF/container.xml";
    const auto package = QVXEpubUtility::opfPathFromEpubPath(root.string());
    if (!package) return "its container names no package document that is a file inside the book";
    if (readFailsForNow(*package)) return std::string(kCannotReadNow) + "its package document";
    const auto document = QVXEpubUtility::readCapped(*package);
    if (!document || document->empty())
        return "its package document is empty or larger than " + ByteSize::describe(QVXEpubUtility::kMaxDocumentBytes);
    return std::string(kCannotReadNow) + "its package document could not be read before";
}

bool skipBecause(std::string* reason, std::string text) {
    if (reason) *reason = std::move(text);
    return false;
}

bool skipForNow(std::string* reason, bool* passing, std::string text) {
    if (passing) *passing = true;
    return skipBecause(reason, std::move(text));
}

}  // namespace

namespace LibraryScanner {

std::string pdfStringAfter(const std::string& data, const std::string& key) {
    const size_t at = data.find(key);
    if (at == std::string::npos) return {};
    size_t i = at + key.size();
    // "/Title" is not "/TitleStyle".
    if (i < data.size() && (std::isalnum(static_cast<unsigned char>(data[i])) || data[i] == '_')) return {};
    i = data.find_first_not_of(" \r\n\t\f", i);
    if (i == std::string::npos) return {};
    if (data[i] == '(') return literalString(data, i + 1);
    if (data[i] == '<' && (i + 1 >= data.size() || data[i + 1] != '<')) return hexString(data, i + 1);
    return {};
}

std::string pdfTextToUTF8(const std::string& bytes) {
    auto byte = [&](size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
    if (byte(0) == 0xFE && byte(1) == 0xFF) return tidied(utf16ToUTF8(bytes, 2, true));
    if (byte(0) == 0xFF && byte(1) == 0xFE) return tidied(utf16ToUTF8(bytes, 2, false));
    if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) return tidied(bytes.substr(3));
    std::string out;
    for (unsigned char c : bytes) appendUTF8(&out, c);
    return tidied(out);
}

void pdfInfo(const std::string& path, std::string* title, std::string* author) {
    BookFile file;
    std::string head, tail;
    if (file.open(path, kMaxPdfFileBytes, "a PDF book", nullptr) && !pdfEnds(file, &head, &tail)) head.clear();
    pdfInfoFromEnds(head, tail, title, author);
}

uint64_t maximumBytesOfBookFile(const std::string& name) {
    const std::string ext = lowercased(fs::path(name).extension().string());
    return ext == ".pdf" ? kMaxPdfFileBytes : ext == ".epub" ? kMaxEpubFileBytes : 0;
}

bool mayHaveMissedBooks(const std::vector<Skipped>& skipped) {
    return std::any_of(skipped.begin(), skipped.end(), [](const Skipped& s) { return s.passing; });
}

std::optional<std::vector<std::string>> candidates(const std::string& folder, std::string* error) {
    auto listed = FileCalls::list(folder);
    if (!listed) {
        if (error) *error = "cannot read " + folder + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (auto& name : *listed)
        if (maximumBytesOfBookFile(name) > 0) names.push_back(std::move(name));
    return names;
}

std::optional<LibraryStore::Entry> read(const std::string& folder, const std::string& name, const std::string& expandDirectory,
                                        std::string* reason, std::string* expandedCopy, bool* passing) {
    const fs::path path = fs::path(folder) / name;
    const std::string ext = lowercased(path.extension().string());
    struct stat info {};
    if (FileCalls::stat(path.string(), &info) != 0) {
        // A book that is gone (or a name that leads nowhere: a loop of links) leaves the shelf; one
        // that could not be looked at stays.
        const int error = errno;
        if (FileCalls::isAbsence(error) || error == ELOOP) skipBecause(reason, std::string("cannot be read: ") + std::strerror(error));
        else skipForNow(reason, passing, std::string("cannot be read: ") + std::strerror(error));
        return std::nullopt;
    }
    // A book file whose open or read failed for a passing reason.
    auto openFailedForNow = [&](const BookFile& file) {
        if (passing && file.failedForNow()) *passing = true;
        return std::nullopt;
    };
    if (ext == ".pdf") {
        BookFile file;
        if (!file.open(path.string(), kMaxPdfFileBytes, "a PDF book", reason)) return openFailedForNow(file);
        std::string head, tail;
        if (!pdfEnds(file, &head, &tail)) {
            skipForNow(reason, passing, std::string("cannot be read: ") + std::strerror(errno));
            return std::nullopt;
        }
        if (head.substr(0, 1024).find("%PDF-") == std::string::npos) {
            skipBecause(reason, "not a PDF file (no %PDF- header)");
            return std::nullopt;
        }
        if (!pdfNamesItsCatalog(head, tail)) {
            skipBecause(reason, "a damaged PDF: no trailer names its document catalog (/Root)");
            return std::nullopt;
        }
        // A PDF's identifier is the digest of its bytes, read through the file that was checked.
        const auto id = QVXUniqueIdentifierGenerator::md5FromFileDescriptor(file.descriptor(), kMaxPdfFileBytes);
        if (!id) {
            skipForNow(reason, passing, "cannot be read");
            return std::nullopt;
        }
        std::string title, author;
        pdfInfoFromEnds(head, tail, &title, &author);
        return LibraryStore::Entry{*id, name, title.empty() ? stem(name) : title, author, ""};
    }
    if (ext != ".epub") {
        skipBecause(reason, "not a book (EPUB or PDF)");
        return std::nullopt;
    }
    // An expanded book (a folder) is read as it is, each file through QVXEpubUtility::fileInsideBook.
    fs::path root = path;
    if (!S_ISDIR(info.st_mode)) {
        BookFile file;
        if (!file.open(path.string(), kMaxEpubFileBytes, "an EPUB book", reason)) return openFailedForNow(file);
        // Expanded once per file content, beside the other expanded books; the folder's name ends
        // in ".epub" as the identifier reader expects.
        const auto digest = QVXUniqueIdentifierGenerator::md5FromFileDescriptor(file.descriptor(), kMaxEpubFileBytes);
        if (!digest) {
            skipForNow(reason, passing, "cannot be read");
            return std::nullopt;
        }
        root = fs::path(expandDirectory) / (*digest + ".epub");
        if (expandedCopy) *expandedCopy = root.filename().string();
        std::string why;
        std::error_code ec;
        // Expanded from the file that was hashed, never from whatever the name leads to by then.
        if (!fs::is_directory(root, ec)) {
            if (!EpubArchive::expand(file, root.string(), &why, passing)) {
                skipBecause(reason, why);
                return std::nullopt;
            }
            // A file written over while it was expanded would leave, under the first content's name,
            // the expansion of another (or of a mix): every later run would read that.
            if (QVXUniqueIdentifierGenerator::md5FromFileDescriptor(file.descriptor(), kMaxEpubFileBytes) != digest) {
                fs::remove_all(root, ec);
                skipForNow(reason, passing, "changed while it was read");
                return std::nullopt;
            }
        }
    }
    // Each of the three reads answers nothing both for what the book holds and for a read that failed
    // now: a book read with one failing now would be stored anew, with another identifier (the
    // package's digest for the one it declares), its file's name for title, or no cover.
    QVXEpubUtility::PassingFailureWatch watch;
    const auto id = QVXUniqueIdentifierGenerator::uniqueIdFromEpubPath(root.string());
    const auto meta = id ? QVXEpubUtility::metadataFromPath(root.string()) : std::nullopt;
    const auto cover = id ? QVXEpubUtility::coverImagePathFromPath(root.string()) : std::nullopt;
    if (watch.sawOne()) {
        skipForNow(reason, passing, std::string(kCannotReadNow) + watch.first());
        return std::nullopt;
    }
    if (!id) {
        const std::string problem = epubProblem(root);
        if (problem.starts_with(kCannotLook) || problem.starts_with(kCannotReadNow)) skipForNow(reason, passing, problem);
        else skipBecause(reason, problem);
        return std::nullopt;
    }
    return LibraryStore::Entry{*id, name, meta && !meta->title.empty() ? meta->title : stem(name), meta ? meta->creator : "",
                               cover.value_or("")};
}

std::vector<LibraryStore::Entry> scan(const std::string& folder, const std::string& expandDirectory, std::vector<Skipped>* skipped) {
    std::vector<LibraryStore::Entry> found;
    std::vector<Skipped> skips;
    std::string error;
    const auto names = candidates(folder, &error);
    if (!names) skips.push_back({folder, error, true});
    std::set<std::string> copies;
    for (const auto& name : names.value_or(std::vector<std::string>{})) {
        std::string reason, copy;
        bool passing = false;
        if (auto entry = read(folder, name, expandDirectory, &reason, &copy, &passing)) found.push_back(std::move(*entry));
        else skips.push_back({name, reason, passing});
        if (!copy.empty()) copies.insert(copy);
    }
    if (!mayHaveMissedBooks(skips)) removeExpandedCopiesExcept(expandDirectory, copies);
    if (skipped) *skipped = std::move(skips);
    return found;
}

void removeExpandedCopiesExcept(const std::string& expandDirectory, const std::set<std::string>& kept) {
    std::error_code ec;
    // A folder that cannot be listed keeps its copies: they go at a later run.
    for (const auto& name : FileCalls::list(expandDirectory).value_or(std::vector<std::string>{})) {
        // Only finished copies: a ".partial-" folder may be an expansion under way.
        if (fs::path(name).extension() == ".epub" && !kept.count(name)) fs::remove_all(fs::path(expandDirectory) / name, ec);
    }
}

}  // namespace LibraryScanner
