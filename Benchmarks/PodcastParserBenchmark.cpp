// A 20 MB podcast feed parsed into its model, beside libxml2's bare SAX parse of the same bytes with
// namespaces on and no callbacks (goal: within 2x).
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <cstring>
#include <memory>
#include <string>

#include "Foundation/Value.h"
#include "Networking/QVPodcastParser.h"

namespace {

// The bytes are built on the first call and shared by both benchmarks. Each calls this before its
// timed loop, so building the feed is never measured.
const Value::Data& feed() {
    static const Value::Data bytes = [] {
        std::string xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
            "xmlns:pod=\"http://www.brivo.com/dtds/podcast-1.0.dtd\" "
            "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"><channel>"
            "<title>Benchmark Feed</title><description>Many episodes.</description>"
            "<pod:author>Bench</pod:author><pod:category text=\"Film\"/>\n";
        // Whole items are added until the text reaches 20 x 1,048,576 = 20,971,520 bytes, so the
        // feed ends up past that by less than one item plus the closing tags.
        for (int i = 0; xml.size() < (size_t(20) << 20); ++i) {
            const std::string n = std::to_string(i);
            xml += "<item><title>Episode " + n + ": a title of some length</title>"
                   "<description>Plain description of episode " + n + ", with a sentence or two of text.</description>"
                   "<content:encoded><![CDATA[<p>Rich notes for episode " + n + " &amp; friends.</p>]]></content:encoded>"
                   "<pubDate>Tue, 05 Mar 2024 09:30:00 GMT</pubDate><guid>episode-" + n + "</guid>"
                   "<pod:duration>1:02:03</pod:duration><pod:author>Host " + n + "</pod:author>"
                   "<pod:explicit>no</pod:explicit><enclosure url=\"https://cdn.example.com/episodes/" + n +
                   ".mp3?token=abc\" length=\"12345678\" type=\"audio/mpeg\"/></item>\n";
        }
        xml += "</channel></rss>\n";
        return Value::Data(xml.begin(), xml.end());
    }();
    return bytes;
}

void BM_QVPodcastParserModel(benchmark::State& state) {
    const auto& bytes = feed();
    size_t items = 0;
    for (auto _ : state) {
        // Each pass takes a new parser, so no state carries over from the last one; releasing the
        // parser and the model is timed too.
        auto parser = std::make_shared<QVPodcastParser>();
        auto model = parser->parseWithData(bytes);
        items = model->items().size();
        benchmark::DoNotOptimize(model);
    }
    state.counters["items"] = double(items);
    // Passes times feed size gives bytes per second, reported the same way by both benchmarks so
    // their rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_QVPodcastParserModel)->Unit(benchmark::kMillisecond);

void BM_libxml2BareSAXWithNamespaces(benchmark::State& state) {
    const auto& bytes = feed();
    xmlSAXHandler sax;
    // Every callback left null is skipped by libxml2, so the parse builds no document tree and
    // there is none to free afterwards.
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;  // the SAX2 (namespace-aware) parser, no callbacks
    for (auto _ : state) {
        xmlParserCtxtPtr context = xmlCreateMemoryParserCtxt(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
        // The handler is copied into the structure the context already owns, replacing the default
        // tree-building callbacks before parsing starts. Pointing the context at the local
        // variable instead would make xmlFreeParserCtxt free stack memory.
        std::memcpy(context->sax, &sax, sizeof sax);
        xmlCtxtUseOptions(context, XML_PARSE_NONET);
        xmlParseDocument(context);
        xmlFreeParserCtxt(context);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_libxml2BareSAXWithNamespaces)->Unit(benchmark::kMillisecond);

}  // namespace
