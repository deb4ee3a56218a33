/*
 * Turns an XML document, held in memory or read from a stream, into delegate calls on the thread
 * that runs parse(). parse() takes a strong hold on the delegate, creates a libxml2 push context
 * whose private pointer leads back to the parser, and feeds it in chunks; libxml2 answers through
 * the static callbacks, which convert names and attributes for the delegate. The attribute list
 * and name buffer are reused between events. Failures meet in fail(), which keeps the first error
 * and stops libxml2; the delegate is told of it after the context has been freed.
 */
#include "Foundation/NSXMLParser.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Foundation/NSStream.h"

namespace {

// Upper bound on one xmlParseChunk() call, which also keeps the length within the int that call
// takes.
constexpr size_t kChunkSize = 64 * 1024;

// Maps libxml2's null (no prefix, no namespace) to an empty view. The view points into libxml2's
// memory, so it must not outlive the callback.
std::string_view view(const xmlChar* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

std::string trimmedMessage(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

// Linear search by the name as written, prefix included. The pointer leads into the list that the
// next start tag clears.
const std::string* NSXMLAttributes::objectForKey(std::string_view name) const {
    for (const auto& [key, value] : items_) {
        if (key == name) return &value;
    }
    return nullptr;
}

// Every callback first finds the parser: the context's private pointer (also set on the contexts
// libxml2 makes to parse an entity's replacement text). Nothing is reported once the parse stopped.
struct NSXMLParser::Callbacks {
    // Answers null once stopped_ is set, so events libxml2 still delivers while it winds down are
    // dropped.
    static NSXMLParser* parserOf(void* context) {
        auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
        if (!ctxt || !ctxt->_private) return nullptr;
        auto* parser = static_cast<NSXMLParser*>(ctxt->_private);
        return parser->stopped_ ? nullptr : parser;
    }

    static void startDocument(void* context) {
        xmlSAX2StartDocument(context);  // keeps the declarations of internal entities
        NSXMLParser* parser = parserOf(context);
        // Contexts made for an entity's replacement text share the private pointer, so the
        // comparison limits this event to the outer document.
        if (parser && context == parser->context_ && parser->activeDelegate_) {
            parser->activeDelegate_->parserDidStartDocument(*parser);
        }
    }

    static void endDocument(void* context) {
        NSXMLParser* parser = parserOf(context);
        if (parser && context == parser->context_ && !parser->error_ && parser->activeDelegate_) {
            parser->activeDelegate_->parserDidEndDocument(*parser);
        }
    }

    static void startElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                             int namespaceCount, const xmlChar** namespaces, int attributeCount, int /*defaulted*/,
                             const xmlChar** attributes) {
        NSXMLParser* parser = parserOf(context);
        if (!parser) return;
        // Counted before the delegate check, so the limit holds without a delegate too. With
        // kMaxDepth at 256, the 257th nested element fails. The count is not taken back there,
        // because the parse has stopped.
        if (++parser->depth_ > kMaxDepth) {
            parser->fail(NSError::errorWithDescription(NSXMLParserErrorDomain, NSXMLParserInternalError,
                                                       "Excessive depth in document"));
            return;
        }
        if (!parser->activeDelegate_) return;
        auto& items = parser->attributes_.items_;
        items.clear();
        // With namespace processing off, declarations are passed on as attributes. libxml2 gives
        // them as prefix and URI pairs: xmlns:a="u" becomes the item "xmlns:a" with value "u", and
        // a null prefix is the default namespace, "xmlns".
        if (!parser->processNamespaces_) {
            for (int i = 0; i < namespaceCount; ++i) {
                const xmlChar* declaredPrefix = namespaces[2 * i];
                std::string name = declaredPrefix ? "xmlns:" + std::string(view(declaredPrefix)) : "xmlns";
                items.emplace_back(std::move(name), std::string(view(namespaces[2 * i + 1])));
            }
        }
        for (int i = 0; i < attributeCount; ++i) {
            // SAX2 passes five pointers per attribute: local name, prefix, namespace URI, start of
            // value and end of value. The third attribute (i = 2) therefore starts at index 10.
            // The value has no terminating zero, so its length must come from the two last
            // pointers.
            const xmlChar** attribute = attributes + 5 * i;
            std::string name;
            if (attribute[1]) {
                name.append(view(attribute[1])).append(":");
            }
            name.append(view(attribute[0]));
            const auto* begin = reinterpret_cast<const char*>(attribute[3]);
            const auto* end = reinterpret_cast<const char*>(attribute[4]);
            std::string value(begin, size_t(end - begin));
            if (value.find('&') != std::string::npos) {
                // References libxml2 leaves in place when it does not substitute entities: resolved
                // here as libxml2's own tree builder does, within its limits.
                auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
                // The decoded string is a new allocation that belongs to this code, hence
                // xmlFree(). On null the undecoded text stays as the value.
                if (xmlChar* decoded = xmlStringDecodeEntities(ctxt, reinterpret_cast<const xmlChar*>(value.c_str()),
                                                               XML_SUBSTITUTE_REF, 0, 0, 0)) {
                    value = reinterpret_cast<const char*>(decoded);
                    xmlFree(decoded);
                }
            }
            items.emplace_back(std::move(name), std::move(value));
        }
        const std::string_view local = view(localName);
        // Points into nameBuffer_, which the next qualifiedName() call overwrites.
        const std::string_view qualified = parser->qualifiedName(prefix, local);
        if (parser->processNamespaces_) {
            parser->activeDelegate_->parser_didStartElement_namespaceURI_qualifiedName_attributes(
                *parser, local, view(uri), qualified, parser->attributes_);
        } else {
            parser->activeDelegate_->parser_didStartElement_namespaceURI_qualifiedName_attributes(
                *parser, qualified, {}, {}, parser->attributes_);
        }
    }

    static void endElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri) {
        NSXMLParser* parser = parserOf(context);
        if (!parser) return;
        // Balances the increment in startElement(), and like it comes before the delegate check so
        // that the depth stays right without a delegate.
        --parser->depth_;
        if (!parser->activeDelegate_) return;
        const std::string_view local = view(localName);
        const std::string_view qualified = parser->qualifiedName(prefix, local);
        if (parser->processNamespaces_) {
            parser->activeDelegate_->parser_didEndElement_namespaceURI_qualifiedName(*parser, local, view(uri), qualified);
        } else {
            parser->activeDelegate_->parser_didEndElement_namespaceURI_qualifiedName(*parser, qualified, {}, {});
        }
    }

    static void characters(void* context, const xmlChar* text, int length) {
        NSXMLParser* parser = parserOf(context);
        if (parser && parser->activeDelegate_ && length > 0) {
            parser->activeDelegate_->parser_foundCharacters(
                *parser, std::string_view(reinterpret_cast<const char*>(text), size_t(length)));
        }
    }

    // Unlike characters(), this passes an empty section on, as an empty view; a negative length is
    // treated as zero.
    static void cdataBlock(void* context, const xmlChar* text, int length) {
        NSXMLParser* parser = parserOf(context);
        if (parser && parser->activeDelegate_) {
            parser->activeDelegate_->parser_foundCDATA(
                *parser, std::string_view(reinterpret_cast<const char*>(text), size_t(std::max(length, 0))));
        }
    }

    // External entities and DTDs are never fetched, whatever they name.
    static xmlParserInputPtr resolveEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }

    static void structuredError(void* context, xmlErrorPtr error) {
        if (!error || error->level != XML_ERR_FATAL) return;  // warnings and recoverable errors go on
        NSXMLParser* parser = parserOf(context);
        if (!parser) return;
        parser->fail(NSError::errorWithDescription(NSXMLParserErrorDomain, error->code, trimmedMessage(error->message)));
    }
};

NSXMLParser::NSXMLParser(Value::Data data) : data_(std::move(data)) {}

// A null stream leaves parse() with the empty data_, so it ends with the empty-document error.
NSXMLParser::NSXMLParser(std::shared_ptr<NSInputStream> stream) : stream_(std::move(stream)) {}

NSXMLParser::~NSXMLParser() = default;

// Builds the name in a buffer reused by all elements: prefix "svg" and local "path" give
// "svg:path". The local argument must not itself be a view of nameBuffer_, which is cleared first.
std::string_view NSXMLParser::qualifiedName(const unsigned char* prefix, std::string_view local) {
    nameBuffer_.clear();
    if (prefix) nameBuffer_.append(reinterpret_cast<const char*>(prefix)).append(":");
    nameBuffer_.append(local);
    return nameBuffer_;
}

// The first error wins, so errors that follow from it cannot replace the cause. stopped_ is set
// before libxml2 is told to stop, which silences callbacks and ends the loops in feed() and
// parse().
void NSXMLParser::fail(NSError error) {
    if (error_) return;
    error_ = std::move(error);
    stopped_ = true;
    if (context_) xmlStopParser(static_cast<xmlParserCtxtPtr>(context_));
}

void NSXMLParser::abortParsing() {
    // context_ is set only while parse() is feeding, so a call before, after, or from the error
    // callback does nothing.
    if (!context_ || stopped_) return;
    fail(NSError::errorWithDescription(NSXMLParserErrorDomain, NSXMLParserDelegateAbortedParseError,
                                       "The delegate aborted the parse."));
}

long NSXMLParser::lineNumber() const {
    // Answers 0 when no context exists, which includes the parser_parseErrorOccurred call.
    return context_ ? long(xmlSAX2GetLineNumber(context_)) : 0;
}

long NSXMLParser::columnNumber() const {
    return context_ ? long(xmlSAX2GetColumnNumber(context_)) : 0;
}

void NSXMLParser::feed(const uint8_t* bytes, size_t length, bool last) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(context_);
    while (!stopped_) {
        const size_t piece = std::min(length, kChunkSize);
        // Only the piece that uses up the input ends the document. 150000 bytes go as 65536, 65536
        // and 18928, the last with the end flag; 131072 go as two full pieces, the second ending
        // the document, with no empty chunk after it.
        const bool end = last && piece == length;
        xmlParseChunk(ctxt, reinterpret_cast<const char*>(bytes), int(piece), end ? 1 : 0);
        bytes += piece;
        length -= piece;
        if (length == 0) break;
    }
}

bool NSXMLParser::parse() {
    // A second call returns false without any delegate call, even if the first one succeeded.
    if (started_) return false;
    started_ = true;
    static std::once_flag initialized;
    std::call_once(initialized, [] { xmlInitParser(); });

    // Locked once for the whole run: a delegate set meanwhile is not used. Without a delegate the
    // document is still parsed for the result.
    activeDelegate_ = delegate_.lock();
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    // libxml2 uses the namespace-aware element handlers and the structured error handler only when
    // this magic value is set. Handlers left null by the memset, such as those for comments and
    // processing instructions, produce no event.
    sax.initialized = XML_SAX2_MAGIC;
    sax.startDocument = &Callbacks::startDocument;
    sax.endDocument = &Callbacks::endDocument;
    sax.startElementNs = &Callbacks::startElement;
    sax.endElementNs = &Callbacks::endElement;
    sax.characters = &Callbacks::characters;
    sax.ignorableWhitespace = &Callbacks::characters;
    sax.cdataBlock = &Callbacks::cdataBlock;
    sax.serror = &Callbacks::structuredError;
    sax.resolveEntity = &Callbacks::resolveEntity;
    // Internal entities are declared and looked up by libxml2's own handlers; there is no handler for
    // an external subset, so none is read.
    sax.internalSubset = &xmlSAX2InternalSubset;
    sax.entityDecl = &xmlSAX2EntityDecl;
    sax.getEntity = &xmlSAX2GetEntity;
    sax.getParameterEntity = &xmlSAX2GetParameterEntity;

    // With null user data libxml2 passes the context itself to the handlers. parserOf() depends on
    // that, and so do libxml2's own xmlSAX2 handlers.
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
    if (!ctxt) {
        fail(NSError::errorWithDescription(NSXMLParserErrorDomain, NSXMLParserInternalError, "Out of memory."));
    } else {
        // No entity substitution (libxml2 then loads no external entity) and no network.
        xmlCtxtUseOptions(ctxt, XML_PARSE_NONET);
        // Both pointers must be set before the first feed: callbacks find the parser through one,
        // and fail() and the outer-document checks use the other.
        ctxt->_private = this;
        context_ = ctxt;
        size_t total = 0;
        if (stream_) {
            if (stream_->streamStatus() == NSStreamStatusNotOpen) stream_->open();
            // libxml2 is given the stream's bytes in the chunks the whole document would be given in
            // (kChunkSize each, the last one ending the document): where chunks end changes what it
            // reads (it tells the encoding from the first four bytes of the first chunk, misreads a
            // character of a two- or four-byte encoding split between chunks, and checks a broken end
            // only in the chunk that ends the document). A chunk goes once more bytes have come
            // after it, so events still follow the stream a chunk at a time.
            std::vector<uint8_t> buffer(16 * 1024), pending;
            while (!stopped_) {
                const long count = stream_->read_maxLength(buffer.data(), buffer.size());
                // Tested before the count is added to total as an unsigned number. Events already
                // delivered from earlier chunks stand.
                if (count < 0) {
                    fail(NSError::errorWithDescription(NSXMLParserErrorDomain, NSXMLParserInternalError,
                                                       "The stream could not be read."));
                    break;
                }
                total += size_t(count);
                if (count == 0) {
                    if (total > 0) feed(pending.data(), pending.size(), true);
                    break;
                }
                pending.insert(pending.end(), buffer.begin(), buffer.begin() + count);
                // Strictly greater, because exactly 65536 bytes may be the whole rest and must
                // then go with the end flag. With full 16384-byte reads, four are held; the fifth
                // makes 81920, of which 65536 are fed and 16384 stay. One feed per read is enough,
                // since a read adds less than a chunk.
                if (pending.size() > kChunkSize) {
                    feed(pending.data(), kChunkSize, false);
                    pending.erase(pending.begin(), pending.begin() + kChunkSize);
                }
            }
        } else {
            total = data_.size();
            if (total > 0) feed(data_.data(), data_.size(), true);
        }
        // Nothing was fed in this case, so libxml2 has reported nothing. A stream that failed on
        // its first read keeps its own error.
        if (total == 0 && !error_) {
            fail(NSError::errorWithDescription(NSXMLParserErrorDomain, NSXMLParserEmptyDocumentError, "Document is empty"));
        }
        if (!error_ && !ctxt->wellFormed) {
            // A fatal error libxml2 reported without its structured handler (it always uses it).
            fail(NSError::errorWithDescription(NSXMLParserErrorDomain, ctxt->errNo ? int64_t(ctxt->errNo) : int64_t(NSXMLParserInternalError),
                                               "The document is not well formed."));
        }
        // Cleared before the context is freed, so that lineNumber() or abortParsing() called from
        // the error callback below cannot reach freed memory. The document made by
        // xmlSAX2StartDocument() is freed separately, as xmlFreeParserCtxt() does not free it.
        context_ = nullptr;
        if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
        xmlFreeParserCtxt(ctxt);
    }
    if (error_ && activeDelegate_) activeDelegate_->parser_parseErrorOccurred(*this, *error_);
    // Drops the strong reference, after which this parser holds the delegate weakly again.
    activeDelegate_.reset();
    return !error_;
}
