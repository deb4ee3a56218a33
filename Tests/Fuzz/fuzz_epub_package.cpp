// Any bytes as an EPUB's package document: the identifier, title, author and cover are read or
// refused, and a cover, when named, is a file inside the book.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Bookshelf/QVXEpubUtility.h"
#include "Bookshelf/QVXUniqueIdentifierGenerator.h"
#include "System/TemporaryFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    // Removed with the process's temporary folder when the run ends; kept while it runs.
    static const auto* folder = new TemporaryFolder("fuzz-epub");
    static const std::string root = [] {
        const std::string made = folder->path();
        const fs::path book = fs::path(made) / "book.epub";
        fs::create_directories(book / "META-INF");
        fs::create_directories(book / "OEBPS" / "images");
        std::ofstream(book / "META-INF" / "container.xml")
            << R"(<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">)"
               R"(<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>)";
        std::ofstream(book / "OEBPS" / "images" / "cover.png") << "png";
        std::ofstream(fs::path(made) / "outside.png") << "png";
        return made;
    }();
    const fs::path book = fs::path(root) / "book.epub";
    std::ofstream(book / "OEBPS" / "content.opf", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    QVXUniqueIdentifierGenerator::uniqueIdFromEpubPath(book.string());
    QVXEpubUtility::metadataFromPath(book.string());
    if (const auto cover = QVXEpubUtility::coverImagePathFromPath(book.string())) {
        const std::string inside = fs::canonical(book).string() + "/";
        if (cover->rfind(inside, 0) != 0 || !fs::is_regular_file(*cover)) std::abort();
    }
    return 0;
}
