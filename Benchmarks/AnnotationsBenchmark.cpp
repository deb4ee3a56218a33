// The annotations engine beside the plain work underneath it:
// - merging 10,000 annotation dictionaries into an empty store and saving, beside inserting the
//   same rows with bare SQLite in one transaction (goal: within 3x);
// - fetching one asset's 10,000 annotations sorted by location, beside the bare SELECT into structs
//   (goal: within 2x);
// - the HTML export of 10,000 notes, beside building the same text with plain appends, strftime and
//   an inline escape (goal: within 1.5x).
// All run under the program's allocator settings.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Annotations/AEAnnotationHTMLGenerator.h"
#include "Annotations/AEAnnotationProvider.h"
#include "BenchmarkRuns.h"
#include "ProgramAllocator.h"
#include "System/ProcessMemory.h"
#include "System/TemporaryFolder.h"

namespace {

// Run once, a few hundred annotations: every statement and page of the export still runs.
const int kCount = BenchmarkRuns::workload(10000, 400);

struct Folder {
    TemporaryFolder made{"annotations-bench"};
    std::string path = made.path();
};

Value::Array incoming() {
    Value::Array rows;
    rows.reserve(kCount);
    for (int i = 0; i < kCount; ++i)
        rows.emplace_back(Value::Dictionary{{"annotationUuid", "uuid-" + std::to_string(i)},
                                            {"annotationAssetID", "book"},
                                            {"annotationCreatorIdentifier", kAEAnnotationCreatorIdenfitier_RodudI},
                                            {"annotationType", 2},
                                            {"annotationDeleted", false},
                                            {"annotationNote", "A note about passage " + std::to_string(i)},
                                            {"annotationSelectedText", "The selected words of passage " + std::to_string(i)},
                                            {"annotationStyle", i % 5 + 1},
                                            {"plLocationRangeStart", (i * 7919) % kCount},
                                            {"annotationCreationDate", 1600000000 + i},
                                            {"annotationModificationDate", 1600000000 + i}});
    return rows;
}

// The columns of the store's annotation table, with its types.
std::string tableColumns() {
    std::string out = "Z_PK INTEGER PRIMARY KEY AUTOINCREMENT";
    // Each call builds the model afresh: the entity is held here while its attributes are read.
    const auto entity = AEAnnotation::managedObjectModel()->entityNamed(kAEAnnotationEntityName);
    for (const auto& attribute : entity->attributes()) {
        const char* type = "TEXT";
        switch (attribute.attributeType) {
        case NSDateAttributeType: type = "REAL"; break;
        case NSBinaryDataAttributeType: type = "BLOB"; break;
        case NSStringAttributeType: break;
        default: type = "INTEGER";
        }
        out += ", \"" + attribute.name + "\" " + type;
    }
    return out;
}

void BM_MergeDictionariesIntoEmptyStore(benchmark::State& state) {
    useProgramAllocator();
    const auto rows = incoming();
    for (auto _ : state) {
        state.PauseTiming();
        Folder folder;
        auto provider = std::make_shared<AEAnnotationProvider>(AEAnnotationProvider::storePathInDirectory(folder.path));
        provider->loadCoreData();
        auto context = provider->newManagedObjectContext();
        state.ResumeTiming();
        AEAnnotation::mergeServerAnnotations_forAssetID_intoMoc(rows, "book", context);
        provider->saveManagedObjectContext(context);
        state.PauseTiming();
        context.reset();
        provider.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_MergeDictionariesIntoEmptyStore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareSQLiteInsertSameRows(benchmark::State& state) {
    useProgramAllocator();
    const auto rows = incoming();
    for (auto _ : state) {
        state.PauseTiming();
        Folder folder;
        sqlite3* db = nullptr;
        sqlite3_open((folder.path + "/bare.sqlite").c_str(), &db);
        // The store's table: every attribute of the model a column, so both sides write rows of one shape.
        sqlite3_exec(db, ("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; CREATE TABLE A (" + tableColumns() + ")").c_str(), nullptr,
                     nullptr, nullptr);
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO A (annotationUuid, annotationAssetID, annotationCreatorIdentifier, annotationType, annotationDeleted, "
                           "annotationNote, annotationSelectedText, annotationStyle, plLocationRangeStart, annotationCreationDate, "
                           "annotationModificationDate) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                           -1, &insert, nullptr);
        for (const auto& row : rows) {
            auto text = [&](int column, const char* key) {
                const auto s = row[key].asString();
                sqlite3_bind_text(insert, column, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
            };
            text(1, "annotationUuid");
            text(2, "annotationAssetID");
            text(3, "annotationCreatorIdentifier");
            sqlite3_bind_int64(insert, 4, row["annotationType"].integerValue());
            sqlite3_bind_int64(insert, 5, row["annotationDeleted"].integerValue());
            text(6, "annotationNote");
            text(7, "annotationSelectedText");
            sqlite3_bind_int64(insert, 8, row["annotationStyle"].integerValue());
            sqlite3_bind_int64(insert, 9, row["plLocationRangeStart"].integerValue());
            sqlite3_bind_double(insert, 10, row["annotationCreationDate"].doubleValue() - 978307200.0);
            sqlite3_bind_double(insert, 11, row["annotationModificationDate"].doubleValue() - 978307200.0);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        // A baseline whose table or inserts failed would measure nothing: every row must be there.
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM A", -1, &count, nullptr);
        const bool whole = count && sqlite3_step(count) == SQLITE_ROW && sqlite3_column_int64(count, 0) == kCount;
        sqlite3_finalize(count);
        sqlite3_close(db);
        state.ResumeTiming();
        if (!whole) {
            state.SkipWithError("the bare inserts did not write every row");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_BareSQLiteInsertSameRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// A store holding one asset's 10,000 annotations (and another asset's, which the fetch skips).
struct FilledStore {
    Folder folder;
    std::shared_ptr<AEAnnotationProvider> provider;
    FilledStore() {
        provider = std::make_shared<AEAnnotationProvider>(AEAnnotationProvider::storePathInDirectory(folder.path));
        provider->loadCoreData();
        auto context = provider->newManagedObjectContext();
        AEAnnotation::mergeServerAnnotations_forAssetID_intoMoc(incoming(), "book", context);
        auto other = incoming();
        for (auto& row : other) {
            row.mutableDictionary().set("annotationAssetID", "other");
            row.mutableDictionary().set("annotationUuid", "o" + std::string(*row["annotationUuid"].asString()));
        }
        AEAnnotation::mergeServerAnnotations_forAssetID_intoMoc(other, "other", context);
        provider->saveManagedObjectContext(context);
    }
};

void BM_FetchAssetSortedByLocation(benchmark::State& state) {
    useProgramAllocator();
    FilledStore store;
    size_t found = 0;
    for (auto _ : state) {
        auto context = store.provider->newManagedObjectContext();
        NSFetchRequest request(kAEAnnotationEntityName);
        request.setPredicate(AEAnnotation::predicateForAnnotationsWithAssetID_includingDeleted("book", false));
        request.setSortDescriptors({NSSortDescriptor::sortDescriptorWithKey_ascending("plLocationRangeStart", true)});
        request.setReturnsObjectsAsFaults(false);
        auto objects = context->executeFetchRequest_error(request, nullptr);
        found = objects ? objects->size() : 0;
        for (const auto& o : *objects) benchmark::DoNotOptimize(std::static_pointer_cast<AEAnnotation>(o)->plLocationRangeStart());
    }
    if (found != static_cast<size_t>(kCount)) state.SkipWithError("wrong count");
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_FetchAssetSortedByLocation)->Unit(benchmark::kMillisecond);

// A row as plain values: every attribute the objects hold, each kind in its own array.
struct BareRow {
    int64_t key = 0;
    std::array<std::string, 20> texts;
    std::array<int64_t, 7> integers{};
    std::array<double, 2> dates{};
    std::vector<uint8_t> data;
};

// The same SELECT the fetch makes (every attribute of the rows, so both sides read the same
// columns) through one prepared statement into structs.
void BM_BareSelectSortedByLocation(benchmark::State& state) {
    useProgramAllocator();
    FilledStore store;
    const auto entity = AEAnnotation::managedObjectModel()->entityNamed(kAEAnnotationEntityName);
    std::string columns = "Z_PK";
    std::vector<NSAttributeType> types;
    for (const auto& attribute : entity->attributes()) {
        columns += ", \"" + attribute.name + "\"";
        types.push_back(attribute.attributeType);
    }
    const auto countOf = [&](NSAttributeType type) { return size_t(std::count(types.begin(), types.end(), type)); };
    if (countOf(NSStringAttributeType) != BareRow().texts.size() || countOf(NSDateAttributeType) != BareRow().dates.size() ||
        types.size() - countOf(NSStringAttributeType) - countOf(NSDateAttributeType) - countOf(NSBinaryDataAttributeType) !=
            BareRow().integers.size())
        return state.SkipWithError("the model's attributes no longer fit BareRow");
    sqlite3* db = nullptr;
    sqlite3_open((store.folder.path + "/" + AEAnnotationProvider::storeName() + ".sqlite").c_str(), &db);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db,
                       ("SELECT " + columns + " FROM AEAnnotation WHERE annotationAssetID = ? AND annotationDeleted = 0 "
                        "ORDER BY plLocationRangeStart, Z_PK").c_str(),
                       -1, &select, nullptr);
    size_t found = 0;
    for (auto _ : state) {
        std::vector<BareRow> rows;
        sqlite3_bind_text(select, 1, "book", -1, SQLITE_STATIC);
        while (sqlite3_step(select) == SQLITE_ROW) {
            BareRow& row = rows.emplace_back();
            row.key = sqlite3_column_int64(select, 0);
            size_t text = 0, integer = 0, date = 0;
            for (size_t i = 0; i < types.size(); ++i) {
                const int c = int(i + 1);
                switch (types[i]) {
                case NSStringAttributeType:
                    if (const auto* t = sqlite3_column_text(select, c))
                        row.texts[text].assign(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(select, c)));
                    ++text;
                    break;
                case NSDateAttributeType: row.dates[date++] = sqlite3_column_double(select, c); break;
                case NSBinaryDataAttributeType:
                    if (const auto* b = static_cast<const uint8_t*>(sqlite3_column_blob(select, c)))
                        row.data.assign(b, b + sqlite3_column_bytes(select, c));
                    break;
                default: row.integers[integer++] = sqlite3_column_int64(select, c); break;
                }
            }
        }
        sqlite3_reset(select);
        found = rows.size();
        benchmark::DoNotOptimize(rows.data());
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    if (found != static_cast<size_t>(kCount)) state.SkipWithError("wrong count");
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_BareSelectSortedByLocation)->Unit(benchmark::kMillisecond);

// Page faults of the process so far: on this machine a fresh page costs tens of microseconds, so a
// document of a few MB spends most of its time on them, and the counter shows how many each side took.
long pageFaultsSoFar() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

struct Notes : AEAnnotationHTMLGeneratorDelegate {
    AEAnnotation::List annotations;
    size_t annotationHTMLGeneratorNumberOfAnnotations() override { return annotations.size(); }
    AEAnnotationRef annotationHTMLGeneratorAnnotationAtIndex(size_t i) override { return annotations[i]; }
    std::optional<std::string> annotationHTMLGeneratorChapterTitleForAnnotation(const AEAnnotation& a) override { return a.chapterTitle(); }
};

// 10,000 highlights with notes, in a store of their own (kept unsaved in one context).
struct NotesFixture {
    Folder folder;
    std::shared_ptr<AEAnnotationProvider> provider;
    NSManagedObjectContextRef context;
    std::shared_ptr<Notes> book = std::make_shared<Notes>();
    NotesFixture() {
        provider = std::make_shared<AEAnnotationProvider>(AEAnnotationProvider::storePathInDirectory(folder.path));
        provider->loadCoreData();
        context = provider->newManagedObjectContext();
        for (int i = 0; i < kCount; ++i) {
            auto a = AEAnnotation::insertAnnotationWithAssetID_creatorIdentifier_annotationUuid_intoManagedObjectContext(
                "book", kAEAnnotationCreatorIdenfitier_RodudI, "u" + std::to_string(i), context);
            a->setAnnotationNote("Note " + std::to_string(i) + " with <markup> & a line\nbreak");
            a->setChapterTitle("Chapter " + std::to_string(i / 100));
            a->setAnnotationStyle(i % 6 + 1);
            book->annotations.push_back(a);
        }
    }
};

// Both sides of the export's pair are measured twice: under the program's settings, where every
// document of 3.4 MB is a block of its own, given fresh pages (about 1,145 faults a side, which cost
// 30 to 70 us each on this machine and make up most of the time), and with those pages kept (both
// sides' documents taken from, and given back to, the heap, where the next one finds them: the
// text's own work, as a machine where fresh pages cost little would see it). Only the large-block
// threshold changes; the periodic give-back still runs on both sides.
struct PagesKept {
    explicit PagesKept(bool kept) : kept_(kept) {
        if (!kept_) return;
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 128 << 20);
    }
    ~PagesKept() {
        if (kept_) ProcessMemory::giveLargeBlocksTheirOwnPages();  // the program's settings again
    }
    PagesKept(const PagesKept&) = delete;
    PagesKept& operator=(const PagesKept&) = delete;

private:
    bool kept_;
};

void htmlExport(benchmark::State& state, bool pagesKept) {
    useProgramAllocator();
    NotesFixture fixture;
    AEAnnotationHTMLGenerator generator;
    generator.title = "A Book";
    generator.author = "An Author";
    generator.setDelegate(fixture.book);
    const PagesKept pages(pagesKept);
    size_t bytes = 0;
    // One document before the timing, on both sides: each repetition starts from a fixture made
    // afresh, and its first document found the objects cold and, with pages kept, faulted in the
    // pages every later one reuses (about 800 faults a repetition, 30 to 70 us each on a busy
    // machine: up to a tenth of a half-second repetition, more or less with the load).
    benchmark::DoNotOptimize(generator.documentString().size());
    const long faults = pageFaultsSoFar();
    for (auto _ : state) {
        auto document = generator.documentString();
        bytes = document.size();
        benchmark::DoNotOptimize(document.data());
    }
    state.counters["faults"] = benchmark::Counter(double(pageFaultsSoFar() - faults), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_HTMLExport(benchmark::State& state) { htmlExport(state, false); }
BENCHMARK(BM_HTMLExport)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// A note as plain values, read out of its object beforehand.
struct BareNote {
    std::string note, chapter;
    time_t created = 0;
    const std::string* css = nullptr;
};

// The floor: the same document from plain values, with the C library's strftime for each note's day
// and an inline escape, into a string made at the document's final size; its header and footer are
// the export's own, taken once. It leaves out reading the annotation objects, loading the three
// templates, the day's text from ICU's long style (made once per day by the export, per note here),
// and working out the document's size. The output is checked to be the export's.
void bareHTMLSameText(benchmark::State& state, bool pagesKept) {
    useProgramAllocator();
    NotesFixture fixture;
    std::array<std::string, 8> styles;  // 0 to 6, and underlined
    for (int64_t style = 0; style < 7; ++style) styles[size_t(style)] = AEAnnotationHTMLGenerator::highlightCSSForAnnotationStyle(style);
    styles[7] = AEAnnotationHTMLGenerator::highlightCSSForAnnotationStyle_underline(0, true);
    std::vector<BareNote> notes;
    for (const auto& a : fixture.book->annotations) {
        const int64_t style = a->storedAnnotationStyle();
        notes.push_back({*a->annotationNote(), a->chapterTitle().value_or(""),
                         time_t(a->annotationCreationDate()->timeIntervalSince1970()),
                         &styles[a->annotationIsUnderline() ? 7 : size_t(std::clamp<int64_t>(style, 0, 6))]});
    }
    auto escape = [](std::string& out, std::string_view text) {
        for (char c : text) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&#39;"; break;
                case '\n': out += "<br>\n"; break;  // only in notes, where a line break is one
                default: out += c;
            }
        }
    };
    auto body = [&](std::string& out) {
        char month[32], day[64];
        for (const BareNote& n : notes) {
            tm local{};
            localtime_r(&n.created, &local);
            // ISO C's strftime has no unpadded day: the month's name from it, the numbers by hand.
            strftime(month, sizeof month, "%B", &local);
            std::snprintf(day, sizeof day, "%s %d, %d", month, local.tm_mday, local.tm_year + 1900);
            out += "\n<tr class=\"date\"><td colspan=\"2\" class=\"entry\"><span class=\"swatch\" style=\"";
            out += *n.css;
            out += "\">Aa</span><div class=\"body\" dir=\"auto\"><div class=\"meta\"><span class=\"when\">";
            escape(out, day);
            out += "</span><span class=\"chapter\">";
            escape(out, n.chapter);
            out += "</span></div><div class=\"note\">";
            escape(out, n.note);
            out += "</div></div></td></tr>\n";
        }
    };
    // The export's header and footer around the same notes: the floor writes the same document.
    AEAnnotationHTMLGenerator generator;
    generator.title = "A Book";
    generator.author = "An Author";
    generator.setDelegate(fixture.book);
    const std::string exported = generator.documentString();
    std::string notesText;
    body(notesText);
    const size_t at = exported.find(notesText);
    if (at == std::string::npos) return state.SkipWithError("the floor does not write the export's notes");
    const std::string header = exported.substr(0, at), footer = exported.substr(at + notesText.size());
    const PagesKept pages(pagesKept);
    size_t bytes = 0;
    auto document = [&] {
        std::string out;
        out.reserve(exported.size());  // at its final size at once, as no export can know it
        out += header;
        body(out);
        out += footer;
        return out;
    };
    benchmark::DoNotOptimize(document().size());  // as the export's side: one before the timing
    const long faults = pageFaultsSoFar();
    for (auto _ : state) {
        std::string out = document();
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["faults"] = benchmark::Counter(double(pageFaultsSoFar() - faults), benchmark::Counter::kAvgIterations);
    if (bytes != exported.size()) state.SkipWithError("the floor's document differs in size from the export's");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_BareHTMLSameText(benchmark::State& state) { bareHTMLSameText(state, false); }
BENCHMARK(BM_BareHTMLSameText)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_HTMLExport_PagesKept(benchmark::State& state) { htmlExport(state, true); }
BENCHMARK(BM_HTMLExport_PagesKept)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_BareHTMLSameText_PagesKept(benchmark::State& state) { bareHTMLSameText(state, true); }
BENCHMARK(BM_BareHTMLSameText_PagesKept)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
