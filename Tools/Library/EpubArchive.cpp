#include "Library/EpubArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ArchiveCopier/ArchiveCopier.h"
#include "ArchiveCopier/ArchiveNameLocale.h"
#include "Library/BookFile.h"
#include "System/ByteSize.h"
#include "System/ProcessLiveness.h"

namespace fs = std::filesystem;

namespace {

using Parts = std::vector<std::string>;

Parts splitPath(const std::string& path) {
    Parts parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

// One book being expanded: every path named so far, as a tree of nodes, and the links seen so far,
// each from the node where it really sits to the node where it really leads, both inside the book.
// A path is followed part by part from a node, one look-up each and no copy of what came before, so
// a long path costs its length and not the square of it; every part followed counts against one
// budget for the whole book.
class Expansion {
public:
    using Node = uint32_t;
    static constexpr Node kRoot = 0;

    Expansion() { nodes_.push_back({kRoot, kNoLink, 0}); }

    // Follows the parts of `path` (split at "/") from `from` as the file system would once the links
    // seen so far exist: ".." climbs from where a link led, not from its name. False when a step
    // leaves the book or the book's paths have used up their budget (`*overBudget` then says so).
    bool resolve(Node from, std::string_view path, Node* out, bool* overBudget) {
        Node at = from;
        for (size_t i = 0; i <= path.size();) {
            size_t end = path.find('/', i);
            if (end == std::string_view::npos) end = path.size();
            const std::string_view part = path.substr(i, end - i);
            i = end + 1;
            if (++partsFollowed_ > EpubArchive::kMaxPathParts) {
                *overBudget = true;
                return false;
            }
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                if (at == kRoot) return false;
                at = nodes_[at].parent;
                continue;
            }
            at = child(at, part);
            if (nodes_[at].link != kNoLink) at = nodes_[at].link;
        }
        *out = at;
        return true;
    }
    // The node named `name` in the folder `parent`, made when it is new.
    Node child(Node parent, std::string_view name) {
        auto known = nameIds_.find(name);
        if (known == nameIds_.end()) {
            known = nameIds_.emplace(std::string(name), uint32_t(names_.size())).first;
            names_.push_back(&known->first);
        }
        const uint64_t key = uint64_t(parent) << 32 | known->second;
        auto [it, added] = children_.try_emplace(key, Node(nodes_.size()));
        if (added) nodes_.push_back({parent, kNoLink, known->second});
        return it->second;
    }
    void addLink(Node at, Node leadsTo) {
        if (nodes_[at].link == kNoLink) links_.push_back(at);
        nodes_[at].link = leadsTo;
    }
    const std::vector<Node>& links() const { return links_; }
    Node linkTarget(Node at) const { return nodes_[at].link; }
    // The node's path from the book's root.
    std::string path(Node node) const {
        std::vector<const std::string*> parts;
        for (; node != kRoot; node = nodes_[node].parent) parts.push_back(names_[nodes_[node].name]);
        std::string out;
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
            if (!out.empty()) out.push_back('/');
            out.append(**it);
        }
        return out;
    }

private:
    static constexpr Node kNoLink = ~Node(0);
    struct Entry {
        Node parent;
        Node link;
        uint32_t name;  // in names_
    };
    // Names are kept once each; a node holds the number of its name.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    std::unordered_map<std::string, uint32_t, NameHash, std::equal_to<>> nameIds_;
    std::vector<const std::string*> names_;
    std::vector<Entry> nodes_;
    std::unordered_map<uint64_t, Node> children_;  // by parent and name
    std::vector<Node> links_;                     // in the order they were first seen
    uint64_t partsFollowed_ = 0;
};

// Holds its names' locale for as long as its archive lives (declared first, it goes last).
struct ReadArchive {
    ArchiveNameLocale names;
    archive* a = archive_read_new();
    ~ReadArchive() { archive_read_free(a); }
};

std::string archiveError(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown error";
}

bool refuse(std::string* reason, std::string text) {
    if (reason) *reason = std::move(text);
    return false;
}

// A refusal for a passing reason (a write or a read of the system that failed): it says nothing of
// the book.
bool refuseForNow(std::string* reason, bool* passing, std::string text) {
    if (passing) *passing = true;
    return refuse(reason, std::move(text));
}

// A file or folder of the book that could not be made in its expansion: the book's own shape when the
// failure comes from its names (a file where a folder of that name goes or the other way round, a name
// too long), on every run; any other failure (the disk, the expansions' folder) says nothing of it.
bool refuseMaking(std::string* reason, bool* passing, int error, std::string text) {
    const bool shape = error == ENOTDIR || error == EISDIR || error == EEXIST || error == ENAMETOOLONG || error == ELOOP;
    text += ": " + std::string(std::strerror(error));
    return shape ? refuse(reason, std::move(text)) : refuseForNow(reason, passing, std::move(text));
}

// The book's bytes for libarchive, read from an offset of our own through the book's file: a read
// that failed is known as one (its errno kept), whatever libarchive then makes of the bytes it lacks
// ("Truncated ZIP file header"), and such a failure says nothing of the book.
class BookSource {
public:
    explicit BookSource(const BookFile& file) : file_(file) {}
    BookSource(const BookSource&) = delete;
    BookSource& operator=(const BookSource&) = delete;

    // Opens the archive on the book; false when libarchive refused it.
    bool open(archive* a) {
        archive_read_set_read_callback(a, &BookSource::read);
        archive_read_set_seek_callback(a, &BookSource::seek);
        archive_read_set_skip_callback(a, &BookSource::skip);
        archive_read_set_callback_data(a, this);
        return archive_read_open1(a) == ARCHIVE_OK;
    }
    // The errno of the read that failed; 0 when none did.
    int failure() const { return failure_; }

private:
    static constexpr size_t kBlock = 64 * 1024;

    static la_ssize_t read(archive* a, void* data, const void** block) {
        auto& self = *static_cast<BookSource*>(data);
        for (;;) {
            const ssize_t n = self.file_.readAt(self.offset_, self.buffer_.get(), kBlock);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                self.failure_ = errno;
                archive_set_error(a, errno, "cannot read the book: %s", std::strerror(errno));
                return ARCHIVE_FATAL;
            }
            self.offset_ += static_cast<uint64_t>(n);
            *block = self.buffer_.get();
            return n;
        }
    }
    static la_int64_t seek(archive*, void* data, la_int64_t offset, int whence) {
        auto& self = *static_cast<BookSource*>(data);
        const la_int64_t base = whence == SEEK_SET ? 0
                                : whence == SEEK_CUR ? static_cast<la_int64_t>(self.offset_)
                                                     : static_cast<la_int64_t>(self.file_.size());
        if (offset < -base) return ARCHIVE_FATAL;
        self.offset_ = static_cast<uint64_t>(base + offset);
        return base + offset;
    }
    static la_int64_t skip(archive*, void* data, la_int64_t request) {
        auto& self = *static_cast<BookSource*>(data);
        if (request <= 0) return 0;
        self.offset_ += static_cast<uint64_t>(request);
        return request;
    }

    const BookFile& file_;
    uint64_t offset_ = 0;
    int failure_ = 0;
    std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kBlock);
};

// libarchive's refusal: the book's, unless a read of it failed, which says nothing of the book.
bool refuseArchive(const BookSource& source, std::string* reason, bool* passing, std::string text) {
    if (source.failure() != 0) return refuseForNow(reason, passing, std::string("cannot be read: ") + std::strerror(source.failure()));
    return refuse(reason, std::move(text));
}

std::string expandsTooMuch() {
    return "the book expands more than " + std::to_string(ArchiveCopier::kMaximumCompressionRatio) + " times its size";
}

// Writes the entry's data to `path` (a new regular file), at most the entry cap and what is left of
// the book's.
bool writeEntry(archive* a, const BookSource& source, const fs::path& path, const std::string& name, uint64_t* total, uint64_t ratioCap,
                std::string* reason, bool* passing) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (fs::is_directory(path, ec)) return refuse(reason, "entry " + name + " is both a folder and a file");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return refuseMaking(reason, passing, errno, "cannot write " + name);
    uint64_t written = 0;
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            ok = refuseArchive(source, reason, passing, "entry " + name + " cannot be read: " + archiveError(a));
            break;
        }
        written += static_cast<uint64_t>(n);
        *total += static_cast<uint64_t>(n);
        if (written > EpubArchive::kMaxEntryBytes) {
            ok = refuse(reason, "entry " + name + " is larger than " + ByteSize::describe(EpubArchive::kMaxEntryBytes));
            break;
        }
        if (*total > EpubArchive::kMaxBookBytes) {
            ok = refuse(reason, "the book is larger than " + ByteSize::describe(EpubArchive::kMaxBookBytes));
            break;
        }
        if (*total > ratioCap) {
            ok = refuse(reason, expandsTooMuch());
            break;
        }
        for (la_ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(fd, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = refuseForNow(reason, passing, "cannot write " + name + ": " + std::strerror(w < 0 ? errno : EIO));
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    if (::close(fd) != 0 && ok) ok = refuseForNow(reason, passing, "cannot write " + name + ": " + std::strerror(errno));
    return ok;
}

bool expandInto(const BookFile& file, const fs::path& staging, std::string* reason, bool* passing) {
    ReadArchive in;
    archive_read_support_format_zip(in.a);
    // Read from its start at offsets of its own, whoever read the descriptor before (to hash the book).
    BookSource source(file);
    if (!source.open(in.a)) return refuseArchive(source, reason, passing, "not a zip archive: " + archiveError(in.a));
    const uint64_t ratioCap = ArchiveCopier::maximumExpandedBytes(file.size());
    Expansion expansion;
    uint64_t total = 0;
    size_t entries = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int rc = archive_read_next_header(in.a, &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
            return refuseArchive(source, reason, passing, (entries == 0 ? "not a zip archive: " : "the archive is damaged: ") + archiveError(in.a));
        }
        if (++entries > EpubArchive::kMaxEntries)
            return refuse(reason, "more than " + std::to_string(EpubArchive::kMaxEntries) + " entries");
        const char* rawName = archive_entry_pathname(entry);
        const std::string name = rawName ? rawName : "";
        Parts parts = splitPath(name);
        bool climbs = false;
        for (const auto& p : parts) climbs = climbs || p == "..";
        if (name.empty()) return refuse(reason, "an entry's name is no text of its character set");
        if (name.front() == '/' || climbs) return refuse(reason, "entry " + name + " leaves the book");
        while (!parts.empty() && (parts.back().empty() || parts.back() == ".")) parts.pop_back();
        if (parts.empty()) continue;  // the root itself
        if (archive_entry_hardlink(entry)) return refuse(reason, "entry " + name + " is a hard link");

        Expansion::Node parent = Expansion::kRoot;
        bool overBudget = false;
        auto tooLong = [&] {
            return refuse(reason, "paths and links of more than " + std::to_string(EpubArchive::kMaxPathParts) + " parts in all");
        };
        std::string parentPath;
        for (size_t i = 0; i + 1 < parts.size(); ++i) parentPath.append(parts[i]).push_back('/');
        if (!expansion.resolve(Expansion::kRoot, parentPath, &parent, &overBudget))
            return overBudget ? tooLong() : refuse(reason, "entry " + name + " leaves the book");
        const mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFLNK) {
            const char* rawTarget = archive_entry_symlink(entry);
            const std::string target = rawTarget ? rawTarget : "";
            Expansion::Node leadsTo = Expansion::kRoot;
            if (target.empty() || target.front() == '/' || !expansion.resolve(parent, target, &leadsTo, &overBudget))
                return overBudget ? tooLong() : refuse(reason, "link " + name + " leads outside the book");
            expansion.addLink(expansion.child(parent, parts.back()), leadsTo);
            continue;
        }
        Expansion::Node resolved = Expansion::kRoot;
        if (!expansion.resolve(parent, parts.back(), &resolved, &overBudget) || resolved == Expansion::kRoot)
            return overBudget ? tooLong() : refuse(reason, "entry " + name + " leaves the book");
        const fs::path where = staging / expansion.path(resolved);
        std::error_code ec;
        if (type == AE_IFDIR) {
            fs::create_directories(where, ec);
            if (ec) return refuseMaking(reason, passing, ec.value(), "cannot make folder " + name);
        } else if (type == AE_IFREG) {
            if (!writeEntry(in.a, source, where, name, &total, ratioCap, reason, passing)) return false;
        }
        // Devices, pipes and sockets are no part of a book.
    }
    // A link to a file of the book becomes a copy of it, so that readers of the folder find it.
    for (const auto at : expansion.links()) {
        const Expansion::Node leadsTo = expansion.linkTarget(at);
        if (leadsTo == Expansion::kRoot) continue;
        const std::string atPath = expansion.path(at), sourcePath = expansion.path(leadsTo);
        // A path longer than the system takes names no file that was written.
        if (staging.native().size() + std::max(atPath.size(), sourcePath.size()) + 1 >= PATH_MAX) continue;
        const fs::path source = staging / sourcePath, copy = staging / atPath;
        std::error_code ec;
        if (!fs::is_regular_file(source, ec) || fs::exists(copy, ec)) continue;
        total += fs::file_size(source, ec);
        if (total > EpubArchive::kMaxBookBytes)
            return refuse(reason, "the book is larger than " + ByteSize::describe(EpubArchive::kMaxBookBytes));
        if (total > ratioCap) return refuse(reason, expandsTooMuch());
        fs::create_directories(copy.parent_path(), ec);
        fs::copy_file(source, copy, ec);
        if (ec) return refuseMaking(reason, passing, ec.value(), "cannot write " + atPath);
    }
    return true;
}

constexpr std::string_view kPartial = ".partial-";

// The process named by a partial folder's name ("NAME.partial-PID"); 0 when the name is no such one.
pid_t partialOwner(const std::string& name) {
    const size_t at = name.rfind(kPartial);
    if (at == std::string::npos || at == 0) return 0;
    const std::string digits = name.substr(at + kPartial.size());
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    return static_cast<pid_t>(std::stol(digits));
}

}  // namespace

namespace EpubArchive {

size_t removeAbandonedExpansions(const std::string& directory) {
    // Only folders this program made: a link (or a file) of that name is no partial book.
    return ProcessLiveness::removeAbandoned(directory, fs::file_type::directory, ProcessLiveness::Program::ThisProgram,
                                            partialOwner);
}

bool expand(const std::string& archivePath, const std::string& destination, std::string* reason) {
    BookFile file;
    if (!file.open(archivePath, kMaxBookBytes, "an EPUB book", reason)) return false;
    return expand(file, destination, reason);
}

bool expand(const BookFile& file, const std::string& destination, std::string* reason, bool* passing) {
    std::error_code ec;
    const fs::path staging = destination + std::string(kPartial) + std::to_string(::getpid());
    // What killed processes left beside this book goes before another partial folder joins it.
    removeAbandonedExpansions(staging.parent_path().string());
    fs::remove_all(staging, ec);
    fs::create_directories(staging, ec);
    if (ec) return refuseForNow(reason, passing, "cannot make " + staging.string() + ": " + ec.message());
    if (!expandInto(file, staging, reason, passing)) {
        fs::remove_all(staging, ec);
        return false;
    }
    fs::remove_all(destination, ec);
    fs::rename(staging, destination, ec);
    if (ec) {
        const std::string why = ec.message();
        fs::remove_all(staging, ec);
        return refuseForNow(reason, passing, "cannot move the book into " + destination + ": " + why);
    }
    return true;
}

}  // namespace EpubArchive
