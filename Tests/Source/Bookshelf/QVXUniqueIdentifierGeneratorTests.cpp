/*
 * Checks how a book gets its identifier: from the package document of an expanded EPUB when the
 * book counts as our own, otherwise from an MD5 digest of the package, and for a PDF from an MD5
 * of its bytes. The fixture writes small books to a temporary directory, each with a container
 * that points at a package. The utility finds and reads the package and answers nothing when it
 * cannot, and the generator builds on it by falling back to the digest. The remaining tests feed
 * it links, escaping paths, entities and oversized or broken documents.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Bookshelf/QVXEpubUtility.h"
#include "Bookshelf/QVXUniqueIdentifierGenerator.h"
#include "Support/TemporaryDirectory.h"
#include "Utilities/QVXStreamingHash.h"

namespace {

// The %PATH% mark is replaced by book() with the package path a test asks for.
const char kContainer[] = R"(<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles>
    <rootfile full-path="%PATH%" media-type="application/oebps-package+xml"/>
  </rootfiles>
</container>)";

// The unique-identifier attribute says that the dc:identifier with id "bookid" is the one that
// counts. Passing another name as `first` puts the same content in an element that is not
// metadata.
std::string package(const std::string& metadata, const std::string& first = "metadata") {
    return R"(<?xml version="1.0"?>
<package xmlns="http://www.idpf.org/2007/opf" unique-identifier="bookid" version="2.0">
  <)" + first + R"( xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:opf="http://www.idpf.org/2007/opf">)" +
           metadata + "</" + first + "><manifest/></package>";
}

class QVXUniqueIdentifierGeneratorTest : public TemporaryDirectoryTest {
protected:
    static void write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // An expanded book: its container pointing at `opfPath`, and that package.
    std::string book(const std::string& name, const std::string& opf, const std::string& opfPath = "OEBPS/content.opf") {
        const std::string dir = pathFor(name);
        std::string container = kContainer;
        // 6 is the length of the %PATH% mark.
        container.replace(container.find("%PATH%"), 6, opfPath);
        write(dir + "/META-INF/container.xml", container);
        if (!opf.empty()) write(dir + "/" + opfPath, opf);
        return dir;
    }
    static std::string md5(const std::string& path) {
        return QVXStreamingHashStringWithFilePathSync(std::filesystem::absolute(path).string(), QVXStreamingHashTypeMD5)
            .value_or("");
    }
};

// A .folia book is believed whatever its contributors say. An .epub is believed only when its
// contributor with id "bkp" names our own tool, and the extension is matched without regard to
// case. In the other cases the identifier is the MD5 of the package file.
TEST_F(QVXUniqueIdentifierGeneratorTest, DeclaredIdentifiersCountOnlyForOurOwnBooks) {
    // The first identifier has a different id, so taking whichever comes first would give
    // "urn:skip" and fail.
    const std::string ours = R"(<dc:identifier id="other">urn:skip</dc:identifier>
        <dc:identifier id="bookid">urn:uuid:1234</dc:identifier>
        <dc:contributor id="bkp">Folia Author 2.1</dc:contributor>)";
    const std::string theirs = R"(<dc:identifier id="bookid">urn:uuid:5678</dc:identifier>
        <dc:contributor id="ed">Someone</dc:contributor>)";
    const std::string producerElsewhere = R"(<dc:identifier id="bookid">urn:uuid:9</dc:identifier>
        <dc:contributor id="bkp">Another Tool 1.0</dc:contributor>)";
    const struct {
        const char* name;
        std::string metadata;
        std::string first;
        bool declared;  // answers the declared id, else the package's MD5
    } cases[] = {
        {"ours.epub", ours, "metadata", true},
        {"OURS.EPUB", ours, "metadata", true},
        {"theirs.epub", theirs, "metadata", false},
        {"tool.epub", producerElsewhere, "metadata", false},
        {"authored.folia", theirs, "metadata", true},
        {"misplaced.epub", ours, "manifest2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = book(c.name, package(c.metadata, c.first));
        const auto id = QVXUniqueIdentifierGenerator::uniqueIdFromEpubPath(dir);
        ASSERT_TRUE(id);
        if (c.declared) {
            EXPECT_EQ(*id, c.name == std::string("authored.folia") ? "urn:uuid:5678" : "urn:uuid:1234");
        }
        else EXPECT_EQ(*id, md5(dir + "/OEBPS/content.opf"));
    }
    // The utility is asked directly here because it answers nullopt, where the generator would
    // hide the refusal behind the digest.
    EXPECT_EQ(QVXEpubUtility::uniqueIdentifierFromPath(book("plain.zip", package(ours))), std::nullopt)
        << "only .epub and .folia books declare identifiers";
    EXPECT_EQ(QVXEpubUtility::uniqueIdentifierFromPath(book("first.epub", package(ours, "spine"))), std::nullopt);
}

// The package's path is the book's path as given joined with the full-path, even where a link on the
// way leads elsewhere inside the book.
TEST_F(QVXUniqueIdentifierGeneratorTest, ThePackagePathJoinsTheGivenPathWithTheFullPath) {
    const std::string dir = book("linked.epub", package(""), "Text/content.opf");
    // The real folder becomes OEBPS and Text a link to it, while the container still names Text.
    // The expected paths keep Text, so a path with its links resolved would fail.
    std::filesystem::rename(dir + "/Text", dir + "/OEBPS");
    std::filesystem::create_directory_symlink("OEBPS", dir + "/Text");
    std::filesystem::create_directory_symlink(dir, pathFor("alias.epub"));
    EXPECT_EQ(QVXEpubUtility::opfPathFromEpubPath(dir), dir + "/Text/content.opf");
    EXPECT_EQ(QVXEpubUtility::opfPathFromEpubPath(pathFor("alias.epub")), pathFor("alias.epub") + "/Text/content.opf");
    // A trailing slash on the book's path must not show up as a double slash in the result.
    EXPECT_EQ(QVXEpubUtility::opfPathFromEpubPath(dir + "/"), dir + "/Text/content.opf");
    // A link that leads out of the book is still refused.
    std::filesystem::remove(dir + "/Text");
    // Text now leads to the directory that contains the book. A real package is placed there, so
    // the refusal comes from leaving the book and not from a missing file.
    std::filesystem::create_directory_symlink(pathFor(""), dir + "/Text");
    write(pathFor("content.opf"), package(""));
    EXPECT_EQ(QVXEpubUtility::opfPathFromEpubPath(dir), std::nullopt);
}

TEST_F(QVXUniqueIdentifierGeneratorTest, PdfsByTheirBytesAndEmptyPathsByNothing) {
    write(pathFor("a.pdf"), "%PDF-1.4\n%%EOF\n");
    EXPECT_EQ(QVXUniqueIdentifierGenerator::uniqueIdFromPdfPath(pathFor("a.pdf")), "F62B27E45A1DFB140C91A291AB586D3E");
    EXPECT_EQ(QVXUniqueIdentifierGenerator::uniqueIdFromPdfPath(pathFor("missing.pdf")), std::nullopt);
    // The same digest from an open file, wherever its offset stands, within a limit on its length.
    const int fd = ::open(pathFor("a.pdf").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The descriptor is moved to offset 5, so a digest that started at the current position would
    // miss the first five bytes and differ.
    ASSERT_EQ(::lseek(fd, 5, SEEK_SET), 5);
    // The file has 15 bytes, 9 in the first line and 6 in the second, newlines included. A limit
    // equal to the length is accepted, and 14 is refused rather than hashing a shortened file.
    EXPECT_EQ(QVXUniqueIdentifierGenerator::md5FromFileDescriptor(fd, 15), "F62B27E45A1DFB140C91A291AB586D3E");
    EXPECT_EQ(QVXUniqueIdentifierGenerator::md5FromFileDescriptor(fd, 14), std::nullopt);
    ::close(fd);
    EXPECT_EQ(QVXUniqueIdentifierGenerator::md5FromFileDescriptor(-1, 15), std::nullopt);
    EXPECT_EQ(QVXUniqueIdentifierGenerator::md5FromPath(""), std::nullopt);
    EXPECT_EQ(QVXUniqueIdentifierGenerator::uniqueIdFromEpubPath(""), std::nullopt);
    EXPECT_EQ(QVXEpubUtility::opfPathFromEpubPath(""), std::nullopt);
    EXPECT_EQ(QVXEpubUtility::uniqueIdentifierFromPath(""), std::nullopt);
}

TEST_F(QVXUniqueIdentifierGeneratorTest, HostileContainersAndPackagesAnswerNothing) {
    // A package path leaving the book, whatever the file outside holds.
    write(pathFor("secret.opf"), package(R"(<dc:identifier id="bookid">x</dc:identifier>)"));
    // The paths climb out directly, are absolute, climb out after entering a folder, or are empty.
    // The first and third lead to a readable package, so a simple existence check would accept
    // them.
    for (const char* escape : {"../secret.opf", "/etc/hostname", "OEBPS/../../secret.opf", ""}) {
        SCOPED_TRACE(escape);
        const std::string dir = book("escape.epub", "", escape);
        EXPECT_EQ(QVXEpubUtility::opfPathFromEpubPath(dir), std::nullopt);
        EXPECT_EQ(QVXUniqueIdentifierGenerator::uniqueIdFromEpubPath(dir), std::nullopt);
        // The same book name is used for each path, so the folder is cleared before the next
        // round.
        std::filesystem::remove_all(dir);
    }
    // Entities are neither loaded nor substituted: the identifier keeps no file's contents.
    write(pathFor("leak.txt"), "LEAKED");
    // substr(21) cuts the 21 characters of the XML declaration from package(), because the text
    // already starts with one and the DOCTYPE has to stand between it and the root element.
    const std::string entity = "<?xml version=\"1.0\"?><!DOCTYPE package [<!ENTITY e SYSTEM \"file://" + pathFor("leak.txt") +
                               "\">]>" + package(R"(<dc:identifier id="bookid">&e;</dc:identifier>)").substr(21);
    // A .folia book is used so that the declared identifier is read without needing a producer
    // entry. The result may be absent or empty; it must only not contain the file's text.
    const auto id = QVXEpubUtility::uniqueIdentifierFromPath(book("entity.folia", entity));
    EXPECT_EQ(id.value_or("").find("LEAKED"), std::string::npos);
    // Broken XML, a missing package, a package over the size cap.
    EXPECT_EQ(QVXEpubUtility::uniqueIdentifierFromPath(book("broken.folia", "<package><metadata><dc:ident")), std::nullopt);
    EXPECT_EQ(QVXEpubUtility::uniqueIdentifierFromPath(book("nopackage.folia", "")), std::nullopt);
    // The package is in its usual place but no container names it, and it must not be found by
    // guessing.
    write(pathFor("nocontainer.epub/OEBPS/content.opf"), package(""));
    EXPECT_EQ(QVXEpubUtility::opfPathFromEpubPath(pathFor("nocontainer.epub")), std::nullopt);
    // The padding alone is as long as the cap, so the markup around it takes the document over.
    // Everything else about the book is valid, which leaves the size as the reason for the
    // refusal.
    const std::string big = package(R"(<dc:identifier id="bookid">big</dc:identifier>)" +
                                    std::string(QVXEpubUtility::kMaxDocumentBytes, ' '));
    EXPECT_EQ(QVXEpubUtility::uniqueIdentifierFromPath(book("big.folia", big)), std::nullopt);
}

}  // namespace
