#include "Networking/QVXMLStreamOperation.h"

#include <cstring>

#include "Foundation/NSStream.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSURLConnection.h"
#include "Foundation/NSURLRequest.h"
#include "Foundation/NSURLResponse.h"
#include "System/ProcessShutdown.h"
#include "System/ThreadStart.h"

namespace {

// A feed's download and parse threads read what exit destroys (the XML library's dictionaries, the
// delegate's objects): the process's shutdown cancels their loads, then waits for them to end.
ProcessShutdown::Counter& xmlFeedThreads() {
    static ProcessShutdown::Counter& threads = ProcessShutdown::counter(ProcessShutdown::Stage::Threads, "feed threads");
    return threads;
}

}  // namespace

QVXMLStreamOperation::QVXMLStreamOperation(std::shared_ptr<const NSURL> url,
                                           const std::shared_ptr<NSXMLParserDelegate>& delegate)
    : url_(std::move(url)), delegate_(delegate) {
    NSStream::getBoundStreamsWithBufferSize_inputStream_outputStream(kStreamBufferSize, &readStream_, &writeStream_);
}

QVXMLStreamOperation::~QVXMLStreamOperation() = default;

std::shared_ptr<NSXMLParserDelegate> QVXMLStreamOperation::delegate() const {
    std::lock_guard lock(mutex_);
    return activeDelegate_ ? activeDelegate_ : delegate_.lock();
}

void QVXMLStreamOperation::setDelegate(const std::shared_ptr<NSXMLParserDelegate>& delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

std::optional<NSError> QVXMLStreamOperation::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void QVXMLStreamOperation::recordError(NSError error) {
    std::lock_guard lock(mutex_);
    if (!error_) error_ = std::move(error);
}

void QVXMLStreamOperation::start() {
    if (isFinished() || isExecuting()) return;
    // A feed started as the process ends would parse with what exit destroys: it ends as cancelled.
    if (isCancelled() || ProcessShutdown::started()) {
        recordError(NSURLConnection::errorWithCode(NSURLErrorCancelled, url_.get()));
        finishOnce();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        activeDelegate_ = delegate_.lock();
    }
    markExecuting();
    readStream_->open();
    writeStream_->open();
    auto self = std::static_pointer_cast<QVXMLStreamOperation>(shared_from_this());
    auto thread = NSThread::threadWithBlock([self, running = xmlFeedThreads().token()] { self->download(); });
    thread->setName("QVXMLStreamOperation");
    if (const int error = thread->start()) {
        // No thread for the download: the feed fails as a load that could not be made.
        recordError(NSURLConnection::errorWithCode(NSURLErrorUnknown, url_.get(), ThreadStart::failureMessage(error)));
        readStream_->close();
        writeStream_->close();
        finishOnce();
    }
}

void QVXMLStreamOperation::cancel() {
    NSOperation::cancel();
    if (!isExecuting()) return;
    recordError(NSURLConnection::errorWithCode(NSURLErrorCancelled, url_.get()));
    transferCancelled_ = true;
    // Unblocks both ends: a parse in progress sees a failed read, the download a failed write.
    readStream_->close();
}

void QVXMLStreamOperation::download() {
    auto request = NSURLRequest::requestWithURL(url_);
    NSURLLoadObserver observer;
    bool accepted = false;
    observer.response = [&](const std::shared_ptr<NSURLResponse>& response) {
        auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
        if (http && (http->statusCode() < 200 || http->statusCode() > 299)) {
            // An error page is never parsed.
            recordError(NSError::errorWithDomain(
                QVXMLStreamOperationErrorDomain, QVXMLStreamOperationHTTPStatusError,
                Value::dictionary({{NSError::NSLocalizedDescriptionKey,
                                    "The server answered " + std::to_string(http->statusCode()) + "."},
                                   {"statusCode", http->statusCode()}})));
            transferCancelled_ = true;
            return;
        }
        accepted = true;
        startParse();
    };
    observer.data = [&](const uint8_t* bytes, size_t length) {
        if (!accepted) return;
        while (length > 0) {
            const long written = writeStream_->write_maxLength(bytes, length);
            if (written < 0) {  // the parse has ended (an error, an abort or a cancel)
                transferCancelled_ = true;
                return;
            }
            bytes += written;
            length -= size_t(written);
        }
    };
    NSURLLoadResult result = NSURLConnection::load(*request, &transferCancelled_, &observer);
    bool parsing;
    {
        std::lock_guard lock(mutex_);
        parsing = parseStarted_;
    }
    if (result.error && result.error->code != NSURLErrorCancelled) recordError(*result.error);
    // The parse reads what arrived, then the end: a document cut short is its own parse error. (A
    // cancel has already closed the reading end, which stops the parse at once.)
    writeStream_->close();
    if (!parsing) finishOnce();
}

void QVXMLStreamOperation::startParse() {
    std::shared_ptr<NSXMLParserDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        if (done_ || error_) return;
        parseStarted_ = true;
        delegate = activeDelegate_;
    }
    auto parser = NSXMLParser::initWithStream(readStream_);
    parser->setShouldProcessNamespaces(true);
    parser->setShouldResolveExternalEntities(false);
    parser->setDelegate(delegate);
    // A thread of its own: the parse blocks on every read that finds the pair empty, which would cost
    // the dispatch pool a stand-in worker each time.
    auto self = std::static_pointer_cast<QVXMLStreamOperation>(shared_from_this());
    auto thread = NSThread::threadWithBlock([self, parser, running = xmlFeedThreads().token()] {
        parser->parse();
        self->parseFinished();
    });
    thread->setName("QVXMLStreamParse");
    if (const int error = thread->start()) {
        // No thread for the parse: the feed fails, and the download learns through its next write
        // that nobody reads.
        recordError(NSURLConnection::errorWithCode(NSURLErrorUnknown, url_.get(), ThreadStart::failureMessage(error)));
        transferCancelled_ = true;
        parseFinished();
    }
}

void QVXMLStreamOperation::parseFinished() {
    // A download still running learns through its next write that nobody reads any more.
    readStream_->close();
    finishOnce();
}

void QVXMLStreamOperation::finishOnce() {
    std::shared_ptr<NSXMLParserDelegate> released;
    {
        std::lock_guard lock(mutex_);
        if (done_) return;
        done_ = true;
        released = std::move(activeDelegate_);
    }
    markFinished();
}

xmlNodePtr qv_libxml_findNode(xmlNodePtr node, const char* name) {
    if (!name || !node) return nullptr;
    const xmlNodePtr start = node;
    // Pre-order without recursion: down to the first child, else to the next sibling, else up until
    // an ancestor below the start has one. The start's own siblings are part of the walk.
    xmlNodePtr current = node;
    while (current) {
        if (current->name && std::strcmp(reinterpret_cast<const char*>(current->name), name) == 0) return current;
        if (current->children) {
            current = current->children;
            continue;
        }
        while (current && !current->next) {
            current = current->parent;
            if (!current || current == start->parent) return nullptr;
        }
        if (current) current = current->next;
    }
    return nullptr;
}

const char* qv_libxml_getAttribute(xmlNodePtr node, const char* name) {
    if (!node || !name) return nullptr;
    for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next) {
        if (attribute->name && std::strcmp(reinterpret_cast<const char*>(attribute->name), name) == 0) {
            return attribute->children ? reinterpret_cast<const char*>(attribute->children->content) : nullptr;
        }
    }
    return nullptr;
}
