// Insert and read of 10,000 items of 64 KiB through the item cache, beside bare SQLite with the same
// schema, pragmas and prepared statements, measured in the same run (goal: within 1.3x of bare SQLite).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchmarkRuns.h"
#include "Cache/QVPersistentCache.h"
#include "System/TemporaryFolder.h"

namespace {

// Run once, a few hundred items still fill several pages of the file and its index.
const int kItems = BenchmarkRuns::workload(10000, 300);
constexpr size_t kItemSize = 64 * 1024;

std::string keyFor(int i) { return "https://content.example/posters/" + std::to_string(i) + "-{600.000000,900.000000}"; }

Value::Data itemBytes(int i) {
    Value::Data data(kItemSize);
    for (size_t j = 0; j < data.size(); ++j) data[j] = static_cast<uint8_t>(i * 31 + j);
    return data;
}

// The same file layout the cache makes, driven directly.
class BareStore {
public:
    explicit BareStore(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            std::abort();
        exec("pragma page_size=32768");
        exec("create table if not exists items (pk integer primary key, key text, accessDate date, width integer, "
             "height integer, bpc integer, bpp integer, bpr integer, scale float, mimeType text, resourceSize integer, "
             "resourceData blob)");
        exec("create index if not exists items_key_index on items (key)");
        exec("pragma journal_mode=WAL");
        exec("pragma synchronous=normal");
        exec("pragma locking_mode=exclusive");
        prepare("insert into items (key, accessDate, mimeType, resourceSize, resourceData) values (?,?,?,?,?)", &insert_);
        prepare("select pk, resourcedata from items where key = ? limit 1", &select_);
    }
    ~BareStore() {
        sqlite3_finalize(insert_);
        sqlite3_finalize(select_);
        sqlite3_close_v2(db_);
    }
    void insert(const std::string& key, const Value::Data& data) {
        sqlite3_bind_text64(insert_, 1, key.data(), key.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        sqlite3_bind_double(insert_, 2, 0);
        sqlite3_bind_text(insert_, 3, "application/octet-stream", -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert_, 4, static_cast<sqlite3_int64>(data.size()));
        sqlite3_bind_blob64(insert_, 5, data.data(), data.size(), SQLITE_TRANSIENT);
        if (sqlite3_step(insert_) != SQLITE_DONE) std::abort();
        sqlite3_reset(insert_);
        sqlite3_clear_bindings(insert_);
    }
    Value::Data read(const std::string& key) {
        sqlite3_bind_text64(select_, 1, key.data(), key.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        Value::Data data;
        if (sqlite3_step(select_) == SQLITE_ROW) {
            const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(select_, 1));
            data.assign(bytes, bytes + sqlite3_column_bytes(select_, 1));
        }
        sqlite3_reset(select_);
        sqlite3_clear_bindings(select_);
        return data;
    }

private:
    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    }
    void prepare(const char* sql, sqlite3_stmt** statement) {
        if (sqlite3_prepare_v2(db_, sql, -1, statement, nullptr) != SQLITE_OK) std::abort();
    }
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
};

const std::vector<Value::Data>& items() {
    static const auto all = [] {
        std::vector<Value::Data> v;
        v.reserve(kItems);
        for (int i = 0; i < kItems; ++i) v.push_back(itemBytes(i));
        return v;
    }();
    return all;
}

void BM_ItemCacheInsert(benchmark::State& state) {
    const auto& data = items();
    for (auto _ : state) {
        state.PauseTiming();
        {
            const TemporaryFolder folder("item-cache-bench");
            auto cache = QVPersistentCache::initWithPath_maxSize(folder.pathFor("items.cache"), 0);
            state.ResumeTiming();
            for (int i = 0; i < kItems; ++i) cache->insertData_forKey_mimeType(data[i], keyFor(i), "application/octet-stream");
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    state.SetBytesProcessed(state.iterations() * kItems * static_cast<int64_t>(kItemSize));
}

void BM_BareSQLiteInsert(benchmark::State& state) {
    const auto& data = items();
    for (auto _ : state) {
        state.PauseTiming();
        {
            const TemporaryFolder folder("item-cache-bench");
            BareStore store(folder.pathFor("items.cache"));
            state.ResumeTiming();
            for (int i = 0; i < kItems; ++i) store.insert(keyFor(i), data[i]);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    state.SetBytesProcessed(state.iterations() * kItems * static_cast<int64_t>(kItemSize));
}

void BM_ItemCacheRead(benchmark::State& state) {
    const TemporaryFolder folder("item-cache-bench");
    auto cache = QVPersistentCache::initWithPath_maxSize(folder.pathFor("items.cache"), 0);
    for (int i = 0; i < kItems; ++i) cache->insertData_forKey_mimeType(items()[i], keyFor(i), "application/octet-stream");
    for (auto _ : state)
        for (int i = 0; i < kItems; ++i) benchmark::DoNotOptimize(cache->dataForKey(keyFor(i)));
    state.SetItemsProcessed(state.iterations() * kItems);
    state.SetBytesProcessed(state.iterations() * kItems * static_cast<int64_t>(kItemSize));
    cache.reset();
}

void BM_BareSQLiteRead(benchmark::State& state) {
    const TemporaryFolder folder("item-cache-bench");
    {
        BareStore store(folder.pathFor("items.cache"));
        for (int i = 0; i < kItems; ++i) store.insert(keyFor(i), items()[i]);
        for (auto _ : state)
            for (int i = 0; i < kItems; ++i) benchmark::DoNotOptimize(store.read(keyFor(i)));
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    state.SetBytesProcessed(state.iterations() * kItems * static_cast<int64_t>(kItemSize));
}

BENCHMARK(BM_ItemCacheInsert)->Unit(benchmark::kMillisecond)->Iterations(BenchmarkRuns::iterations(3));
BENCHMARK(BM_BareSQLiteInsert)->Unit(benchmark::kMillisecond)->Iterations(BenchmarkRuns::iterations(3));
BENCHMARK(BM_ItemCacheRead)->Unit(benchmark::kMillisecond)->Iterations(BenchmarkRuns::iterations(5));
BENCHMARK(BM_BareSQLiteRead)->Unit(benchmark::kMillisecond)->Iterations(BenchmarkRuns::iterations(5));

} // namespace
