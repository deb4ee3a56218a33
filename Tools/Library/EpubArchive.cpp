#include "Library/EpubArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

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

std::string joinParts(const Parts& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

// One book being expanded: the links seen so far, each from where it really sits to where it
// really leads, both inside the book.
class Expansion {
public:
    // Follows `parts` from the book's root as the file system would once the links seen so far
    // exist: ".." climbs from where a link led, not from its name. False when a step leaves the book.
    bool resolve(const Parts& parts, Parts* out) const {
        out->clear();
        for (const auto& part : parts) {
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                if (out->empty()) return false;
                out->pop_back();
                continue;
            }
            out->push_back(part);
            if (auto link = links_.find(joinParts(*out)); link != links_.end()) *out = link->second;
        }
        return true;
    }
    void addLink(const Parts& at, const Parts& leadsTo) { links_[joinParts(at)] = leadsTo; }
    const std::map<std::string, Parts>& links() const { return links_; }

private:
    std::map<std::string, Parts> links_;
};

struct ReadArchive {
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

// Writes the entry's data to `path` (a new regular file), at most the entry cap and what is left of
// the book's.
bool writeEntry(archive* a, const fs::path& path, const std::string& name, uint64_t* total, std::string* reason) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (fs::is_directory(path, ec)) return refuse(reason, "entry " + name + " is both a folder and a file");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return refuse(reason, "cannot write " + name + ": " + std::strerror(errno));
    uint64_t written = 0;
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            ok = refuse(reason, "entry " + name + " cannot be read: " + archiveError(a));
            break;
        }
        written += static_cast<uint64_t>(n);
        *total += static_cast<uint64_t>(n);
        if (written > EpubArchive::kMaxEntryBytes) {
            ok = refuse(reason, "entry " + name + " is larger than " + std::to_string(EpubArchive::kMaxEntryBytes >> 20) + " MB");
            break;
        }
        if (*total > EpubArchive::kMaxBookBytes) {
            ok = refuse(reason, "the book is larger than " + std::to_string(EpubArchive::kMaxBookBytes >> 20) + " MB");
            break;
        }
        for (la_ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(fd, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = refuse(reason, "cannot write " + name + ": " + std::strerror(w < 0 ? errno : EIO));
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    if (::close(fd) != 0 && ok) ok = refuse(reason, "cannot write " + name + ": " + std::strerror(errno));
    return ok;
}

bool expandInto(const std::string& archivePath, const fs::path& staging, std::string* reason) {
    ReadArchive in;
    archive_read_support_format_zip(in.a);
    if (archive_read_open_filename(in.a, archivePath.c_str(), 64 * 1024) != ARCHIVE_OK)
        return refuse(reason, "not a zip archive: " + archiveError(in.a));
    Expansion expansion;
    uint64_t total = 0;
    size_t entries = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int rc = archive_read_next_header(in.a, &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
            return refuse(reason, (entries == 0 ? "not a zip archive: " : "the archive is damaged: ") + archiveError(in.a));
        }
        if (++entries > EpubArchive::kMaxEntries)
            return refuse(reason, "more than " + std::to_string(EpubArchive::kMaxEntries) + " entries");
        const char* rawName = archive_entry_pathname(entry);
        const std::string name = rawName ? rawName : "";
        Parts parts = splitPath(name);
        bool climbs = false;
        for (const auto& p : parts) climbs = climbs || p == "..";
        if (name.empty() || name.front() == '/' || climbs) return refuse(reason, "entry " + name + " leaves the book");
        while (!parts.empty() && (parts.back().empty() || parts.back() == ".")) parts.pop_back();
        if (parts.empty()) continue;  // the root itself
        if (archive_entry_hardlink(entry)) return refuse(reason, "entry " + name + " is a hard link");

        const Parts parentParts(parts.begin(), parts.end() - 1);
        Parts parent;
        if (!expansion.resolve(parentParts, &parent)) return refuse(reason, "entry " + name + " leaves the book");
        const mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFLNK) {
            const char* rawTarget = archive_entry_symlink(entry);
            const std::string target = rawTarget ? rawTarget : "";
            Parts at = parent;
            at.push_back(parts.back());
            Parts leadsTo = parent;
            for (auto& p : splitPath(target)) leadsTo.push_back(std::move(p));
            Parts resolved;
            if (target.empty() || target.front() == '/' || !expansion.resolve(leadsTo, &resolved))
                return refuse(reason, "link " + name + " leads outside the book");
            expansion.addLink(at, resolved);
            continue;
        }
        Parts resolved;
        if (!expansion.resolve(parts, &resolved) || resolved.empty()) return refuse(reason, "entry " + name + " leaves the book");
        const fs::path where = staging / joinParts(resolved);
        std::error_code ec;
        if (type == AE_IFDIR) {
            fs::create_directories(where, ec);
            if (ec) return refuse(reason, "cannot make folder " + name + ": " + ec.message());
        } else if (type == AE_IFREG) {
            if (!writeEntry(in.a, where, name, &total, reason)) return false;
        }
        // Devices, pipes and sockets are no part of a book.
    }
    // A link to a file of the book becomes a copy of it, so that readers of the folder find it.
    for (const auto& [at, leadsTo] : expansion.links()) {
        const fs::path source = staging / joinParts(leadsTo), copy = staging / at;
        std::error_code ec;
        if (leadsTo.empty() || !fs::is_regular_file(source, ec) || fs::exists(copy, ec)) continue;
        total += fs::file_size(source, ec);
        if (total > EpubArchive::kMaxBookBytes)
            return refuse(reason, "the book is larger than " + std::to_string(EpubArchive::kMaxBookBytes >> 20) + " MB");
        fs::create_directories(copy.parent_path(), ec);
        fs::copy_file(source, copy, ec);
        if (ec) return refuse(reason, "cannot write " + at + ": " + ec.message());
    }
    return true;
}

}  // namespace

namespace EpubArchive {

bool expand(const std::string& archivePath, const std::string& destination, std::string* reason) {
    std::error_code ec;
    const fs::path staging = destination + ".partial-" + std::to_string(::getpid());
    fs::remove_all(staging, ec);
    fs::create_directories(staging, ec);
    if (ec) return refuse(reason, "cannot make " + staging.string() + ": " + ec.message());
    if (!expandInto(archivePath, staging, reason)) {
        fs::remove_all(staging, ec);
        return false;
    }
    fs::remove_all(destination, ec);
    fs::rename(staging, destination, ec);
    if (ec) {
        const std::string why = ec.message();
        fs::remove_all(staging, ec);
        return refuse(reason, "cannot move the book into " + destination + ": " + why);
    }
    return true;
}

}  // namespace EpubArchive
