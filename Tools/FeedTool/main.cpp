// feed-tool: looks at the framework's feed parser, HTML stripper and file watcher from the command line.
//
//   feed-tool feed <file or http(s) URL>   prints the feed's model: titles, dates, enclosures
//   feed-tool strip <HTML file>            prints the file's text as the HTML stripper gives it
//   feed-tool watch <path>                 prints created / modified / deleted lines until interrupted

#include <csignal>
#include <cstdio>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSData.h"
#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSOperationQueue.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSTimeZone.h"
#include "Foundation/NSURL.h"
#include "Foundation/NSURLRequest.h"
#include "Foundation/NSXMLParser.h"
#include "Networking/QVPodcastParser.h"
#include "Utilities/QVFileWatcher.h"
#include "Utilities/QVHTMLStripper.h"
#include "System/ProcessShutdown.h"

namespace {

constexpr char kUsage[] =
    "usage: feed-tool feed <file or URL>\n"
    "       feed-tool strip <HTML file>\n"
    "       feed-tool watch <path>\n";

// A bad command line: what is wrong (when there is more to say than the usage), the usage, exit 2.
int usage(const std::string& problem = {}) {
    if (!problem.empty()) std::cerr << "feed-tool: " << problem << "\n";
    std::cerr << kUsage;
    return 2;
}

// A feed or page, as large as the application takes a feed (16 MiB); anything else (a folder, a
// device, a larger file or download) is refused with the reason on standard error.
constexpr uint64_t kMaximumFileBytes = uint64_t{16} << 20;

std::optional<Value::Data> readFile(const std::string& path) {
    NSError error;
    auto bytes = NSData::dataWithContentsOfRegularFile(path, kMaximumFileBytes, &error);
    if (!bytes) std::cerr << "feed-tool: cannot read " << path << ": " << error.localizedDescription() << "\n";
    return bytes;
}

std::string show(const std::optional<std::string>& text) { return text ? *text : "(none)"; }

void printFeed(const QVPodcastFeed& feed, const QVPodcastParser& parser) {
    NSDateFormatter formatter;
    formatter.setLocale(NSLocale::localeWithLocaleIdentifier("en_US_POSIX"));
    formatter.setTimeZone(NSTimeZone::timeZoneWithName("UTC"));
    formatter.setDateFormat("yyyy-MM-dd HH:mm:ss 'UTC'");
    std::cout << "Feed: " << show(feed.title() ? feed.title() : feed.feedDescription()) << "\n"
              << "  description: " << show(feed.feedDescription()) << "\n"
              << "  author: " << show(feed.author()) << "\n"
              << "  category: " << show(feed.category()) << "\n"
              << "  image: " << show(feed.imageURL() ? feed.imageURL() : feed.globalImageURL()) << "\n"
              << "  explicit: " << (feed.isExplicit() ? "yes" : "no") << "\n"
              << "Items: " << feed.items().size() << "\n";
    int number = 0;
    for (const auto& item : feed.items()) {
        std::cout << "  " << ++number << ". " << show(item->title()) << "\n"
                  << "     date: " << (item->pubDate() ? formatter.stringFromDate(*item->pubDate()) : "(none)") << "\n";
        if (item->enclosureURL()) {
            std::cout << "     enclosure: " << *item->enclosureURL()
                      << (item->enclosureParameterString() ? "?" + *item->enclosureParameterString() : "") << " ("
                      << show(item->mimeType()) << ", " << show(item->uti()) << ", " << item->byteSize() << " bytes)\n";
        }
        if (item->duration() > 0) std::cout << "     duration: " << item->duration() << " s\n";
    }
    if (parser.parseError()) std::cout << "Parse error: " << parser.parseError()->localizedDescription() << "\n";
}

int feedCommand(const std::string& source) {
    auto parser = std::make_shared<QVPodcastParser>();
    if (source.starts_with("http://") || source.starts_with("https://")) {
        auto url = NSURL::URLWithString(source);
        if (!url) return usage("\"" + NSURL::textShownInMessage(source) + "\" is not a URL: " + NSURL::reasonTextIsNoURL(source));
        // A fetched feed is held to the same size as a file: an endless one ends with its reason.
        NSURLRequest::setDefaultMaximumBodyLength(static_cast<int64_t>(kMaximumFileBytes));
        auto parsed = std::make_shared<std::shared_ptr<QVPodcastFeed>>();
        parser->parseStreamFromURL_withCompletionBlock(url, [parsed](std::shared_ptr<QVPodcastFeed> feed) {
            NSThread::performOnMainThread([parsed, feed] {
                *parsed = feed;
                NSRunLoop::mainRunLoop()->stop();
            }, false);
        });
        NSRunLoop::mainRunLoop()->run();
        // A document that could not be fetched (no connection, an error status) is a failure to read
        // it, as for a file: said on standard error, with no model; a parse error goes with the model.
        if (const auto& error = parser->parseError(); error && error->domain != NSXMLParserErrorDomain) {
            std::cerr << "feed-tool: cannot read " << source << ": " << error->localizedDescription() << "\n";
            return 1;
        }
        if (*parsed) printFeed(**parsed, *parser);
        return parser->parseError() ? 1 : 0;
    }
    const auto contents = readFile(source);
    if (!contents) return 1;
    auto feed = parser->parseWithData(*contents);
    printFeed(*feed, *parser);
    return parser->parseError() ? 1 : 0;
}

int stripCommand(const std::string& path) {
    const auto contents = readFile(path);
    if (!contents) return 1;
    std::cout << QVHTMLStripper::extractPlainTextBody(std::string(contents->begin(), contents->end())) << "\n";
    return 0;
}

volatile std::sig_atomic_t interrupted = 0;

int watchCommand(const std::string& path) {
    auto token = QVFileWatcher::defaultWatcher()->watchFileAtPath_queue_usingBlock(
        path, NSOperationQueue::mainQueue(), [path](long change) {
            const char* what = change == QVFileWatcherChangeCreated    ? "created"
                               : change == QVFileWatcherChangeDeleted  ? "deleted"
                               : change == QVFileWatcherChangeModified ? "modified"
                                                                       : "invalidated";
            std::cout << what << " " << path << std::endl;
            if (change == QVFileWatcherChangeInvalidated) NSRunLoop::mainRunLoop()->stop();
        });
    if (!token) {
        std::cerr << "feed-tool: cannot watch " << path << " (neither it nor its directory can be opened)\n";
        return 1;
    }
    std::signal(SIGINT, [](int) { interrupted = 1; });
    std::cout << "watching " << path << " (Ctrl-C to stop)" << std::endl;
    while (!interrupted) {
        NSRunLoop::mainRunLoop()->runMode_beforeDate(NSDefaultRunLoopMode, NSDate::dateWithTimeIntervalSinceNow(0.25));
    }
    QVFileWatcher::defaultWatcher()->removeWatcher(token);
    return 0;
}

}  // namespace

static int feedToolMain(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    if (argc == 1) return usage();
    const std::string command = argv[1];
    if (command != "feed" && command != "strip" && command != "watch") return usage("unknown command " + command);
    if (argc != 3) return usage(command + " takes one " + (command == "feed" ? "file or URL" : command == "strip" ? "HTML file" : "path"));
    if (command == "feed") return feedCommand(argv[2]);
    if (command == "strip") return stripCommand(argv[2]);
    return watchCommand(argv[2]);
}

int main(int argc, char** argv) {
    // Work the command leaves in the background (loads, workers, timers) ends before exit destroys
    // what it uses.
    return ProcessShutdown::runMain("feed-tool", [&] { return feedToolMain(argc, argv); });
}
