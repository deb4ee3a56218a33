/*
 * Checks the operation that downloads a document and parses it while it arrives, using a local
 * HTTP server and a delegate that counts what it is told. Results come through two channels: the
 * operation's own error reports transfer, status and cancellation failures, and the delegate hears
 * about parse errors. The tests wait for the operation to finish before reading either. The last
 * test leaves the network aside and covers the tree helpers for finding nodes and reading
 * attributes.
 */
#include <gtest/gtest.h>

#include <libxml/parser.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Foundation/NSOperationQueue.h"
#include "Foundation/NSURL.h"
#include "Foundation/NSURLConnection.h"
#include "Networking/QVXMLStreamOperation.h"
#include "Support/TestHTTPServer.h"

namespace {

// Counts elements and keeps the text and the error; called on the parse thread.
class Counter : public NSXMLParserDelegate {
public:
    void parser_didStartElement_namespaceURI_qualifiedName_attributes(NSXMLParser&, std::string_view, std::string_view,
                                                                      std::string_view, const NSXMLAttributes&) override {
        ++elements;
    }
    void parser_foundCharacters(NSXMLParser&, std::string_view text) override {
        // The lock covers the two plain fields, the character count and the error. The element
        // count and the end flag are atomic instead.
        std::lock_guard lock(mutex);
        // Adds up the sizes because a parser may deliver one stretch of text in several calls.
        characters += text.size();
    }
    void parserDidEndDocument(NSXMLParser&) override { ended = true; }
    void parser_parseErrorOccurred(NSXMLParser&, const NSError& e) override {
        std::lock_guard lock(mutex);
        // Keeps the latest error reported, and stays empty if there was none.
        error = e;
    }
    std::atomic<int> elements{0};
    std::atomic<bool> ended{false};
    std::mutex mutex;
    size_t characters = 0;
    std::optional<NSError> error;
};

// Gives the root plus the requested number of children, each with 50 characters of text, so both
// totals can be worked out from the argument.
std::string document(int elements) {
    std::string xml = "<?xml version=\"1.0\"?><root>";
    for (int i = 0; i < elements; ++i) xml += "<e>" + std::string(50, 'x') + "</e>";
    return xml + "</root>";
}

// Blocks until the operation has finished, so callers can read the operation and the counter
// without further waiting. The local queue stays alive until then.
std::shared_ptr<QVXMLStreamOperation> run(const std::string& url, const std::shared_ptr<Counter>& counter) {
    auto operation = QVXMLStreamOperation::operationWithURL_parseDelegate(NSURL::URLWithString(url), counter);
    auto queue = std::make_shared<NSOperationQueue>();
    queue->addOperation(operation);
    operation->waitUntilFinished();
    return operation;
}

TEST(QVXMLStreamOperation, ADocumentFarLargerThanTheBufferArrivesWhole) {
    TestHTTPServer server;
    // Each child takes 57 bytes, which makes the body about 285,000 bytes long.
    const std::string body = document(5000);
    server.serve("/doc.xml", 200, body, "application/xml");
    auto counter = std::make_shared<Counter>();
    auto operation = run(server.url("/doc.xml"), counter);
    EXPECT_TRUE(operation->isFinished());
    EXPECT_FALSE(operation->error().has_value());
    // 5000 children and the root. The character total below would fall short if text were lost
    // where one buffer ends and the next begins.
    EXPECT_EQ(counter->elements.load(), 5001);
    EXPECT_EQ(counter->characters, 5000u * 50u);
    EXPECT_TRUE(counter->ended.load());
    EXPECT_FALSE(counter->error.has_value());
}

TEST(QVXMLStreamOperation, StatusesTransferFailuresAndEmptyBodies) {
    TestHTTPServer server;
    server.serve("/missing.xml", 500, "<error>boom</error>", "application/xml");
    server.serve("/empty.xml", 200, "", "application/xml");
    server.get("/cut.xml", [](const httplib::Request&, httplib::Response& response) {
        // A type the server does not compress, so the first piece leaves before the break.
        response.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
            if (offset > 0) return false;  // the connection breaks mid-document
            // Three start tags and an unfinished piece of text, which the checks on this response
            // rely on.
            const std::string part = "<root><e>one</e><e>tw";
            sink.write(part.data(), part.size());
            return true;
        });
    });

    auto errorPage = std::make_shared<Counter>();
    auto operation = run(server.url("/missing.xml"), errorPage);
    ASSERT_TRUE(operation->error().has_value());
    EXPECT_EQ(operation->error()->code, QVXMLStreamOperationHTTPStatusError);
    // The error page is well-formed XML and would have given one element if it had been parsed.
    EXPECT_EQ(errorPage->elements.load(), 0);  // never parsed

    auto empty = std::make_shared<Counter>();
    operation = run(server.url("/empty.xml"), empty);
    // An empty body with status 200 is a successful transfer, so the operation has no error and
    // only the delegate hears that the document was empty.
    EXPECT_FALSE(operation->error().has_value());
    ASSERT_TRUE(empty->error.has_value());
    EXPECT_EQ(empty->error->code, NSXMLParserEmptyDocumentError);

    auto cut = std::make_shared<Counter>();
    operation = run(server.url("/cut.xml"), cut);
    ASSERT_TRUE(operation->error().has_value());
    EXPECT_EQ(cut->elements.load(), 3);  // what arrived was parsed
    // A broken transfer shows in both channels: the operation reports the failed connection, and
    // the parser reports a document that stops in the middle.
    EXPECT_TRUE(cut->error.has_value());
    EXPECT_FALSE(cut->ended.load());
}

TEST(QVXMLStreamOperation, CancelledBeforeItStartsItStillFinishes) {
    auto counter = std::make_shared<Counter>();
    auto operation = QVXMLStreamOperation::operationWithURL_parseDelegate(NSURL::URLWithString("http://127.0.0.1:9/x"), counter);
    // Cancelled before it is queued, so the error must be the cancellation code and not a failed
    // connection to this address.
    operation->cancel();
    auto queue = std::make_shared<NSOperationQueue>();
    // The cancelled operation is still queued, because it is the queue that starts it and lets it
    // reach the finished state that the wait below needs.
    queue->addOperation(operation);
    operation->waitUntilFinished();
    EXPECT_TRUE(operation->isFinished());
    ASSERT_TRUE(operation->error().has_value());
    EXPECT_EQ(operation->error()->code, NSURLErrorCancelled);
}

TEST(QVXMLStreamOperation, CancellingWhileTheBodyArrivesEndsTheParse) {
    TestHTTPServer server;
    server.get("/slow.xml", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/xml", [&](size_t offset, httplib::DataSink& sink) {
            if (offset == 0) {
                const std::string part = "<root><e>first</e>";
                sink.write(part.data(), part.size());
                return true;
            }
            server.gate().wait();  // holds the rest back until the test has cancelled
            return false;
        });
    });
    auto counter = std::make_shared<Counter>();
    auto operation = QVXMLStreamOperation::operationWithURL_parseDelegate(NSURL::URLWithString(server.url("/slow.xml")), counter);
    auto queue = std::make_shared<NSOperationQueue>();
    queue->addOperation(operation);
    // A waiter at the gate means that the provider has been called again after sending the first
    // part, so the cancellation falls in the middle of the body and not before the response.
    ASSERT_TRUE(server.gate().waitForWaiters(1));
    operation->cancel();
    // Waits while the server is still held at the gate, so the operation must end through the
    // cancellation and not because the response did.
    operation->waitUntilFinished();
    // Opened last, to release the server thread that is still waiting before the server is
    // destroyed.
    server.gate().open();
    ASSERT_TRUE(operation->error().has_value());
    EXPECT_EQ(operation->error()->code, NSURLErrorCancelled);
}

TEST(QVXMLStreamOperation, TreeSearchesFindNodesInDocumentOrderAndReadAttributes) {
    const std::string xml = R"(<r><a><target id="inner"/></a><target id="later" empty=""/></r>)";
    xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
    ASSERT_NE(doc, nullptr);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    // The search covers the starting node, its descendants and its following siblings, finishing
    // each subtree before moving on. The target inside the first child therefore comes before the
    // one beside it.
    xmlNodePtr found = qv_libxml_findNode(root->children, "target");
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(qv_libxml_getAttribute(found, "id"), "inner");  // a descendant of an earlier sibling first
    // Starting at the second child leaves the first subtree out, so the other target is found.
    xmlNodePtr later = qv_libxml_findNode(root->children->next, "target");
    EXPECT_STREQ(qv_libxml_getAttribute(later, "id"), "later");
    EXPECT_STREQ(qv_libxml_getAttribute(later, "empty"), "");  // the parser gives it an empty text child
    xmlNewProp(later, BAD_CAST "bare", nullptr);                 // an attribute with no child at all
    // A null result covers both an attribute without a value and one that does not exist, while an
    // empty string means that the attribute was written as empty.
    EXPECT_EQ(qv_libxml_getAttribute(later, "bare"), nullptr);
    EXPECT_EQ(qv_libxml_getAttribute(later, "missing"), nullptr);
    // A null name finds nothing, even though there are nodes to visit.
    EXPECT_EQ(qv_libxml_findNode(root, nullptr), nullptr);
    EXPECT_EQ(qv_libxml_findNode(root->children->children, "r"), nullptr);  // never climbs above the start
    // The nodes found above belong to the document, so it is freed only after their last use.
    xmlFreeDoc(doc);
}

}  // namespace
