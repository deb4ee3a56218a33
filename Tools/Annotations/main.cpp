#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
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
#include "CoreData/SQLiteConnection.h"
#include "Dispatch/WorkerPool.h"
#include "Foundation/NSJSONSerialization.h"
#include "Foundation/NSString.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSURL.h"
#include "Foundation/NSUserDefaults.h"
#include "Hosts/WindowHost.h"
#include "Storage/NSManagedObjectContext+QVAdditions.h"
#include "StoreServices/StoreAccountStore.h"
#include "System/FileCalls.h"
#include "System/ProcessShutdown.h"
#include "Utilities/NSData+Base64.h"
#include "Utilities/QVLogger.h"
#include "Utilities/QVLogger+StandardError.h"

// `annotations`: a developer command over the annotations engine: an annotation store in a folder,
// sidecar import and export, listing as JSON, adding notes, the HTML export, and sync through a
// sync server with the signed-in account.
namespace {

constexpr char kSyncDomain[] = "com.kestrum.annotations";
constexpr char kCreator[] = "com.kestrum.rodudi";
constexpr char kSampleAsset[] = "sample-book";

const char* usage() {
    return "usage: annotations [--store DIR] [--wait SECONDS] COMMAND [ARGUMENTS]\n"
           "\n"
           "Commands:\n"
           "  list [ASSET]                  print the annotations (all, or one asset's) as JSON\n"
           "  add ASSET [--text T] [--note N] [--style 0-6] [--chapter C] [--location L]\n"
           "                                add a highlight (style 3, yellow, unless given; 0 no colour,\n"
           "                                1 green, 2 blue, 3 yellow, 4 pink, 5 purple, 6 underline) and\n"
           "                                print its uuid\n"
           "  html ASSET [--title T] [--author A] [--inline-images] > notes.html\n"
           "                                the asset's noted highlights, each with its passage, as one\n"
           "                                HTML document; the footer cites --title and --author\n"
           "  import SIDECAR                merge a sidecar file into the store (a file that is not a\n"
           "                                sidecar is refused)\n"
           "  export-sidecar FILE           write the store's user annotations as a sidecar file\n"
           "  sync [--server URL] [--asset ASSET]...\n"
           "                                get and send changes with the signed-in account (sync-tool)\n"
           "  --sample, sample              add the made-up book \"sample-book\" (once: a second run adds\n"
           "                                nothing)\n"
           "  show ASSET [--device phone|tablet] [--night] [--snapshot DIR]\n"
           "                                the sample book's page with its highlights, underlines and notes\n"
           "                                in a window (tap one to read or edit its note, press or drag\n"
           "                                across text to highlight it); --snapshot writes PNGs instead\n"
           "    [--script TEXT]... [--script-file PATH] [--ax-dump PATH]\n"
           "                                run the window's actions without a display (see\n"
           "                                docs/annotations.md)\n"
           "\n"
           "Options:\n"
           "  --store DIR                   the store's folder (else MB_ANNOTATION_STORE, else the\n"
           "                                application's documents folder)\n"
           "  --wait SECONDS                how long to wait for another program's lock on the store\n"
           "                                (default 30); a store still busy then is an error\n"
           "  --help, -h                    this text\n"
           "\n"
           "Environment and settings:\n"
           "  MB_ANNOTATION_STORE           the store's folder when --store is not given\n"
           "  MB_SYNC_SERVER                the sync server when --server is not given (else the account's)\n"
           "  FXNimbrelEnabled              user default; sync runs only while it is on (the default)\n"
           "\n"
           "Files: AEAnnotation_v10312011_1727.sqlite (the store) and AnnotationSync.plist (sync state) in\n"
           "the store's folder. A store that fails its integrity check is moved aside (\"<file>.<n>.bak\")\n"
           "and reported; a busy or full store is reported and left as it is.\n"
           "Output: results on standard output, log lines and errors on standard error. Exit status: 0 done,\n"
           "1 the work failed or an input was refused, 2 a bad command line.\n";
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
            o.named[args[i]].push_back(args[i + 1]);
            ++i;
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
    struct stat info {};
    if (FileCalls::stat(file, &info) != 0) {
        // Only a file that is not there is "no such file": a look that failed (an I/O error) is said as it is.
        const int error = errno;
        if (FileCalls::isAbsence(error)) std::fprintf(stderr, "annotations: no such file: %s\n", file.c_str());
        else std::fprintf(stderr, "annotations: could not read %s: %s\n", file.c_str(), std::strerror(error));
        return 1;
    }
    if (!S_ISREG(info.st_mode)) {
        std::fprintf(stderr, "annotations: refusing %s: not a file\n", file.c_str());
        return 1;
    }
    AEAnnotationSidecarConsumer consumer(path.filename().string(), path.parent_path().empty() ? "." : path.parent_path().string());
    const size_t applied = consumer.mergeIntoAnnotationProvider_completionBlock(provider, nullptr);
    if (const auto& reason = consumer.refusalReason()) {
        std::fprintf(stderr, "annotations: refusing %s: %s\n", file.c_str(), reason->c_str());
        return 1;
    }
    if (const auto& failure = consumer.mergeFailure()) {
        std::fprintf(stderr, "annotations: %s was not merged: %s\n", file.c_str(), failure->c_str());
        return 1;
    }
    std::printf("merged %zu annotation%s\n", applied, applied == 1 ? "" : "s");
    return 0;
}

int exportSidecar(const std::shared_ptr<AEAnnotationProvider>& provider, const std::string& file) {
    const std::filesystem::path path(file);
    AEAnnotationSidecarProducer producer(path.filename().string(), path.parent_path().empty() ? "." : path.parent_path().string());
    if (!producer.filePath()) {
        std::fprintf(stderr, "annotations: could not write %s: it names no file\n", file.c_str());
        return 1;
    }
    // An explicit export writes whatever the last rewrite was.
    NSUserDefaults::standardUserDefaults()->removeObjectForKey(producer.generationCacheKey());
    producer.rewriteWithAnnotationProvider_completionBlock(provider, nullptr);
    // Whether this write succeeded, from the write itself: a file or folder already at the path says
    // nothing of it, and a look at the path afterwards could fail while the write went through.
    if (const auto& failure = producer.writeFailure()) {
        std::fprintf(stderr, "annotations: could not write %s: %s\n", file.c_str(), failure->c_str());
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
    // A store that cannot be read is an error, never an empty list.
    if (!rows) {
        std::fprintf(stderr, "annotations: could not read the store's annotations\n");
        return 1;
    }
    auto text = NSJSONSerialization::stringWithJSONObject_options_error(
        forJSON(Value(std::move(*rows))), NSJSONSerialization::NSJSONWritingPrettyPrinted | NSJSONSerialization::NSJSONWritingSortedKeys);
    if (!text) {
        std::fprintf(stderr, "annotations: the annotations could not be written as JSON\n");
        return 1;
    }
    std::printf("%s\n", text->c_str());
    return 0;
}

// A whole number from `low` to `high`; nullopt for anything else ("9", "3x", "", "1e3").
std::optional<int64_t> wholeNumberIn(const std::string& text, int64_t low, int64_t high) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
    return value;
}

AEAnnotationRef addAnnotation(const NSManagedObjectContextRef& context, const std::string& asset, const Options& o, int64_t style,
                              const std::optional<std::string>& uuid = std::nullopt) {
    auto a = AEAnnotation::insertAnnotationWithAssetID_creatorIdentifier_annotationUuid_intoManagedObjectContext(asset, kCreator, uuid, context);
    if (auto text = o.one("--text")) a->setAnnotationSelectedText(*text);
    if (auto note = o.one("--note")) a->setAnnotationNote(*note);
    if (auto chapter = o.one("--chapter")) a->setChapterTitle(*chapter);
    if (auto location = o.one("--location")) a->setAnnotationLocation(*location);
    a->setAnnotationStyle(style);
    a->setAnnotationVersion(kAEAnnotationVersion_Current);
    return a;
}

// Why a save failed, for the user.
std::string saveFailure(const NSError& error) {
    const std::string description = error.localizedDescription();
    return description.empty() ? std::string("the store could not save the changes") : description;
}

int sample(const std::shared_ptr<AEAnnotationProvider>& provider) {
    struct Line {
        const char* uuid;
        const char* chapter;
        const char* text;
        const char* note;
        int style;
    };
    // Fixed uuids: the sample is added once, however often the command runs.
    static const Line lines[] = {
        {"5A3C61E2-0B7D-4C8E-9F10-5A3C61E20001", "I. The Lighthouse Keeper",
         "The lamp had not gone out in forty years, and Marta meant to keep it that way.",
         "Opening line sets up the whole book: duty as inheritance.", 3},
        {"5A3C61E2-0B7D-4C8E-9F10-5A3C61E20002", "I. The Lighthouse Keeper",
         "Salt got into everything: the bread, the letters, the hinges of the door.",
         "Lovely sensory detail.\nCompare with the harbour scene later.", 1},
        {"5A3C61E2-0B7D-4C8E-9F10-5A3C61E20003", "II. Fog Season",
         "Nobody in the village said the word shipwreck aloud, as if naming it would call one in.",
         "Superstition theme: ask the reading group about this.", 4},
        {"5A3C61E2-0B7D-4C8E-9F10-5A3C61E20004", "II. Fog Season",
         "She counted the seconds between the flashes the way other people counted sheep.", "", 2},
        {"5A3C61E2-0B7D-4C8E-9F10-5A3C61E20005", "III. The Letter",
         "The envelope was addressed to a keeper who had died before Marta was born.", "Turning point. Who sent it, and why now?", 5},
        {"5A3C61E2-0B7D-4C8E-9F10-5A3C61E20006", "IV. Low Tide",
         "At low tide the old causeway surfaced like the spine of something asleep.",
         "Image returns in the last chapter: the causeway as a way out.", 6},
    };
    auto context = provider->newManagedObjectContext();
    std::set<std::string> present;
    for (const auto& a : AEAnnotation::annotationsForPredicate_inManagedObjectContext(
             NSPredicate::predicateWithFormat("annotationAssetID == %@", {kSampleAsset}), context))
        if (auto uuid = a->annotationUuid()) present.insert(*uuid);
    size_t added = 0;
    int64_t ordinal = 100;
    for (const auto& l : lines) {
        ordinal += 137;
        if (present.count(l.uuid)) continue;
        Options o;
        o.named["--text"] = {l.text};
        if (*l.note) o.named["--note"] = {l.note};
        o.named["--chapter"] = {l.chapter};
        auto a = addAnnotation(context, kSampleAsset, o, l.style, std::string(l.uuid));
        a->setPlLocationRangeStart(ordinal);
        ++added;
    }
    if (!present.count("Reading Location")) {
        auto reading = AEAnnotation::insertAnnotationWithAssetID_creatorIdentifier_annotationUuid_intoManagedObjectContext(
            kSampleAsset, kCreator, "Reading Location", context);
        reading->setAnnotationType(AEAnnotationTypeGlobal);
        reading->setPlLocationRangeStart(ordinal);
    }
    NSError error;
    if (!provider->saveManagedObjectContext(context, &error)) {
        std::fprintf(stderr, "annotations: could not add the sample: %s\n", saveFailure(error).c_str());
        return 1;
    }
    if (added == 0) std::printf("%s already has the sample annotations\n", kSampleAsset);
    else std::printf("added %zu annotations to %s\n", added, kSampleAsset);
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
    // A book the store has never held anything of (no highlight, note or reading place, deleted or
    // not) is a mistyped name, not a book without notes: an error rather than an empty document.
    const uint64_t held = NSManagedObjectContext_QVAdditions::countEntity_withPredicate(
        *context, kAEAnnotationEntityName, AEAnnotation::predicateForAnnotationsWithAssetID_includingDeleted(asset, true));
    if (held == NSNotFound) {
        std::fprintf(stderr, "annotations: could not read the store's annotations\n");
        return 1;
    }
    if (held == 0) {
        std::fprintf(stderr, "annotations: no book %s in the store\n", asset.c_str());
        return 1;
    }
    std::string readError;
    auto annotations = AEAnnotation::annotationsForPredicate_inManagedObjectContext(
        AEAnnotation::predicateForUserAnnotationsWithAssetID_includingDeleted(asset, false), context, &readError);
    // A failed read is no book without notes.
    if (!readError.empty()) {
        std::fprintf(stderr, "annotations: could not read the store's annotations: %s\n", readError.c_str());
        return 1;
    }
    auto book = std::make_shared<StoreBook>(std::move(annotations));
    AEAnnotationHTMLGenerator generator;
    // The sample book's own title page, unless the command line names another book: a title or
    // author given is what the header and the footer's citation show, never an imprint of the sample.
    const bool sampleImprint = asset == kSampleAsset && !o.one("--title") && !o.one("--author");
    generator.title = o.one("--title").value_or(sampleImprint ? "The Keeper of Gull Point" : asset);
    generator.author = o.one("--author").value_or(sampleImprint ? "Ines Halloran" : "");
    generator.sortAuthor = o.one("--author").value_or(sampleImprint ? "Halloran, Ines" : "");
    if (sampleImprint) {
        generator.publisherLocation = "Portsmouth";
        generator.publisherName = "Tidewater Press";
        generator.publisherYear = "2019";
    }
    generator.useInlineImages = o.flags.count("--inline-images") > 0;
    generator.setDelegate(book);
    std::cout << generator.documentString() << "\n";
    return 0;
}

int commandLineError(const std::string& message) {
    if (!message.empty()) std::fprintf(stderr, "annotations: %s\n", message.c_str());
    std::fputs(usage(), stderr);
    return 2;
}

int sync(const std::shared_ptr<AEAnnotationProvider>& provider, const std::string& storeFolder, const Options& o) {
    std::string server = o.one("--server").value_or(std::getenv("MB_SYNC_SERVER") ? std::getenv("MB_SYNC_SERVER") : "");
    // Only an http or https server is sent the account's credentials, as sync-tool has it.
    if (!server.empty() || o.one("--server")) {
        const auto normalized = NSURL::normalizedHTTPHost(server);
        if (!normalized)
            return commandLineError(std::string(o.one("--server") ? "--server" : "MB_SYNC_SERVER") + ": \"" + server +
                                    "\" is not an http or https server (http[s]://host[:port])");
        server = *normalized;
    }
    if (!QVSyncUserDefaults::isAnnotationSyncEnabled()) {
        std::fprintf(stderr, "annotations: annotation sync is switched off (FXNimbrelEnabled)\n");
        return 1;
    }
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
    // The account's secret goes only to the server it signed in to; refused here, before anything is
    // read or sent, so that nothing claims a sync that never reached the server.
    if (!account->isSignedInTo(server)) {
        std::fprintf(stderr,
                     "annotations: %s is signed in to %s, not to %s: sign in there first (sync-tool --server %s "
                     "sign-in NAME SECRET)\n",
                     account->accountName.c_str(), account->server.c_str(), server.c_str(), server.c_str());
        return 1;
    }
    auto state = std::make_shared<AEAnnotationCloudSyncState>(storeFolder + "/AnnotationSync.plist", provider);
    auto assets = o.named.count("--asset") ? o.named.at("--asset") : std::vector<std::string>();
    state->setExtraAssetIDs({assets.begin(), assets.end()});
    auto processor = AEAnnotationCloudSyncProcessor::initWithDataSource(state);
    processor->setAnnotationProvider(provider);
    // With no book to read or send the engine's transactions finish without a request: say so,
    // rather than claim a sync with a server that was never asked (and may be down).
    bool anyAsset = false;
    for (size_t group = 0; group < state->numberOfKeyGroupsForProcessor(*processor) && !anyAsset; ++group) {
        std::string readError;
        anyAsset = !state->processor_assetIDsForKeyGroup(*processor, group, &readError).empty();
        // A store that could not be read is no store without notes.
        if (!readError.empty()) {
            std::fprintf(stderr, "annotations: could not read the store's annotations: %s\n", readError.c_str());
            return 1;
        }
    }
    if (!anyAsset) {
        std::printf("nothing to sync with %s: the store holds no notes (--asset ID reads a book's)\n", server.c_str());
        return 0;
    }
    auto controller = std::make_shared<QVCloudSyncController>();
    controller->setDefaultDomain(kSyncDomain);
    controller->setDefaultGetURL(NSURL::URLWithString(server + "/sync/get"));
    controller->setDefaultSetURL(NSURL::URLWithString(server + "/sync/set"));
    controller->authenticationController()->setShouldAuthenticate(true);
    auto runner = std::make_shared<AEAnnotationSyncRunner>(controller, processor);
    int status = 1;
    runner->run([&](bool success, const std::vector<QVCloudSyncError>& failures) {
        for (const auto& f : failures)
            std::fprintf(stderr, "annotations: sync failed: %s\n", f.explanationForServer(server).c_str());
        // What the server holds but could not be merged here (the local notes could not be read) is no sync.
        const auto unmerged = processor->unmergedReasons();
        for (const auto& what : unmerged)
            std::fprintf(stderr, "annotations: sync failed: could not read %s to merge what the server holds\n", what.c_str());
        status = success && unmerged.empty() ? 0 : 1;
        if (status == 0) std::printf("synced with %s\n", server.c_str());
        // What could not be sent at all, whether or not the rest went: it would never reach the server.
        if (const size_t leftOut = processor->leftOutAnnotations().size(); leftOut > 0)
            std::printf("not sent: %zu annotation%s whose text a sync cannot carry (each named in a warning)\n", leftOut,
                        leftOut == 1 ? "" : "s");
        NSRunLoop::mainRunLoop()->stop();
    });
    NSRunLoop::mainRunLoop()->run();
    controller->setEnabled(false);
    // The sync went through but its record did not: a failed save of stored data, which the exit says.
    if (const auto reason = state->unsavedReason()) {
        std::fprintf(stderr, "annotations: what was sent is not recorded (%s): the next sync sends it again\n", reason->c_str());
        status = 1;
    }
    return status;
}

// What a command takes: how many positional arguments, what they name (for the message when one is
// empty), which options, and which of them are text that is stored, sent or written into a page
// ("ASSET" for the positional one).
struct CommandShape {
    size_t minimum, maximum;
    const char* argument;
    std::set<std::string> withValue, flags;
    std::set<std::string> text;
};

const std::map<std::string, CommandShape>& commandShapes() {
    static const auto& shapes = *new std::map<std::string, CommandShape>{
        {"import", {1, 1, "SIDECAR", {}, {}, {}}},
        // The file's name keys the generation the user defaults keep for it, which must be text.
        {"export-sidecar", {1, 1, "FILE", {}, {}, {"FILE"}}},
        {"list", {0, 1, "ASSET", {}, {}, {}}},
        {"add",
         {1, 1, "ASSET", {"--text", "--note", "--style", "--chapter", "--location"}, {}, {"ASSET", "--text", "--note", "--chapter", "--location"}}},
        // The book's name is the page's title unless --title is given.
        {"html", {1, 1, "ASSET", {"--title", "--author"}, {"--inline-images"}, {"ASSET", "--title", "--author"}}},
        {"sync", {0, 0, "", {"--server", "--asset"}, {}, {"--asset"}}},
        {"--sample", {0, 0, "", {}, {}, {}}},
        {"sample", {0, 0, "", {}, {}, {}}},
        // What is highlighted in the window is stored under the book's name.
        {"show", {1, 1, "ASSET", {"--snapshot", "--device", "--script", "--script-file", "--ax-dump"}, {"--night"}, {"ASSET"}}},
    };
    return shapes;
}

// The store's backups in its folder ("<store file>.<seconds>.bak"), to tell when opening the store
// moved a damaged one aside.
std::set<std::string> storeBackups(const std::string& storePath) {
    std::set<std::string> out;
    const std::filesystem::path store(storePath);
    const std::string prefix = store.filename().string() + ".";
    for (const auto& name : FileCalls::list(store.parent_path().string()).value_or(std::vector<std::string>{}))
        if (name.starts_with(prefix) && name.ends_with(".bak")) out.insert((store.parent_path() / name).string());
    return out;
}

// SQLite's result code behind a store error (0 when there is none).
int sqliteCodeOf(const NSError& error) {
    const Value& code = error.userInfo["NSSQLiteErrorDomain"];
    return code.isNumber() ? int(code.integerValue()) : 0;
}

// Why the store cannot be used, in the user's words.
std::string storeFailure(const NSError& error, double waited) {
    const int code = sqliteCodeOf(error);
    if (SQLiteConnection::isBusyCode(code)) {
        char text[160];
        std::snprintf(text, sizeof text, "the store is busy: another program holds its write lock (waited %g s); try again when it is done",
                      waited);
        return text;
    }
    if (SQLiteConnection::isFullCode(code)) {
        return "the disk is full: the store is untouched; free some space and try again (" + error.localizedDescription() + ")";
    }
    return error.localizedDescription();
}

}  // namespace

static int annotationsMain(int argc, char** argv) {
    // Log lines go to standard error: standard output carries the command's results (list's JSON).
    QVLoggerLogToStandardError(*QVLogger::sharedLogger());
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string folder = std::getenv("MB_ANNOTATION_STORE") ? std::getenv("MB_ANNOTATION_STORE") : "";
    double wait = 30;
    std::vector<std::string> rest;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--help" || a == "-h") {
            std::fputs(usage(), stdout);
            return 0;
        }
        if (a == "--store" || a == "--wait") {
            if (i + 1 >= arguments.size()) return commandLineError(a + " needs a value");
            const std::string& value = arguments[++i];
            if (a == "--store") {
                // An empty folder names nothing: the default store would be used without a word.
                if (value.empty()) return commandLineError("--store must name a folder");
                folder = value;
            } else {
                const auto seconds = wholeNumberIn(value, 0, 86400);
                if (!seconds) return commandLineError("--wait must be a whole number of seconds from 0 to 86400: " + value);
                wait = double(*seconds);
            }
        } else {
            rest.push_back(a);
        }
    }
    if (rest.empty()) return commandLineError("no command given");
    const std::string command = rest[0];
    const auto shape = commandShapes().find(command);
    if (shape == commandShapes().end()) return commandLineError("unknown command: " + command);
    std::vector<std::string> args(rest.begin() + 1, rest.end());
    auto options = parseOptions(args, shape->second.withValue, shape->second.flags);
    if (!options) return commandLineError("bad option for " + command);
    const auto& positional = options->positional;
    if (positional.size() < shape->second.minimum || positional.size() > shape->second.maximum)
        return commandLineError("wrong number of arguments for " + command);
    // An empty book or file name names nothing: refused here, before the store is opened.
    for (const auto& argument : positional)
        if (argument.empty()) return commandLineError(command + ": " + shape->second.argument + " must not be empty");
    if (options->named.count("--asset"))
        for (const auto& asset : options->named.at("--asset"))
            if (asset.empty()) return commandLineError(command + ": --asset must not be empty");
    // What is stored is read back as JSON and property lists, what is sent goes as an XML property list,
    // and the HTML page is UTF-8: all hold only UTF-8 text, and the XML ones none of the characters XML
    // forbids. A note of other text would be stored and then left out of every sync (of every listing,
    // export and page too when it is not UTF-8); a sidecar's name keys a user default.
    for (const auto& name : shape->second.text) {
        const auto given = name == shape->second.argument ? positional : options->named.count(name) ? options->named.at(name) : std::vector<std::string>();
        for (const auto& value : given) {
            if (!NSString::isValidUTF8(value)) return commandLineError(command + ": " + name + " is not valid UTF-8 text");
            if (const auto forbidden = NSString::characterXMLForbids(value))
                return commandLineError(command + ": " + name + " holds " + NSString::codePointName(*forbidden) + ", a character a property list cannot hold");
        }
    }
    int64_t style = 3;
    if (command == "add" && options->one("--style")) {
        const auto given = wholeNumberIn(*options->one("--style"), 0, 6);
        if (!given) return commandLineError("--style must be a whole number from 0 to 6: " + *options->one("--style"));
        style = *given;
    }
    if (command == "show") {
        const std::string device = options->one("--device").value_or("tablet");
        if (device != "phone" && device != "tablet") return commandLineError("--device must be phone or tablet: " + device);
        if (std::string scaleError; !WindowHost::checkScaleVariable(&scaleError)) return commandLineError(scaleError);
    }

    if (folder.empty()) folder = NSApplicationDirectories::documents();
    auto openStore = [&](bool readOnly) {
        auto opened = std::make_shared<AEAnnotationProvider>(AEAnnotationProvider::storePathInDirectory(folder));
        // A lock held by another program is waited for (SQLite retries until the time is up).
        if (const auto& loader = opened->localPersistentStoreLoader()) {
            loader->setStoreTimeout(wait);
            loader->setReadOnly(readOnly);
        }
        return opened;
    };
    auto provider = openStore(false);
    const auto backupsBefore = storeBackups(provider->storePath());
    NSError error;
    if (!provider->loadCoreData(&error)) {
        // A command that only reads still reads a store it cannot write (a read-only home, a full
        // disk); a busy store is waited for and reported, as for every command.
        const int code = sqliteCodeOf(error);
        const bool onlyReads = command == "list" || command == "export-sidecar" || command == "html" || command == "show";
        NSError readError;
        if (onlyReads && !SQLiteConnection::isBusyCode(code) && (provider = openStore(true))->loadCoreData(&readError)) {
            std::fprintf(stderr, "annotations: the store in %s cannot be written (%s): it is only read\n", folder.c_str(),
                         storeFailure(error, wait).c_str());
        } else {
            std::fprintf(stderr, "annotations: cannot open the store in %s: %s\n", folder.c_str(), storeFailure(error, wait).c_str());
            return 1;
        }
    }
    for (const auto& backup : storeBackups(provider->storePath()))
        if (!backupsBefore.count(backup)) {
            std::fprintf(stderr,
                         "annotations: the store in %s failed its integrity check: it was moved aside to %s and an empty store "
                         "made in its place; nothing was done (run the command again to use the new store)\n",
                         folder.c_str(), backup.c_str());
            return 1;
        }

    int status = 1;
    if (command == "import") status = importSidecar(provider, positional[0]);
    else if (command == "export-sidecar") status = exportSidecar(provider, positional[0]);
    else if (command == "list") status = list(provider, positional.empty() ? std::nullopt : std::optional<std::string>(positional[0]));
    else if (command == "add") {
        auto context = provider->newManagedObjectContext();
        auto a = addAnnotation(context, positional[0], *options, style);
        NSError saveError;
        status = provider->saveManagedObjectContext(context, &saveError) ? 0 : 1;
        if (status == 0) std::printf("%s\n", a->annotationUuid().value_or("").c_str());
        else std::fprintf(stderr, "annotations: could not add the annotation: %s\n", storeFailure(saveError, wait).c_str());
    } else if (command == "html") status = html(provider, positional[0], *options);
    else if (command == "sync") status = sync(provider, folder, *options);
    else if (command == "--sample" || command == "sample") status = sample(provider);
    else if (command == "show") {
        AnnotationShowOptions show;
        show.asset = positional[0];
        show.snapshotDirectory = options->one("--snapshot");
        show.device = options->one("--device").value_or("tablet");
        show.night = options->flags.count("--night") > 0;
        // The headless host's options, in the order given.
        for (size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "--script" || args[i] == "--script-file" || args[i] == "--ax-dump") {
                show.hostArguments.push_back(args[i]);
                show.hostArguments.push_back(args[++i]);
            }
        status = showAnnotationPage(provider, show);
    }
    NSUserDefaults::standardUserDefaults()->synchronize();
    WorkerPool::shared().waitUntilIdle(std::chrono::seconds(5));
    return status;
}

int main(int argc, char** argv) {
    return ProcessShutdown::runMain("annotations", [&] { return annotationsMain(argc, argv); });
}
