/*
 * Writes a fixed shelf of eight EPUBs and four PDFs from two tables, stopping at the first that
 * fails. An EPUB is laid out as files in a temporary folder and then zipped into place, while a
 * PDF is put together as one string, because its cross-reference table needs the byte offset of
 * each object. Both go through writeFile, which supplies the reason for a failed write.
 */
#include "Library/SampleBooks.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include <unistd.h>

#include "Foundation/NSData.h"
#include "Foundation/NSURL.h"
#include "Storage/QVCompressedArchive.h"
#include "System/TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

struct Sample {
    const char* file;
    const char* title;
    const char* author;
};

// The place in this table becomes part of the book's identifier, and the first place also gets the
// contributor line, so reordering the rows gives the books other identifiers.
constexpr Sample kEpubs[] = {
    {"lantern-keeper.epub", "The Lantern Keeper", "Ada Whitlow"},
    {"salt-and-cedar.epub", "Salt and Cedar", "Tomas Reyes"},
    {"field-guide-to-clouds.epub", "A Field Guide to Clouds", "M. Okafor"},
    {"northbound.epub", "Northbound", "Lena Brandt"},
    {"quiet-orchard.epub", "The Quiet Orchard", "Ines Caldwell"},
    {"letters-from-the-coast.epub", "Letters from the Coast", "R. J. Hollis"},
    {"iron-bridges.epub", "Iron Bridges", "Kofi Mensah"},
    {"winter-almanac.epub", "Winter Almanac", "Selma Hart"},
};
// Titles and authors go into PDF literal strings as they stand, so a new row needs balanced
// parentheses and no backslash.
constexpr Sample kPdfs[] = {
    {"small-hours.pdf", "Small Hours", "June Ashby"},
    {"atlas-of-lost-rivers.pdf", "Atlas of Lost Rivers", "Dev Raman"},
    {"the-paper-garden.pdf", "The Paper Garden", "Olive Marsh"},
    {"harbour-lights.pdf", "Harbour Lights", "Nils Aune"},
};

// Enough for text between tags, where quotes may stand as they are, but not for attribute values.
// Reading the input one character at a time keeps the ampersand of an entity just written from
// being escaped again.
std::string xmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else out.push_back(c);
    }
    return out;
}

// Writes the whole file, or says why it could not (a full disk): a sample book cut short would be
// taken for a damaged one.
bool writeFile(const fs::path& p, const std::string& text, std::string* error) {
    // The result is not looked at: without its folder the write below fails and gives the reason.
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    NSError failure;
    if (NSData::writeToFile_atomically(std::string_view(text), p.string(), false, &failure)) return true;
    if (error) *error = "cannot write " + p.string() + ": " + failure.localizedDescription();
    return false;
}

bool writeEpub(const fs::path& folder, const Sample& s, int index, std::string* error) {
    const TemporaryFolder staging("library-browser-sample");
    const fs::path stage = staging.path();
    if (!writeFile(stage / "mimetype", "application/epub+zip", error)) return false;
    // A reader starts here and follows the path to content.opf, whose manifest leads on to
    // chapter1.xhtml, so these names must match the files written below.
    if (!writeFile(stage / "META-INF" / "container.xml",
              R"(<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles>
</container>
)",
                   error))
        return false;
    // The first book says it was made by our authoring tool, so its declared identifier counts.
    const std::string producer = index == 0 ? R"(<dc:contributor id="bkp">Folia Author 2.1</dc:contributor>)" : "";
    // The package's unique-identifier names the element with id "bookid", and the index keeps the
    // value different for each book: index 3 ends in "sample-3".
    if (!writeFile(stage / "OEBPS" / "content.opf",
              R"(<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" unique-identifier="bookid" version="2.0">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
    <dc:identifier id="bookid">urn:uuid:library-browser-sample-)" +
                  std::to_string(index) + R"(</dc:identifier>
    <dc:title>)" + xmlEscape(s.title) + R"(</dc:title>
    <dc:creator>)" + xmlEscape(s.author) + R"(</dc:creator>
    <dc:language>en</dc:language>
    )" + producer + R"(
  </metadata>
  <manifest><item id="c1" href="chapter1.xhtml" media-type="application/xhtml+xml"/></manifest>
  <spine><itemref idref="c1"/></spine>
</package>
)",
                   error))
        return false;
    if (!writeFile(stage / "OEBPS" / "chapter1.xhtml",
              R"(<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>)" + xmlEscape(s.title) + R"(</title></head>
<body><h1>)" + xmlEscape(s.title) + R"(</h1><p>A made-up book for trying the library.</p></body></html>
)",
                   error))
        return false;
    const fs::path target = folder / s.file;
    // Clears away the book of an earlier run so the archive starts from nothing; a file that is
    // not there is no error.
    fs::remove(target);
    const bool ok = QVCompressedArchive::createZipArchiveExcludingParentFromSource_toDestination(
        NSURL::fileURLWithPath(stage.string()), NSURL::fileURLWithPath(target.string()));
    if (!ok && error) *error = "cannot write " + target.string() + ": " + QVCompressedArchive::lastFailureReason();
    return ok;
}

// A one-page PDF with an information dictionary; the cross-reference offsets are counted as written.
bool writePdf(const fs::path& folder, const Sample& s, std::string* error) {
    // The object at index i is numbered i + 1, and references such as "4 0 R" rely on that order,
    // as do the trailer's 1 for the catalog and 6 for the information dictionary. The empty fourth
    // slot is filled once the page's text is known.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
        std::string("<< /Title (") + s.title + ") /Author (" + s.author + ") /Producer (library-browser) >>",
    };
    const std::string text = std::string("BT /F1 18 Tf 30 340 Td (") + s.title + ") Tj ET";
    // The length counts the text alone, without the line breaks around it: 24 bytes before the
    // title and 7 after, so "Small Hours" gives 42.
    objects[3] = "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it points at the object's number. The header is
        // 9 bytes, so object 1 lies at 9, and its 49 bytes put object 2 at 58.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // One more than the objects, for entry 0, the head of the free list: six objects give "0 7".
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[32];
        // An entry must be exactly 20 bytes, as readers find one by multiplying; the space before
        // the line break is part of that. Offset 9 is written as 0000000009.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R /Info 6 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return writeFile(folder / s.file, pdf, error);
}

}  // namespace

namespace SampleBooks {

int write(const std::string& folder, std::string* error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // This test decides, not the error of create_directories, so a folder that already exists is
    // accepted.
    if (!fs::is_directory(folder, ec)) {
        if (error) *error = "cannot make the folder " + folder;
        return -1;
    }
    int written = 0;
    for (size_t i = 0; i < std::size(kEpubs); ++i) {
        // On a failure the books already written stay in the folder, and the caller gets -1
        // instead of a count.
        if (!writeEpub(folder, kEpubs[i], static_cast<int>(i), error)) return -1;
        ++written;
    }
    for (const auto& s : kPdfs) {
        if (!writePdf(folder, s, error)) return -1;
        ++written;
    }
    return written;
}

}  // namespace SampleBooks
