// Stripping a 2 MB HTML corpus with the framework's stripper, beside libxml2's HTML parser reading
// the same bytes with no callbacks at all (goal: the stripper is no slower).
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>

#include <cstring>
#include <string>

#include "Utilities/QVHTMLStripper.h"

namespace {

// Descriptions and notes as feeds carry them: paragraphs, lists, links, entities, some script.
const std::string& corpus() {
    static const std::string html = [] {
        std::string text = "<html><head><title>Notes</title></head><body>";
        for (int i = 0; text.size() < (size_t(2) << 20); ++i) {
            text += "<div class=\"note\"><p>Note " + std::to_string(i) +
                    ": a sequel &amp; its remake, &lt;rated&gt; 4&nbsp;stars.</p><ul><li>cast</li><li>crew</li></ul>"
                    "<ol><li>first</li><li>second</li></ol><p>See <a href=\"https://example.com/" + std::to_string(i) +
                    "\">the page</a><br/>and <img src=\"poster.jpg\"> more text &eacute;t&eacute;.</p>"
                    "<script>var x = " + std::to_string(i) + ";</script></div>\n";
        }
        return text + "</body></html>";
    }();
    return html;
}

void BM_QVHTMLStripper(benchmark::State& state) {
    const std::string& html = corpus();
    for (auto _ : state) {
        QVHTMLStripper stripper;
        stripper.setConvertListItems(true);
        benchmark::DoNotOptimize(stripper.stripHTMLString(html));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
}
BENCHMARK(BM_QVHTMLStripper)->Unit(benchmark::kMillisecond);

void BM_libxml2HTMLParseNoCallbacks(benchmark::State& state) {
    const std::string& html = corpus();
    htmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    for (auto _ : state) {
        htmlParserCtxtPtr context = htmlCreateMemoryParserCtxt(html.data(), int(html.size()));
        std::memcpy(context->sax, &sax, sizeof sax);
        htmlCtxtUseOptions(context, HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
        htmlParseDocument(context);
        if (context->myDoc) xmlFreeDoc(context->myDoc);
        htmlFreeParserCtxt(context);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
}
BENCHMARK(BM_libxml2HTMLParseNoCallbacks)->Unit(benchmark::kMillisecond);

}  // namespace
