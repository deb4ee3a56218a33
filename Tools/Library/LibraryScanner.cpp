#include "Library/LibraryScanner.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Bookshelf/QVXEpubUtility.h"
#include "Bookshelf/QVXUniqueIdentifierGenerator.h"
#include "Foundation/NSURL.h"
#include "Storage/QVCompressedArchive.h"

namespace fs = std::filesystem;

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A literal string after `key` ("(...)", with backslash escapes and balanced parentheses).
std::string literalAfter(const std::string& data, const std::string& key) {
    const size_t at = data.find(key);
    if (at == std::string::npos) return {};
    size_t i = data.find_first_not_of(" \r\n\t", at + key.size());
    if (i == std::string::npos || data[i] != '(') return {};
    std::string out;
    int depth = 1;
    for (++i; i < data.size() && out.size() < 512; ++i) {
        char c = data[i];
        if (c == '\\' && i + 1 < data.size()) {
            out.push_back(data[++i]);
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) break;
        out.push_back(c);
    }
    return out;
}

std::string stem(const fs::path& p) { return p.stem().string(); }

bool addEpub(const fs::path& bookFolder, const std::string& file, std::vector<LibraryStore::Entry>* out) {
    const auto id = QVXUniqueIdentifierGenerator::uniqueIdFromEpubPath(bookFolder.string());
    if (!id) return false;
    const auto meta = QVXEpubUtility::metadataFromPath(bookFolder.string());
    LibraryStore::Entry e{*id, file, meta && !meta->title.empty() ? meta->title : stem(file), meta ? meta->creator : ""};
    out->push_back(std::move(e));
    return true;
}

}  // namespace

namespace LibraryScanner {

void pdfInfo(const std::string& path, std::string* title, std::string* author) {
    std::ifstream in(path, std::ios::binary);
    std::string head(64 * 1024, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    if (title) *title = literalAfter(head, "/Title");
    if (author) *author = literalAfter(head, "/Author");
}

std::vector<LibraryStore::Entry> scan(const std::string& folder, const std::string& expandDirectory,
                                      std::vector<std::string>* skipped) {
    std::vector<LibraryStore::Entry> found;
    std::error_code ec;
    std::vector<fs::path> paths;
    for (const auto& e : fs::directory_iterator(folder, ec)) paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
        const std::string name = p.filename().string();
        const std::string ext = lower(p.extension().string());
        bool ok = true;
        if (ext == ".pdf" && fs::is_regular_file(p, ec)) {
            const auto id = QVXUniqueIdentifierGenerator::uniqueIdFromPdfPath(p.string());
            std::string title, author;
            pdfInfo(p.string(), &title, &author);
            if (id) found.push_back({*id, name, title.empty() ? stem(p) : title, author});
            else ok = false;
        } else if (ext == ".epub" && fs::is_directory(p, ec)) {
            ok = addEpub(p, name, &found);
        } else if (ext == ".epub" && fs::is_regular_file(p, ec)) {
            // Expanded once per file content, beside the other expanded books; the folder's name
            // ends in ".epub" as the identifier reader expects.
            const auto digest = QVXUniqueIdentifierGenerator::md5FromPath(p.string());
            if (!digest) {
                ok = false;
            } else {
                const fs::path expanded = fs::path(expandDirectory) / (*digest + ".epub");
                if (!fs::exists(expanded / "META-INF" / "container.xml", ec)) {
                    fs::remove_all(expanded, ec);
                    fs::create_directories(expanded, ec);
                    ok = QVCompressedArchive::extractZipArchiveFromSource_toDestination(NSURL::fileURLWithPath(p.string()),
                                                                                       NSURL::fileURLWithPath(expanded.string()));
                }
                ok = ok && addEpub(expanded, name, &found);
            }
        } else {
            continue;
        }
        if (!ok && skipped) skipped->push_back(name);
    }
    return found;
}

}  // namespace LibraryScanner
