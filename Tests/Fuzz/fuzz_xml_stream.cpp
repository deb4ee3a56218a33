// The XML parser reads documents as they arrive through a bound stream pair: the first bytes of
// the input choose where the rest is split into writes, and the parse must end (well formed or with
// an error) with the same events as parsing the whole document at once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/NSStream.h"
#include "Foundation/NSXMLParser.h"

namespace {

// Parses one document twice, whole and through a bound stream fed by a writer thread, and aborts
// when the outcomes differ. Each parse has its own delegate, which flattens its callbacks into a
// single string for comparison.
class Digest : public NSXMLParserDelegate {
public:
    std::string events;
    void parser_didStartElement_namespaceURI_qualifiedName_attributes(NSXMLParser&, std::string_view name, std::string_view uri,
                                                                      std::string_view, const NSXMLAttributes& attributes) override {
        events.append("<").append(name).append(" ").append(uri);
        for (const auto& [key, value] : attributes.items()) events.append(" ").append(key).append("=").append(value);
    }
    void parser_didEndElement_namespaceURI_qualifiedName(NSXMLParser&, std::string_view name, std::string_view,
                                                         std::string_view) override {
        events.append("</").append(name);
    }
    // Text is appended with no separator, so a run reported as "ab" then "c" matches one reported
    // as "abc".
    void parser_foundCharacters(NSXMLParser&, std::string_view text) override { events.append(text); }
    void parser_foundCDATA(NSXMLParser&, std::string_view text) override { events.append(text); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // Adding 1 keeps a piece from being empty, which could leave the writer's offset stuck. Bytes
    // 2 and 4 give pieces of 3 and 5, so ten bytes go out as 3, 5 and 2.
    const size_t pieceA = size_t(data[0] % 64) + 1, pieceB = size_t(data[1] % 64) + 1;
    const std::vector<uint8_t> document(data + 2, data + size);

    auto whole = NSXMLParser::initWithData(document);
    auto wholeDigest = std::make_shared<Digest>();
    whole->setDelegate(wholeDigest);
    whole->setShouldProcessNamespaces(true);
    const bool wholeOK = whole->parse();

    std::shared_ptr<NSInputStream> input;
    std::shared_ptr<NSOutputStream> output;
    NSStream::getBoundStreamsWithBufferSize_inputStream_outputStream(4096, &input, &output);
    output->open();
    // Writing needs its own thread because a document larger than the 4096-byte buffer must be
    // read here while it is still being written.
    std::thread writer([&] {
        size_t offset = 0;
        for (bool odd = false; offset < document.size(); odd = !odd) {
            const size_t piece = std::min(odd ? pieceB : pieceA, document.size() - offset);
            for (size_t done = 0; done < piece;) {
                const long written = output->write_maxLength(document.data() + offset + done, piece - done);
                if (written < 0) return;  // the parse stopped reading
                done += size_t(written);
            }
            offset += piece;
        }
        output->close();
    });
    auto streamed = NSXMLParser::initWithStream(input);
    auto streamedDigest = std::make_shared<Digest>();
    streamed->setDelegate(streamedDigest);
    streamed->setShouldProcessNamespaces(true);
    const bool streamedOK = streamed->parse();
    // Closing comes before the join: after a parse that ended early, the writer may still be
    // waiting for room, and the join would then not return.
    input->close();
    writer.join();
    if (wholeOK != streamedOK) std::abort();
    // After a failed parse only the results are compared, not the events.
    if (wholeOK && wholeDigest->events != streamedDigest->events) std::abort();
    return 0;
}
