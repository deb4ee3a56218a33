/*
 * Reads facts out of an expanded book: its package document's place, its identifier, title and
 * creator, and its cover picture. The lookups start at META-INF/container.xml, take the package
 * path from it and stream through the package in memory with an XML reader. Paths named in the
 * book go through fileInsideBook, and file contents come through readCapped. Both report to the
 * watches of the calling thread, so a caller who wants to tell a passing failure from a book that
 * lacks something must create a watch before the call.
 */
#include "Bookshelf/QVXEpubUtility.h"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "Foundation/NSData.h"
#include "Foundation/NSString.h"
#include "Utilities/QVLogger.h"

namespace {

constexpr char kContainerNamespace[] = "urn:oasis:names:tc:opendocument:xmlns:container";
constexpr char kRootfileQuery[] = "/a:container/a:rootfiles/a:rootfile[@media-type='application/oebps-package+xml']";
// No network, no DTD, no entity substitution (entities stay references), no noise on stderr.
constexpr int kParseOptions = XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

std::string toString(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

// Takes an xmlChar* libxml2 allocated for us.
std::optional<std::string> adopt(xmlChar* s) {
    if (!s) return std::nullopt;
    std::string out = toString(s);
    xmlFree(s);
    return out;
}

// Judges the text alone, without touching the disk: "a/../b" is refused although it would lead
// back inside, while "a..b" is a plain name and passes. Links are left to fileInsideBook.
bool staysInside(const std::string& relative) {
    if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string::npos) return false;
    for (const auto& part : std::filesystem::path(relative)) {
        if (part == "..") return false;
    }
    return true;
}

std::string lowercaseExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

}  // namespace

// The package document of an expanded book, capped; nullopt when missing, empty or too big.
std::optional<std::string> QVXEpubUtility::packageDocument(const std::string& path) {
    const auto opf = opfPathFromEpubPath(path);
    if (!opf) return std::nullopt;
    auto package = readCapped(*opf);
    if (!package || package->empty()) return std::nullopt;
    return package;
}

namespace {

// A reader over the document in memory, with the safe options. The document must outlive it.
std::unique_ptr<xmlTextReader, void (*)(xmlTextReaderPtr)> packageReader(const std::string& package) {
    return {xmlReaderForMemory(package.data(), static_cast<int>(package.size()), nullptr, "UTF-8", kParseOptions),
            xmlFreeTextReader};
}

// The watches of this thread, innermost first (each names the one it is within).
thread_local QVXEpubUtility::PassingFailureWatch* innermostWatch = nullptr;

}  // namespace

// Watches form a stack through outer_, so they must end in the reverse order of their making and
// on the thread that made them; otherwise innermostWatch could point at one that is gone.
QVXEpubUtility::PassingFailureWatch::PassingFailureWatch() : outer_(innermostWatch) { innermostWatch = this; }

QVXEpubUtility::PassingFailureWatch::~PassingFailureWatch() { innermostWatch = outer_; }

// The listed codes are taken as lasting, such as a missing file or refused access, and 0 is no
// error at all. Other codes, such as EIO or EMFILE, count as passing.
bool QVXEpubUtility::isPassingFailure(int error) {
    return error != 0 && error != ENOENT && error != ENOTDIR && error != ELOOP && error != ENAMETOOLONG && error != EACCES &&
           error != EPERM;
}

void QVXEpubUtility::noteFailure(const std::string& path, int error, const std::string& key) {
    const bool passing = isPassingFailure(error);
    for (PassingFailureWatch* watch = innermostWatch; watch; watch = watch->outer_) {
        // Each watch decides for itself. A lasting error counts too when this watch has already
        // found the same key: a file read once and then failing with ENOENT has changed in
        // between. The first failure is kept and later ones are ignored.
        if (watch->saw_ || !(passing || watch->found_.count(key.empty() ? path : key))) continue;
        watch->saw_ = true;
        watch->first_ = path + ": " + std::strerror(error);
    }
}

void QVXEpubUtility::noteFound(const std::string& key) {
    // Outer watches are told as well, so they can recognise a later loss after the inner watch has
    // ended.
    for (PassingFailureWatch* watch = innermostWatch; watch; watch = watch->outer_) watch->found_.insert(key);
}

std::optional<std::string> QVXEpubUtility::readCapped(const std::string& path, size_t limit) {
    NSError error;
    auto data = NSData::dataWithContentsOfRegularFile(path, limit, &error);
    if (!data) {
        // A file refused for what it is (too large, no regular file) is the book's; a failed open or
        // read is not.
        if (!NSData::isRefusal(error))
            noteFailure(path, static_cast<int>(error.userInfo[NSError::NSUnderlyingErrorKey]["code"].integerValue()));
        return std::nullopt;
    }
    noteFound(path);
    return std::string(data->begin(), data->end());
}

// Gives the real path of a regular file under the root, or nullopt. The text is checked first,
// then root and file are resolved through their links and compared: with /b a link to /vol/b, the
// plain file "x/c.opf" gives "/vol/b/x/c.opf".
std::optional<std::string> QVXEpubUtility::fileInsideBook(const std::string& root, const std::string& relative) {
    if (root.empty() || !staysInside(relative)) return std::nullopt;
    std::error_code ec;
    const std::filesystem::path realRoot = std::filesystem::canonical(root, ec);
    if (ec) {
        noteFailure(root, ec.value());
        return std::nullopt;
    }
    noteFound(root);
    // canonical follows every link on the way, each relative to where the one before it led.
    const std::string key = root + "/" + relative;
    const std::filesystem::path real = std::filesystem::canonical(realRoot / relative, ec);
    if (ec) {
        // The message names the relative path, but the key must be the same one noteFound gets
        // below, or a file that vanishes between two calls would not be matched.
        noteFailure(relative, ec.value(), key);
        return std::nullopt;
    }
    // The closing slash keeps a neighbour out: without it "/vol/book2/x" would pass as lying in
    // "/vol/book".
    const std::string prefix = realRoot.string() + "/";
    if (real.string().rfind(prefix, 0) != 0) return std::nullopt;
    // A folder or a device gives false without an error; that is a property of the book, so it is
    // not noted as a failure.
    if (!std::filesystem::is_regular_file(real, ec)) {
        if (ec) noteFailure(relative, ec.value(), key);
        return std::nullopt;
    }
    noteFound(key);
    return real.string();
}

std::optional<std::string> QVXEpubUtility::opfPathFromEpubPath(const std::string& path) {
    if (path.empty()) return std::nullopt;
    const auto containerPath = fileInsideBook(path, "META-INF/container.xml");
    if (!containerPath) return std::nullopt;
    const auto container = readCapped(*containerPath);
    if (!container || container->empty()) return std::nullopt;
    // The document is declared before the context and the query result, so it is freed after them;
    // both point into it. The recover option lets a damaged container still give a tree.
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(
        xmlReadMemory(container->data(), static_cast<int>(container->size()), nullptr, "UTF-8", kParseOptions),
        xmlFreeDoc);
    if (!doc) return std::nullopt;
    std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContextPtr)> context(xmlXPathNewContext(doc.get()),
                                                                           xmlXPathFreeContext);
    if (!context) return std::nullopt;
    if (const int rc = xmlXPathRegisterNs(context.get(), BAD_CAST "a", BAD_CAST kContainerNamespace); rc != 0) {
        QV_LOG("Error xmlXPathRegisterNs: %d", rc);
    }
    std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObjectPtr)> found(
        xmlXPathEvalExpression(BAD_CAST kRootfileQuery, context.get()), xmlXPathFreeObject);
    if (!found || !found->nodesetval || found->nodesetval->nodeNr < 1) return std::nullopt;
    const auto fullPath = adopt(xmlGetProp(found->nodesetval->nodeTab[0], BAD_CAST "full-path"));
    // full-path is text from the book, so it must pass the text test and lead to an existing
    // regular file. For the book "/b/x.epub" the value "OEBPS/p.opf" gives
    // "/b/x.epub/OEBPS/p.opf".
    if (!fullPath || !staysInside(*fullPath) || !fileInsideBook(path, *fullPath)) return std::nullopt;
    // The path as the caller named the book, not where its links lead: callers join it and show it.
    return NSString::stringByAppendingPathComponent(path, *fullPath);
}

// Makes one pass through the package. The root's UNIQUE_IDENTIFIER_ATTR names the id of the
// identifier element that counts; without it nothing matches. A folia book needs no more than
// that, an epub must also name the expected producer, and any other extension gives nullopt before
// a file is read.
std::optional<std::string> QVXEpubUtility::uniqueIdentifierFromPath(const std::string& path) {
    const std::string ext = lowercaseExtension(path);
    const bool folia = ext == "folia";
    if (!folia && ext != "epub") return std::nullopt;
    const auto package = packageDocument(path);
    if (!package) return std::nullopt;
    auto reader = packageReader(*package);
    if (!reader) return std::nullopt;
    xmlTextReaderPtr r = reader.get();

    int d = -1;
    std::string declared;
    bool inMetadata = false;
    std::optional<std::string> identifier, producer;
    bool producerFound = false;
    // Falls back to the inner markup when there is no string value, then to an empty string, so a
    // matched identifier is set even if it is empty. The reader stays on the element.
    auto textOf = [r]() -> std::string {
        if (auto s = adopt(xmlTextReaderReadString(r))) return *s;
        return adopt(xmlTextReaderReadInnerXml(r)).value_or(std::string());
    };
    while (xmlTextReaderRead(r) == 1) {
        const int depth = xmlTextReaderDepth(r);
        const int type = xmlTextReaderNodeType(r);
        // The first node's depth is the base for the tests below. With d = 0 the root element is
        // at 0, METADATA_ELEMENT at 1 and its entries at 2; deeper nodes are passed over.
        if (d < 0) d = depth;
        if (!inMetadata) {
            if (type != XML_READER_TYPE_ELEMENT) continue;
            if (depth == d) {
                if (auto uid = adopt(xmlTextReaderGetAttribute(r, BAD_CAST UNIQUE_IDENTIFIER_ATTR))) declared = *uid;
            } else if (depth == d + 1) {
                if (toString(xmlTextReaderConstLocalName(r)) != METADATA_ELEMENT) return std::nullopt;
                // An empty element has no end node, so going on would take what follows it for its
                // content.
                if (xmlTextReaderIsEmptyElement(r)) break;
                inMetadata = true;
            }
            continue;
        }
        if (type == XML_READER_TYPE_END_ELEMENT && depth == d + 1) break;
        if (type != XML_READER_TYPE_ELEMENT || depth != d + 2) continue;
        if (toString(xmlTextReaderConstNamespaceUri(r)) != DC_TERMS_NAMESPACE) continue;
        const std::string name = toString(xmlTextReaderConstLocalName(r));
        const auto id = adopt(xmlTextReaderGetAttribute(r, BAD_CAST ID_ATTR));
        if (!identifier && name == IDENTIFIER_ELEMENT && id && !declared.empty() && *id == declared) {
            identifier = textOf();
            if (folia) break;
        } else if (!producerFound && name == CONTRIBUTOR_ELEMENT && id) {
            // The first contributor with an id settles the question; producer stays unset unless
            // that id is BOOK_PRODUCER.
            producerFound = true;
            if (*id == BOOK_PRODUCER) producer = textOf();
        }
        if (identifier && producerFound) break;
    }
    if (folia) return identifier;
    if (identifier && producer && producer->rfind("Folia Author", 0) == 0) return identifier;
    return std::nullopt;
}

// Takes the first title and the first creator in DC_TERMS_NAMESPACE, at any depth. An empty
// element still uses up its turn, and a readable package with neither gives a Metadata that was
// not filled in rather than nullopt.
std::optional<QVXEpubUtility::Metadata> QVXEpubUtility::metadataFromPath(const std::string& path) {
    const auto package = packageDocument(path);
    if (!package) return std::nullopt;
    auto reader = packageReader(*package);
    if (!reader) return std::nullopt;
    xmlTextReaderPtr r = reader.get();
    Metadata found;
    bool title = false, creator = false;
    auto trimmed = [](std::string s) {
        const auto first = s.find_first_not_of(" \t\r\n");
        if (first == std::string::npos) return std::string();
        s.erase(0, first);
        s.erase(s.find_last_not_of(" \t\r\n") + 1);
        return s;
    };
    while (xmlTextReaderRead(r) == 1 && !(title && creator)) {
        if (xmlTextReaderNodeType(r) != XML_READER_TYPE_ELEMENT) continue;
        if (toString(xmlTextReaderConstNamespaceUri(r)) != DC_TERMS_NAMESPACE) continue;
        const std::string name = toString(xmlTextReaderConstLocalName(r));
        if (name == "title" && !title) {
            title = true;
            found.title = trimmed(adopt(xmlTextReaderReadString(r)).value_or(""));
        } else if (name == "creator" && !creator) {
            creator = true;
            found.creator = trimmed(adopt(xmlTextReaderReadString(r)).value_or(""));
        }
    }
    return found;
}

namespace {

// A manifest href's path: %XX escapes decoded, any fragment or query dropped.
std::string hrefPath(const std::string& href) {
    std::string out;
    for (size_t i = 0; i < href.size(); ++i) {
        const char c = href[i];
        // Tested before decoding, so an escaped %23 stays part of the name: "a%23b.png#x" gives
        // "a#b.png". An incomplete escape such as "%2" at the end is copied as it stands.
        if (c == '#' || c == '?') break;
        if (c == '%' && i + 2 < href.size() && std::isxdigit(static_cast<unsigned char>(href[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(href[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(href.substr(i + 1, 2), nullptr, 16)));
            i += 2;
            continue;
        }
        out.push_back(c);
    }
    return out;
}

bool hasProperty(const std::string& properties, const std::string& wanted) {
    size_t i = 0;
    while (i < properties.size()) {
        const size_t start = properties.find_first_not_of(" \t\r\n", i);
        if (start == std::string::npos) break;
        size_t end = properties.find_first_of(" \t\r\n", start);
        if (end == std::string::npos) end = properties.size();
        // Whole words are compared: "svg cover-image" contains cover-image, "cover-image-x" does
        // not.
        if (properties.compare(start, end - start, wanted) == 0) return true;
        i = end;
    }
    return false;
}

}  // namespace

// An item with the property cover-image wins at once; otherwise the meta named cover gives an id,
// which is looked up among the collected items. The package is read here rather than through
// packageDocument because its path is needed again for resolving the href.
std::optional<std::string> QVXEpubUtility::coverImagePathFromPath(const std::string& path) {
    const auto opf = opfPathFromEpubPath(path);
    if (!opf) return std::nullopt;
    const auto package = readCapped(*opf);
    if (!package || package->empty()) return std::nullopt;
    auto reader = packageReader(*package);
    if (!reader) return std::nullopt;
    xmlTextReaderPtr r = reader.get();
    std::string coverId, propertyHref;
    std::vector<std::pair<std::string, std::string>> items;  // id, href
    while (xmlTextReaderRead(r) == 1) {
        if (xmlTextReaderNodeType(r) != XML_READER_TYPE_ELEMENT) continue;
        const std::string name = toString(xmlTextReaderConstLocalName(r));
        if (name == "meta" && coverId.empty()) {
            if (adopt(xmlTextReaderGetAttribute(r, BAD_CAST "name")).value_or("") == "cover")
                coverId = adopt(xmlTextReaderGetAttribute(r, BAD_CAST "content")).value_or("");
        } else if (name == "item") {
            const std::string href = adopt(xmlTextReaderGetAttribute(r, BAD_CAST "href")).value_or("");
            if (href.empty()) continue;
            if (hasProperty(adopt(xmlTextReaderGetAttribute(r, BAD_CAST "properties")).value_or(""), "cover-image")) {
                propertyHref = href;
                break;
            }
            // Items are collected because the cover meta may come after them. The cap bounds the
            // memory used; items beyond it are still tested for the property.
            if (items.size() < 10000) items.emplace_back(adopt(xmlTextReaderGetAttribute(r, BAD_CAST ID_ATTR)).value_or(""), href);
        }
    }
    std::string href = propertyHref;
    if (href.empty() && !coverId.empty()) {
        for (const auto& [id, itemHref] : items)
            if (id == coverId) href = itemHref;
    }
    if (href.empty() || href.find(':') != std::string::npos) return std::nullopt;  // none, or a URL elsewhere
    // The href is relative to the package document, which may sit in a folder of the book.
    std::error_code ec;
    const auto realRoot = std::filesystem::canonical(path, ec);
    if (ec) {
        noteFailure(path, ec.value());
        return std::nullopt;
    }
    noteFound(path);
    const auto packageFolder = std::filesystem::path(*opf).parent_path().lexically_relative(realRoot);
    // Normalising folds ".." away in the text, since fileInsideBook refuses any that is left. With
    // packageFolder "OEBPS", "../images/c%20d.png" becomes "images/c d.png", while "../../c.png"
    // leaves "../c.png" and is refused.
    const std::string relative = (packageFolder / hrefPath(href)).lexically_normal().string();
    return fileInsideBook(path, relative);
}
