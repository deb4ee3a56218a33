#include <algorithm>
#include <cstdio>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Annotations/AEAnnotationCloudSyncState.h"
#include "Annotations/AnnotationShow.h"
#include "Annotations/AEAnnotationHTMLGenerator.h"
#include "Annotations/AEAnnotationProvider.h"
#include "Annotations/AEAnnotationSidecarConsumer.h"
#include "Annotations/AEAnnotationSidecarProducer.h"
#include "Annotations/AEAnnotationSyncRunner.h"
#include "Annotations/QVSyncUserDefaults.h"
#include "CloudSync/QVCloudSyncController.h"
#include "Dispatch/WorkerPool.h"
#include "Foundation/NSJSONSerialization.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSURL.h"
#include "Foundation/NSUserDefaults.h"
#include "StoreServices/StoreAccountStore.h"
#include "Utilities/NSData+Base64.h"

// `annotations`: a developer command over the annotations engine: an annotation store in a folder,
// sidecar import and export, listing as JSON, adding notes, the HTML export, and sync through a
// sync server with the signed-in account.
namespace {

constexpr char kSyncDomain[] = "com.kestrum.annotations";
constexpr char kCreator[] = "com.kestrum.rodudi";

const char* usage() {
    return "usage: annotations --store DIR COMMAND\n"
           "  import SIDECAR                merge a sidecar file into the store\n"
           "  export-sidecar FILE           write the store's user annotations as a sidecar file\n"
           "  list [ASSET]                  print the annotations (all, or one asset's) as JSON\n"
           "  add ASSET [--text T] [--note N] [--style 0-6] [--chapter C] [--location L]\n"
           "  html ASSET [--title T] [--author A] [--inline-images] > notes.html\n"
           "  sync [--server URL] [--asset ASSET]...   get and send changes with the signed-in account\n"
           "  --sample                      add a small made-up book's worth of annotations\n"
           "  show sample-book [--device phone|tablet] [--night] [--snapshot DIR]\n"
           "                                the book's page with its highlights, underlines and notes in a\n"
           "                                window (tap one to read or edit its note); --snapshot writes PNGs\n"
           "The store folder is --store, else MB_ANNOTATION_STORE, else the application's data folder.\n";
}

// JSON cannot hold data: location data is shown in base64.
Value forJSON(const Value& v) {
    if (const auto* d = v.asData()) return Value(NSData_Base64::base64Encoding(*d));
    if (const auto* dict = v.asDictionary()) {
        Value::Dictionary out;
        for (const auto& [key, value] : *dict) out.set(key, forJSON(value));
        return Value(std::move(out));
    }
    if (const auto* a = v.asArray()) {
        Value::Array out;
        for (const auto& e : *a) out.push_back(forJSON(e));
        return Value(std::move(out));
    }
    return v;
}

struct Options {
    std::map<std::string, std::vector<std::string>> named;
    std::vector<std::string> positional;
    std::set<std::string> flags;
    std::optional<std::string> one(const std::string& name) const {
        auto it = named.find(name);
        return it == named.end() || it->second.empty() ? std::nullopt : std::optional<std::string>(it->second.back());
    }
};

std::optional<Options> parseOptions(const std::vector<std::string>& args, const std::set<std::string>& withValue,
                                    const std::set<std::string>& flags) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        if (withValue.count(args[i])) {
            if (i + 1 >= args.size()) return std::nullopt;
            const std::string& name = args[i];
            o.named[name].push_back(args[++i]);
        } else if (flags.count(args[i])) {
            o.flags.insert(args[i]);
        } else if (args[i].starts_with("--")) {
            return std::nullopt;
        } else {
            o.positional.push_back(args[i]);
        }
    }
    return o;
}

int importSidecar(const std::shared_ptr<AEAnnotationProvider>& provider, const std::string& file) {
    const std::filesystem::path path(file);
    if (!std::filesystem::exists(path)) {
        std::fprintf(stderr, "annotations: no such file: %s\n", file.c_str());
        return 1;
    }
    AEAnnotationSidecarConsumer consumer(path.filename().string(), path.parent_path().empty() ? "." : path.parent_path().string());
    const size_t applied = consumer.mergeIntoAnnotationProvider_completionBlock(provider, nullptr);
    std::printf("merged %zu annotation%s\n", applied, applied == 1 ? "" : "s");
    return 0;
}

int exportSidecar(const std::shared_ptr<AEAnnotationProvider>& provider, const std::string& file) {
    const std::filesystem::path path(file);
    AEAnnotationSidecarProducer producer(path.filename().string(), path.parent_path().empty() ? "." : path.parent_path().string());
    // An explicit export writes whatever the last rewrite was.
    NSUserDefaults::standardUserDefaults()->removeObjectForKey(producer.generationCacheKey());
    producer.rewriteWithAnnotationProvider_completionBlock(provider, nullptr);
    if (!std::filesystem::exists(path)) {
        std::fprintf(stderr, "annotations: could not write %s\n", file.c_str());
        return 1;
    }
    std::printf("wrote %s\n", file.c_str());
    return 0;
}

int list(const std::shared_ptr<AEAnnotationProvider>& provider, const std::optional<std::string>& asset) {
    std::optional<NSPredicate> predicate;
    if (asset) predicate = NSPredicate::predicateWithFormat("annotationAssetID == %@", {*asset});
    auto rows = AEAnnotation::modernDictionaryRepresentationForAnnotationsMatchingPredicate_inManagedObjectContext(
        predicate, provider->newManagedObjectContext());
    auto text = NSJSONSerialization::stringWithJSONObject_options_error(
        forJSON(Value(rows.value_or(Value::Array()))),
        NSJSONSerialization::NSJSONWritingPrettyPrinted | NSJSONSerialization::NSJSONWritingSortedKeys);
    if (!text) return 1;
    std::printf("%s\n", text->c_str());
    return 0;
}

AEAnnotationRef addAnnotation(const std::shared_ptr<AEAnnotationProvider>& provider, const NSManagedObjectContextRef& context,
                              const std::string& asset, const Options& o) {
    auto a = AEAnnotation::insertAnnotationWithAssetID_creatorIdentifier_annotationUuid_intoManagedObjectContext(asset, kCreator, std::nullopt,
                                                                                                              context);
    if (auto text = o.one("--text")) a->setAnnotationSelectedText(*text);
    if (auto note = o.one("--note")) a->setAnnotationNote(*note);
    if (auto chapter = o.one("--chapter")) a->setChapterTitle(*chapter);
    if (auto location = o.one("--location")) a->setAnnotationLocation(*location);
    a->setAnnotationStyle(o.one("--style") ? std::atoi(o.one("--style")->c_str()) : 3);
    a->setAnnotationVersion(kAEAnnotationVersion_Current);
    (void)provider;
    return a;
}

int sample(const std::shared_ptr<AEAnnotationProvider>& provider) {
    struct Line {
        const char* chapter;
        const char* text;
        const char* note;
        int style;
    };
    static const Line lines[] = {
        {"I. The Lighthouse Keeper", "The lamp had not gone out in forty years, and Marta meant to keep it that way.",
         "Opening line sets up the whole book: duty as inheritance.", 3},
        {"I. The Lighthouse Keeper", "Salt got into everything: the bread, the letters, the hinges of the door.",
         "Lovely sensory detail.\nCompare with the harbour scene later.", 1},
        {"II. Fog Season", "Nobody in the village said the word shipwreck aloud, as if naming it would call one in.",
         "Superstition theme: ask the reading group about this.", 4},
        {"II. Fog Season", "She counted the seconds between the flashes the way other people counted sheep.", "", 2},
        {"III. The Letter", "The envelope was addressed to a keeper who had died before Marta was born.",
         "Turning point. Who sent it, and why now?", 5},
        {"IV. Low Tide", "At low tide the old causeway surfaced like the spine of something asleep.",
         "Image returns in the last chapter: the causeway as a way out.", 6},
    };
    auto context = provider->newManagedObjectContext();
    int64_t ordinal = 100;
    for (const auto& l : lines) {
        Options o;
        o.named["--text"] = {l.text};
        if (*l.note) o.named["--note"] = {l.note};
        o.named["--chapter"] = {l.chapter};
        o.named["--style"] = {std::to_string(l.style)};
        auto a = addAnnotation(provider, context, "sample-book", o);
        a->setPlLocationRangeStart(ordinal += 137);
    }
    auto reading = AEAnnotation::insertAnnotationWithAssetID_creatorIdentifier_annotationUuid_intoManagedObjectContext(
        "sample-book", kCreator, "Reading Location", context);
    reading->setAnnotationType(AEAnnotationTypeGlobal);
    reading->setPlLocationRangeStart(ordinal);
    if (!provider->saveManagedObjectContext(context)) return 1;
    std::printf("added %zu annotations to sample-book\n", std::size(lines));
    return 0;
}

// The asset's highlights in reading order, with their chapter titles.
class StoreBook : public AEAnnotationHTMLGeneratorDelegate {
public:
    explicit StoreBook(AEAnnotation::List annotations) : annotations_(std::move(annotations)) {
        std::stable_sort(annotations_.begin(), annotations_.end(), [](const auto& a, const auto& b) {
            return a->plLocationRangeStart().value_or(0) < b->plLocationRangeStart().value_or(0);
        });
    }
    size_t annotationHTMLGeneratorNumberOfAnnotations() override { return annotations_.size(); }
    AEAnnotationRef annotationHTMLGeneratorAnnotationAtIndex(size_t index) override { return annotations_[index]; }
    std::optional<std::string> annotationHTMLGeneratorChapterTitleForAnnotation(const AEAnnotation& a) override { return a.chapterTitle(); }

private:
    AEAnnotation::List annotations_;
};

int html(const std::shared_ptr<AEAnnotationProvider>& provider, const std::string& asset, const Options& o) {
    auto context = provider->newManagedObjectContext();
    auto book = std::make_shared<StoreBook>(AEAnnotation::annotationsForPredicate_inManagedObjectContext(
        AEAnnotation::predicateForUserAnnotationsWithAssetID_includingDeleted(asset, false), context));
    AEAnnotationHTMLGenerator generator;
    generator.title = o.one("--title").value_or(asset == "sample-book" ? "The Keeper of Gull Point" : asset);
    generator.author = o.one("--author").value_or(asset == "sample-book" ? "Ines Halloran" : "");
    generator.sortAuthor = o.one("--author").value_or(asset == "sample-book" ? "Halloran, Ines" : "");
    if (asset == "sample-book") {
        generator.publisherLocation = "Portsmouth";
        generator.publisherName = "Tidewater Press";
        generator.publisherYear = "2019";
    }
    generator.useInlineImages = o.flags.count("--inline-images") > 0;
    generator.setDelegate(book);
    std::cout << generator.documentString() << "\n";
    return 0;
}

int sync(const std::shared_ptr<AEAnnotationProvider>& provider, const std::string& storeFolder, const Options& o) {
    if (!QVSyncUserDefaults::isAnnotationSyncEnabled()) {
        std::fprintf(stderr, "annotations: annotation sync is switched off (FXNimbrelEnabled)\n");
        return 1;
    }
    std::string server = o.one("--server").value_or(std::getenv("MB_SYNC_SERVER") ? std::getenv("MB_SYNC_SERVER") : "");
    auto account = StoreAccountStore::defaultStore()->activeAccount();
    if (!account) {
        std::fprintf(stderr, "annotations: nobody is signed in (sync-tool sign-in NAME SECRET)\n");
        return 2;
    }
    if (server.empty()) server = account->server;
    while (!server.empty() && server.back() == '/') server.pop_back();
    if (server.empty()) {
        std::fprintf(stderr, "annotations: no server: give --server URL\n");
        return 2;
    }
    auto state = std::make_shared<AEAnnotationCloudSyncState>(storeFolder + "/AnnotationSync.plist", provider);
    auto assets = o.named.count("--asset") ? o.named.at("--asset") : std::vector<std::string>();
    state->setExtraAssetIDs({assets.begin(), assets.end()});
    auto processor = AEAnnotationCloudSyncProcessor::initWithDataSource(state);
    processor->setAnnotationProvider(provider);
    auto controller = std::make_shared<QVCloudSyncController>();
    controller->setDefaultDomain(kSyncDomain);
    controller->setDefaultGetURL(NSURL::URLWithString(server + "/sync/get"));
    controller->setDefaultSetURL(NSURL::URLWithString(server + "/sync/set"));
    controller->authenticationController()->setShouldAuthenticate(true);
    auto runner = std::make_shared<AEAnnotationSyncRunner>(controller, processor);
    int status = 1;
    runner->run([&](bool success, const std::vector<QVCloudSyncError>& failures) {
        for (const auto& f : failures)
            std::fprintf(stderr, "annotations: sync failed: %s (%lld)\n", f.localizedDescription().c_str(), static_cast<long long>(f.code));
        status = success ? 0 : 1;
        if (success) std::printf("synced with %s\n", server.c_str());
        NSRunLoop::mainRunLoop()->stop();
    });
    NSRunLoop::mainRunLoop()->run();
    controller->setEnabled(false);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string folder = std::getenv("MB_ANNOTATION_STORE") ? std::getenv("MB_ANNOTATION_STORE") : "";
    std::vector<std::string> rest;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--store" && i + 1 < arguments.size()) folder = arguments[++i];
        else if (arguments[i] == "--help" || arguments[i] == "-h") {
            std::fputs(usage(), stdout);
            return 0;
        } else rest.push_back(arguments[i]);
    }
    if (rest.empty()) {
        std::fputs(usage(), stderr);
        return 2;
    }
    if (folder.empty()) folder = NSApplicationDirectories::documents();
    auto provider = std::make_shared<AEAnnotationProvider>(AEAnnotationProvider::storePathInDirectory(folder));
    NSError error;
    if (!provider->loadCoreData(&error)) {
        std::fprintf(stderr, "annotations: cannot open the store in %s: %s\n", folder.c_str(), error.localizedDescription().c_str());
        return 1;
    }
    const std::string command = rest[0];
    std::vector<std::string> args(rest.begin() + 1, rest.end());
    auto options = parseOptions(args, {"--text", "--note", "--style", "--chapter", "--location", "--title", "--author", "--server", "--asset",
                                        "--snapshot", "--device"},
                                {"--inline-images", "--night"});
    if (!options) {
        std::fputs(usage(), stderr);
        return 2;
    }
    const auto& positional = options->positional;
    int status = 2;
    if (command == "import" && positional.size() == 1) status = importSidecar(provider, positional[0]);
    else if (command == "export-sidecar" && positional.size() == 1) status = exportSidecar(provider, positional[0]);
    else if (command == "list" && positional.size() <= 1)
        status = list(provider, positional.empty() ? std::nullopt : std::optional<std::string>(positional[0]));
    else if (command == "add" && positional.size() == 1) {
        auto context = provider->newManagedObjectContext();
        auto a = addAnnotation(provider, context, positional[0], *options);
        status = provider->saveManagedObjectContext(context) ? 0 : 1;
        if (status == 0) std::printf("%s\n", a->annotationUuid().value_or("").c_str());
    } else if (command == "html" && positional.size() == 1) status = html(provider, positional[0], *options);
    else if (command == "sync" && positional.empty()) status = sync(provider, folder, *options);
    else if ((command == "--sample" || command == "sample") && positional.empty()) status = sample(provider);
    else if (command == "show" && positional.size() == 1) {
        AnnotationShowOptions show;
        show.asset = positional[0];
        show.snapshotDirectory = options->one("--snapshot");
        show.device = options->one("--device").value_or("tablet");
        show.night = options->flags.count("--night") > 0;
        status = showAnnotationPage(provider, show);
    }
    else std::fputs(usage(), stderr);
    NSUserDefaults::standardUserDefaults()->synchronize();
    WorkerPool::shared().waitUntilIdle(std::chrono::seconds(5));
    return status;
}
