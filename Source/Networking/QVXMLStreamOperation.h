#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include <libxml/tree.h>

#include "Foundation/NSError.h"
#include "Foundation/NSOperation.h"
#include "Foundation/NSXMLParser.h"

class NSInputStream;
class NSOutputStream;
class NSURL;

inline constexpr const char* QVXMLStreamOperationErrorDomain = "QVXMLStreamOperationErrorDomain";
// The server answered with a status outside 200-299 (the status is in the user info, "statusCode").
inline constexpr int64_t QVXMLStreamOperationHTTPStatusError = 1;

// Downloads an XML document and parses it while it arrives: a thread of the operation's own loads the
// URL and writes the bytes into a bound stream pair of 4096 bytes (waiting while the parser is
// behind, so memory stays bounded whatever the document's size), and a parser with namespaces on
// reads the other end on a second thread and calls the parse delegate there (not on the main thread).
//
// The operation runs by itself once started, so any queue can run it. It ends with error() set when
// the server answers a status outside 200-299 (the body is then never parsed), when the transfer
// fails (the parser reads what arrived and reports the document cut short), or when it is cancelled
// (the parse stops at once); a cancelled operation that never started still finishes. The parse
// delegate is held weakly, and strongly while the operation runs.
class QVXMLStreamOperation : public NSOperation {
public:
    static constexpr size_t kStreamBufferSize = 4096;

    QVXMLStreamOperation(std::shared_ptr<const NSURL> url, const std::shared_ptr<NSXMLParserDelegate>& delegate);
    static std::shared_ptr<QVXMLStreamOperation> operationWithURL_parseDelegate(
        std::shared_ptr<const NSURL> url, const std::shared_ptr<NSXMLParserDelegate>& delegate) {
        return std::make_shared<QVXMLStreamOperation>(std::move(url), delegate);
    }
    ~QVXMLStreamOperation() override;

    bool isAsynchronous() const override { return true; }
    bool isConcurrent() const { return true; }
    void start() override;
    void cancel() override;

    std::shared_ptr<NSXMLParserDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<NSXMLParserDelegate>& delegate);
    const std::shared_ptr<const NSURL>& url() const { return url_; }

    // Why the operation ended early (status, transfer, cancel); nullopt when the document was read
    // to its end (its parse errors go to the delegate).
    std::optional<NSError> error() const;

private:
    void download();
    void startParse();
    void parseFinished();
    void recordError(NSError error);
    void finishOnce();

    const std::shared_ptr<const NSURL> url_;
    mutable std::mutex mutex_;
    std::weak_ptr<NSXMLParserDelegate> delegate_;
    std::shared_ptr<NSXMLParserDelegate> activeDelegate_;
    std::shared_ptr<NSInputStream> readStream_;
    std::shared_ptr<NSOutputStream> writeStream_;
    std::atomic<bool> transferCancelled_{false};
    std::optional<NSError> error_;
    bool parseStarted_ = false;
    bool done_ = false;
};

// The first node named `name` (byte for byte, namespaces not considered) in a depth-first,
// pre-order walk of `node`, its descendants, then each following sibling and its descendants.
// NULL for a NULL name. The walk keeps no stack, so deep trees cost nothing extra.
xmlNodePtr qv_libxml_findNode(xmlNodePtr node, const char* name);
// The text of the element's first attribute named `name` (its first child's content, owned by the
// document), or NULL when there is no such attribute or it has no text child.
const char* qv_libxml_getAttribute(xmlNodePtr node, const char* name);
