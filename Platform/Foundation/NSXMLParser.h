#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

class NSInputStream;
class NSXMLParser;

inline constexpr const char* NSXMLParserErrorDomain = "NSXMLParserErrorDomain";

// Error codes: libxml2's own codes for what it finds (they are the platform's codes too), and a few
// of the parser's.
enum NSXMLParserError : int64_t {
    NSXMLParserInternalError = 1,
    NSXMLParserEmptyDocumentError = 4,
    NSXMLParserPrematureDocumentEndError = 5,
    NSXMLParserInvalidCharacterError = 9,
    NSXMLParserUndeclaredEntityError = 26,
    NSXMLParserEntityBoundaryError = 89,
    NSXMLParserDelegateAbortedParseError = 512,
};

// An element's attributes in document order (qualified names; values with references resolved).
class NSXMLAttributes {
public:
    // The value of the attribute of that name, or nullptr.
    const std::string* objectForKey(std::string_view name) const;
    size_t count() const { return items_.size(); }
    const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }

private:
    friend class NSXMLParser;
    std::vector<std::pair<std::string, std::string>> items_;
};

// What a parser tells its delegate, in document order, on the thread that runs parse(). Texts are
// valid only during the call. Every member has a default that does nothing.
//
// Names: with namespace processing on, elementName is the local name, namespaceURI the element's
// namespace ("" when it has none) and qualifiedName the name as written ("prefix:local"); off, the
// name as written is elementName and the two others are "".
class NSXMLParserDelegate {
public:
    virtual ~NSXMLParserDelegate() = default;
    virtual void parserDidStartDocument(NSXMLParser&) {}
    virtual void parserDidEndDocument(NSXMLParser&) {}
    virtual void parser_didStartElement_namespaceURI_qualifiedName_attributes(NSXMLParser&, std::string_view /*elementName*/,
                                                                              std::string_view /*namespaceURI*/,
                                                                              std::string_view /*qualifiedName*/,
                                                                              const NSXMLAttributes&) {}
    virtual void parser_didEndElement_namespaceURI_qualifiedName(NSXMLParser&, std::string_view /*elementName*/,
                                                                 std::string_view /*namespaceURI*/,
                                                                 std::string_view /*qualifiedName*/) {}
    // Text, possibly in several pieces for one run of text.
    virtual void parser_foundCharacters(NSXMLParser&, std::string_view) {}
    // The bytes of a CDATA section (UTF-8).
    virtual void parser_foundCDATA(NSXMLParser&, std::string_view) {}
    // Once, for the first fatal error; the parse then stops.
    virtual void parser_parseErrorOccurred(NSXMLParser&, const NSError&) {}
};

// The event-driven XML parser, on libxml2's SAX2 push parser: the document is fed in pieces as it is
// read (from memory or from a stream, which may block), so a document never has to be held whole.
//
// Safe by construction: external entities, external DTDs and the network are never loaded (an
// external entity reference is reported to no one; setShouldResolveExternalEntities is accepted and
// has no effect), internal entities are expanded within libxml2's own limits on expansion, and
// elements nest at most kMaxDepth deep (deeper is a fatal error). Text declared in another encoding
// (<?xml encoding="ISO-8859-1"?>) arrives as UTF-8; undeclared bytes that are not UTF-8 are a
// fatal error.
class NSXMLParser : public NSObject {
public:
    static constexpr int kMaxDepth = 256;

    explicit NSXMLParser(Value::Data data);
    explicit NSXMLParser(std::shared_ptr<NSInputStream> stream);
    ~NSXMLParser() override;

    static std::shared_ptr<NSXMLParser> initWithData(Value::Data data) { return std::make_shared<NSXMLParser>(std::move(data)); }
    static std::shared_ptr<NSXMLParser> initWithStream(std::shared_ptr<NSInputStream> stream) {
        return std::make_shared<NSXMLParser>(std::move(stream));
    }

    // Held weakly; parse() keeps it alive while it runs.
    void setDelegate(const std::shared_ptr<NSXMLParserDelegate>& delegate) { delegate_ = delegate; }
    std::shared_ptr<NSXMLParserDelegate> delegate() const { return delegate_.lock(); }

    bool shouldProcessNamespaces() const { return processNamespaces_; }
    void setShouldProcessNamespaces(bool process) { processNamespaces_ = process; }
    bool shouldResolveExternalEntities() const { return false; }
    void setShouldResolveExternalEntities(bool) {}

    // Parses the whole input on the calling thread (a stream is opened when needed and read to its
    // end). True when the document was well formed and the delegate did not abort. Once per parser.
    bool parse();
    // From a delegate call: stops the parse, which then fails with NSXMLParserDelegateAbortedParseError.
    void abortParsing();

    std::optional<NSError> parserError() const { return error_; }
    // Where the parser is (1-based), during a delegate call.
    long lineNumber() const;
    long columnNumber() const;

    // Parser callbacks (libxml2's SAX2 handler); not for other callers.
    struct Callbacks;

private:
    void feed(const uint8_t* bytes, size_t length, bool last);
    void fail(NSError error);
    // "prefix:local", or local without a prefix; valid until the next call.
    std::string_view qualifiedName(const unsigned char* prefix, std::string_view local);

    Value::Data data_;
    std::shared_ptr<NSInputStream> stream_;
    std::weak_ptr<NSXMLParserDelegate> delegate_;
    std::shared_ptr<NSXMLParserDelegate> activeDelegate_;
    bool processNamespaces_ = false;
    bool started_ = false;
    bool stopped_ = false;
    int depth_ = 0;
    void* context_ = nullptr;  // xmlParserCtxtPtr while parsing
    std::optional<NSError> error_;
    std::string nameBuffer_;
    NSXMLAttributes attributes_;
};
