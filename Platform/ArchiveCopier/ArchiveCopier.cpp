#include "ArchiveCopier/ArchiveCopier.h"

#include "ArchiveCopier/ArchiveNameLocale.h"
#include "System/RegularFile.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <limits.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kDefaultMaximumBytes = uint64_t(4) << 30;

// The components of a relative entry path, or false when it is absolute, empty or climbs out.
bool safeComponents(const std::string& path, std::vector<std::string>& components) {
    components.clear();
    if (path.empty() || path[0] == '/') return false;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") return false;
        if (!part.empty() && part != ".") components.push_back(std::move(part));
        i = j + 1;
    }
    return !components.empty();
}

std::string joined(const std::vector<std::string>& components) {
    std::string out;
    for (const auto& c : components) out += (out.empty() ? "" : "/") + c;
    return out;
}

constexpr int kArchiveMaximumLinksFollowed = 40;

// Where a link of the extracted tree leads.
enum class LinkVerdict { inside, outside, loop, tooLong };

// Resolves links the way the system will once the extraction is in place: over the staged entries
// merged with what the destination already holds, following every part that is a link (one of the
// archive's or one the destination holds), so a chain such as "d -> ." and then "e -> d/d/../.."
// cannot climb out. It walks with the folders open, one look-up per part whatever the depth (a path
// rebuilt from the root for each part would make a long target cost the square of its length), and
// every part walked counts against one budget for the whole archive, so an archive of many long
// links is refused rather than checked for minutes.
class ArchiveLinkResolver {
public:
    ArchiveLinkResolver(int staging, int destination, std::string stagingName)
        : staging_(staging), destination_(destination), stagingName_(std::move(stagingName)), text_(PATH_MAX + 1) {}

    LinkVerdict resolve(const std::vector<std::string>& at, const std::string& target) {
        if (target.empty() || target[0] == '/') return LinkVerdict::outside;
        Walk walk(*this);
        for (size_t i = 0; i + 1 < at.size(); ++i)
            if (const auto verdict = walk.step(at[i])) return *verdict;
        walk.push(target);
        return walk.run();
    }

private:
    // One side of the merged tree: the deepest folder of the current path that it holds, open.
    struct Side {
        int fd = -1;
        size_t depth = 0;
    };
    // A text still being walked, and how far.
    struct Pending {
        std::string text;
        size_t next = 0;
    };

    class Walk {
    public:
        explicit Walk(ArchiveLinkResolver& owner) : owner_(owner) {
            sides_[0].fd = ::dup(owner.staging_);
            sides_[1].fd = ::dup(owner.destination_);
        }
        ~Walk() {
            for (auto& side : sides_)
                if (side.fd >= 0) ::close(side.fd);
        }
        Walk(const Walk&) = delete;
        Walk& operator=(const Walk&) = delete;

        // A link's text is walked before what is still pending.
        void push(std::string text) { pending_.push_back({std::move(text), 0}); }

        LinkVerdict run() {
            std::string part;
            while (nextPart(part))
                if (const auto verdict = step(part)) return *verdict;
            return LinkVerdict::inside;
        }

        // Walks one part; a verdict when the walk ends there.
        std::optional<LinkVerdict> step(const std::string& part) {
            if (++owner_.partsWalked_ > ArchiveCopier::kMaximumLinkPartsWalked) return LinkVerdict::tooLong;
            if (part == "..") {
                if (depth_ == 0) return LinkVerdict::outside;
                --depth_;
                for (auto& side : sides_) {
                    if (side.depth <= depth_) continue;
                    // Only real folders were entered, so ".." is the folder above.
                    const int up = side.fd >= 0 ? ::openat(side.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
                    if (side.fd >= 0) ::close(side.fd);
                    side.fd = up;
                    --side.depth;
                }
                return std::nullopt;
            }
            struct stat found[2] {};
            bool holds[2] = {false, false};
            for (int i = 0; i < 2; ++i) {
                const Side& side = sides_[i];
                // The staging folder itself is no part of the tree.
                if (side.depth != depth_ || side.fd < 0 || (i == 1 && depth_ == 0 && part == owner_.stagingName_)) continue;
                holds[i] = fstatat(side.fd, part.c_str(), &found[i], AT_SYMLINK_NOFOLLOW) == 0;
            }
            // What the archive holds takes the place of what the destination holds.
            const int chosen = holds[0] ? 0 : holds[1] ? 1 : -1;
            if (chosen >= 0 && S_ISLNK(found[chosen].st_mode)) {
                if (++followed_ > kArchiveMaximumLinksFollowed) return LinkVerdict::loop;
                std::vector<char>& text = owner_.text_;
                const ssize_t n = readlinkat(sides_[chosen].fd, part.c_str(), text.data(), text.size() - 1);
                if (n <= 0 || text[0] == '/') return LinkVerdict::outside;
                push(std::string(text.data(), size_t(n)));
                return std::nullopt;
            }
            ++depth_;
            for (int i = 0; i < 2; ++i) {
                Side& side = sides_[i];
                if (!holds[i] || !S_ISDIR(found[i].st_mode)) continue;
                const int down = ::openat(side.fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (down < 0) continue;
                ::close(side.fd);
                side.fd = down;
                ++side.depth;
            }
            return std::nullopt;
        }

    private:
        // The next part to walk (empty and "." parts skipped), read from the text pushed last.
        bool nextPart(std::string& part) {
            while (!pending_.empty()) {
                Pending& top = pending_.back();
                if (top.next > top.text.size()) {
                    pending_.pop_back();
                    continue;
                }
                size_t end = top.text.find('/', top.next);
                if (end == std::string::npos) end = top.text.size();
                part.assign(top.text, top.next, end - top.next);
                top.next = end + 1;
                if (!part.empty() && part != ".") return true;
            }
            return false;
        }

        ArchiveLinkResolver& owner_;
        Side sides_[2];                // the staged entries, then the destination
        size_t depth_ = 0;             // of the resolved path, which holds no link
        std::vector<Pending> pending_;  // texts still to walk, the current one last
        int followed_ = 0;
    };

    int staging_, destination_;
    std::string stagingName_;
    std::vector<char> text_;  // a link's text as read
    uint64_t partsWalked_ = 0;
};

// Moves the staged tree `from` into the destination folder `to` (both open folders): what is new
// goes in whole, a folder present on both sides is merged, and a file or link replaces the file or
// link of the same name. A folder never replaces a file or link and a file never replaces a folder,
// and nothing is written through a link of the destination, so nothing the archive does not hold
// is lost. With `move` false only checks. Answers the first conflict.
std::optional<std::string> archiveMergeInto(int from, int to, const std::string& relative, bool move) {
    std::vector<std::string> names;
    {
        const int listed = openat(from, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
        if (!dir) {
            if (listed >= 0) ::close(listed);
            return "The extracted files cannot be read: " + std::string(std::strerror(errno));
        }
        while (const dirent* e = readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        const std::string path = relative.empty() ? name : relative + "/" + name;
        struct stat ours {}, theirs {};
        if (fstatat(from, name.c_str(), &ours, AT_SYMLINK_NOFOLLOW) != 0) return "\"" + path + "\" cannot be read: " + std::strerror(errno);
        if (fstatat(to, name.c_str(), &theirs, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return "\"" + path + "\" cannot be read in the destination: " + std::strerror(errno);
            if (move && renameat(from, name.c_str(), to, name.c_str()) != 0)
                return "\"" + path + "\" cannot be moved into place: " + std::strerror(errno);
            continue;
        }
        const bool ourFolder = S_ISDIR(ours.st_mode), theirFolder = S_ISDIR(theirs.st_mode);
        if (ourFolder && theirFolder) {
            const int f = openat(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const int t = f >= 0 ? openat(to, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
            std::optional<std::string> problem;
            if (f < 0 || t < 0) problem = "\"" + path + "\" cannot be opened: " + std::strerror(errno);
            else problem = archiveMergeInto(f, t, path, move);
            if (f >= 0) ::close(f);
            if (t >= 0) ::close(t);
            if (problem) return problem;
        } else if (ourFolder) {
            return "The folder \"" + path + "\" would replace a file or link of that name in the destination.";
        } else if (theirFolder) {
            return "The entry \"" + path + "\" would replace the folder of that name in the destination.";
        } else if (move && renameat(from, name.c_str(), to, name.c_str()) != 0) {
            return "\"" + path + "\" cannot be moved into place: " + std::strerror(errno);
        }
    }
    return std::nullopt;
}

// libarchive's message, which may be missing.
std::string errorText(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown error";
}

// Holds its names' locale for as long as its archive lives (declared first, it goes last). Archives
// are written in the "C" locale: a name's bytes go in unmarked, as the file system holds them.
struct ReadArchive {
    ArchiveNameLocale names;
    archive* a = archive_read_new();
    ~ReadArchive() { archive_read_free(a); }
};
struct WriteArchive {
    archive* a = archive_write_new();
    ~WriteArchive() { archive_write_free(a); }
};

}  // namespace

uint64_t ArchiveCopier::maximumExtractedBytes() {
    if (const char* text = std::getenv("MB_ARCHIVE_MAX_BYTES"); text && *text) {
        char* end = nullptr;
        const unsigned long long v = std::strtoull(text, &end, 10);
        if (end && *end == '\0' && v > 0) return v;
    }
    return kDefaultMaximumBytes;
}

uint64_t ArchiveCopier::maximumExpandedBytes(uint64_t archiveSize) {
    // An empty archive may still hold a few empty entries.
    if (archiveSize > UINT64_MAX / kMaximumCompressionRatio) return UINT64_MAX;
    return std::max<uint64_t>(archiveSize, 1) * kMaximumCompressionRatio;
}

int ArchiveCopier::fail(const std::string& path, const std::string& message) {
    if (path.empty()) {
        if (fatalError_) fatalError_(message);
    } else {
        if (fileError_) fileError_(path, message);
        if (fatalFileError_) fatalFileError_(path, message);
    }
    return 1;
}

int ArchiveCopier::copy(const char* source, const char* destination, const Value& options) {
    if (!source || !destination || !*source || !*destination) return fail("", "A source and a destination are needed.");
    if (options["extractPKZip"].boolValue()) return extract(source, destination);
    if (options["createPKZip"].boolValue()) return create(source, destination, options["keepParent"].boolValue());
    return fail("", "The options ask for neither extraction nor creation.");
}

int ArchiveCopier::extract(const std::string& source, const std::string& destination) {
    // Opened once, as every file a person may have put in place is, and read through that descriptor:
    // the size the expansion is bounded by is the size of the file that is read, and a pipe or a
    // device given as the archive is refused at once, never waited on.
    const RegularFile archive = RegularFile::open(source, UINT64_MAX);
    if (!archive.isOpen()) {
        const std::string why = archive.refusal() == RegularFile::Refusal::NotRegular ? "it is not a regular file"
                                                                                       : std::strerror(archive.error());
        return fail(source, "The archive cannot be read: " + why);
    }
    const uint64_t archiveSize = archive.size();
    std::error_code ec;
    // The folders this extraction makes for its destination go again when it fails.
    fs::path root = fs::path(destination).lexically_normal();
    if (root.filename().empty() && root.has_parent_path()) root = root.parent_path();
    std::vector<fs::path> made;
    for (fs::path p = root; !p.empty(); p = p.parent_path()) {
        // Only what is certainly missing is made here (not a path that cannot be examined).
        if (fs::symlink_status(p, ec).type() != fs::file_type::not_found) break;
        made.push_back(p);
        if (p == p.parent_path()) break;
    }
    auto unmake = [&] {
        for (const auto& p : made) ::rmdir(p.c_str());  // deepest first; only what is still empty
    };
    fs::create_directories(root, ec);
    if (!fs::is_directory(root)) {
        unmake();
        return fail(destination, "The destination is not a folder.");
    }
    std::string stagingTemplate = (root / ".extract-XXXXXX").string();
    if (!mkdtemp(stagingTemplate.data())) {
        const std::string reason = std::strerror(errno);
        unmake();
        return fail(destination, "The destination cannot be written: " + reason);
    }
    const fs::path staging = stagingTemplate;
    auto abandon = [&](const std::string& path, const std::string& message) {
        fs::remove_all(staging, ec);
        unmake();
        return fail(path, message);
    };

    ReadArchive reader;
    archive_read_support_format_zip(reader.a);
    archive_read_support_filter_none(reader.a);
    if (archive_read_open_fd(reader.a, archive.descriptor(), 64 * 1024) != ARCHIVE_OK)
        return abandon(source, std::string("The archive cannot be opened: ") + errorText(reader.a));
    const uint64_t cap = maximumExtractedBytes();
    const uint64_t ratioCap = maximumExpandedBytes(archiveSize);
    uint64_t written = 0;
    std::vector<std::string> components;
    std::vector<std::pair<std::vector<std::string>, std::string>> links;
    std::vector<char> buffer(256 * 1024);
    archive_entry* entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(reader.a, &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return abandon(source, std::string("The archive is damaged: ") + errorText(reader.a));
        const char* rawName = archive_entry_pathname(entry);
        const std::string name = rawName ? rawName : "";
        if (!safeComponents(name, components)) return abandon(name, "The entry \"" + name + "\" would be written outside the destination.");
        if (components.front() == staging.filename().string()) return abandon(name, "The entry \"" + name + "\" has a reserved name.");
        if (archive_entry_hardlink(entry)) return abandon(name, "The entry \"" + name + "\" is a hard link, which is not extracted.");
        if (archive_entry_size_is_set(entry) && uint64_t(std::max<la_int64_t>(archive_entry_size(entry), 0)) > cap - std::min(cap, written))
            return abandon(name, "The archive holds more than " + std::to_string(cap) + " bytes.");
        const fs::path target = staging / joined(components);
        // Folders on the way are made here; a link met on the way stops the entry (links were checked
        // to stay inside, but writing through them is never needed).
        fs::path parent = staging;
        for (size_t i = 0; i + 1 < components.size(); ++i) {
            parent /= components[i];
            struct stat st {};
            if (lstat(parent.c_str(), &st) == 0) {
                if (!S_ISDIR(st.st_mode)) return abandon(name, "The entry \"" + name + "\" goes through a link or a file.");
            } else if (mkdir(parent.c_str(), 0755) != 0) {
                return abandon(name, std::string("A folder cannot be made: ") + std::strerror(errno));
            }
        }
        const mode_t type = archive_entry_filetype(entry);
        const mode_t permissions = archive_entry_perm(entry) & 0777;
        if (type == AE_IFDIR) {
            struct stat st {};
            if (lstat(target.c_str(), &st) == 0 ? !S_ISDIR(st.st_mode) : mkdir(target.c_str(), 0755) != 0)
                return abandon(name, "The folder \"" + name + "\" cannot be made.");
            continue;
        }
        if (type == AE_IFLNK) {
            const char* linkTarget = archive_entry_symlink(entry);
            // Where it leads is judged once the whole tree is staged: links written after it may change that.
            if (!linkTarget || !*linkTarget || *linkTarget == '/')
                return abandon(name, "The link \"" + name + "\" points outside the destination.");
            if (symlink(linkTarget, target.c_str()) != 0) return abandon(name, std::string("The link cannot be made: ") + std::strerror(errno));
            links.emplace_back(components, linkTarget);
            continue;
        }
        if (type != AE_IFREG && type != 0) return abandon(name, "The entry \"" + name + "\" is neither a file, a folder nor a link.");
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions ? permissions | 0600 : 0644);
        if (fd < 0) return abandon(name, "The file \"" + name + "\" cannot be written: " + std::strerror(errno));
        for (;;) {
            const la_ssize_t n = archive_read_data(reader.a, buffer.data(), buffer.size());
            if (n == 0) break;
            if (n < 0) {
                ::close(fd);
                return abandon(name, std::string("The archive is damaged: ") + errorText(reader.a));
            }
            written += uint64_t(n);
            if (written > cap) {
                ::close(fd);
                return abandon(name, "The archive holds more than " + std::to_string(cap) + " bytes.");
            }
            if (written > ratioCap) {
                ::close(fd);
                return abandon(name, "The archive expands more than " + std::to_string(kMaximumCompressionRatio) + " times its size.");
            }
            for (la_ssize_t off = 0; off < n;) {
                const ssize_t w = ::write(fd, buffer.data() + off, size_t(n - off));
                if (w <= 0) {
                    ::close(fd);
                    return abandon(name, std::string("The file cannot be written: ") + std::strerror(errno));
                }
                off += w;
            }
        }
        if (::close(fd) != 0) return abandon(name, std::string("The file cannot be written: ") + std::strerror(errno));
    }
    // Each link is resolved over the finished tree, merged with the destination. Nothing was written
    // through a link on the way, so this one pass decides.
    const int stagingFd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::optional<std::string> problem, problemPath;
    if (stagingFd < 0 || rootFd < 0) problem = std::string("The destination cannot be opened: ") + std::strerror(errno);
    ArchiveLinkResolver resolver(stagingFd, rootFd, staging.filename().string());
    for (size_t i = 0; !problem && i < links.size(); ++i) {
        const std::string at = joined(links[i].first);
        switch (resolver.resolve(links[i].first, links[i].second)) {
        case LinkVerdict::inside: break;
        case LinkVerdict::outside: problem = "The link \"" + at + "\" points outside the destination."; break;
        case LinkVerdict::loop: problem = "The link \"" + at + "\" leads into a loop of links."; break;
        case LinkVerdict::tooLong:
            problem = "The links of the archive take more than " + std::to_string(kMaximumLinkPartsWalked) + " steps to follow.";
            break;
        }
        if (problem) problemPath = at;
    }
    // The whole archive is good: it is merged into the destination, after a first pass that finds
    // any conflict with what the destination holds, so a refused archive moves nothing.
    if (!problem) problem = archiveMergeInto(stagingFd, rootFd, "", false);
    if (!problem) problem = archiveMergeInto(stagingFd, rootFd, "", true);
    if (stagingFd >= 0) ::close(stagingFd);
    if (rootFd >= 0) ::close(rootFd);
    if (problem) return abandon(problemPath.value_or(destination), *problem);
    fs::remove_all(staging, ec);
    return 0;
}

int ArchiveCopier::create(const std::string& source, const std::string& destination, bool keepParent) {
    std::error_code ec;
    const fs::path root = fs::path(source).lexically_normal();
    const auto rootStatus = fs::symlink_status(root, ec);
    if (ec || !fs::exists(rootStatus)) return fail(source, "The source does not exist.");
    // A device or a pipe would give an empty archive, or one without end (/dev/zero).
    if (!fs::is_regular_file(rootStatus) && !fs::is_directory(rootStatus) && !fs::is_symlink(rootStatus))
        return fail(source, "The source is not a regular file or folder.");
    // The archive is renamed over what is at the destination: only a regular file may be replaced, never
    // a folder, a device, a pipe or a socket someone named there.
    if (RegularFile::checkReplaceable(destination).refusal != RegularFile::Refusal::None)
        return fail(destination, "The destination is not a regular file; it is left as it is.");
    // The archive's own files are left out when they lie in the folder being archived: the one it
    // replaces, and the one it is written to.
    struct stat existing {};
    const bool replaces = ::stat(destination.c_str(), &existing) == 0;
    if (replaces && fs::is_regular_file(rootStatus)) {
        struct stat rootFile {};
        if (::lstat(root.c_str(), &rootFile) == 0 && rootFile.st_dev == existing.st_dev && rootFile.st_ino == existing.st_ino)
            return fail(source, "The archive would replace its own source.");
    }
    std::string temporary = destination + ".partial-XXXXXX";
    const int tempFd = mkstemp(temporary.data());
    if (tempFd < 0) return fail(destination, std::string("The archive cannot be written: ") + std::strerror(errno));
    struct stat written {};
    ::fstat(tempFd, &written);
    auto isArchiveItself = [&](const struct stat& st) {
        return (st.st_dev == written.st_dev && st.st_ino == written.st_ino) ||
               (replaces && st.st_dev == existing.st_dev && st.st_ino == existing.st_ino);
    };
    // mkstemp makes the file private; an archive is as readable as any file the user makes.
    ::fchmod(tempFd, 0644);
    WriteArchive writer;
    archive_write_set_format_zip(writer.a);
    if (archive_write_open_fd(writer.a, tempFd) != ARCHIVE_OK) {
        ::close(tempFd);
        ::unlink(temporary.c_str());
        return fail(destination, std::string("The archive cannot be written: ") + errorText(writer.a));
    }
    auto abandon = [&](const std::string& path, const std::string& message) {
        archive_write_close(writer.a);
        ::close(tempFd);
        ::unlink(temporary.c_str());
        return fail(path, message);
    };
    const std::string rootName = root.filename().empty() ? root.parent_path().filename().string() : root.filename().string();
    std::vector<char> buffer(256 * 1024);
    auto add = [&](const fs::path& path, const std::string& name) -> std::optional<std::string> {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) return std::string("cannot be read: ") + std::strerror(errno);
        if (isArchiveItself(st)) return std::nullopt;
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(entry.get(), name.c_str());
        archive_entry_set_perm(entry.get(), st.st_mode & 0777);
        archive_entry_set_mtime(entry.get(), st.st_mtime, 0);
        if (S_ISDIR(st.st_mode)) {
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
        } else if (S_ISLNK(st.st_mode)) {
            std::vector<char> target(4096);
            const ssize_t n = readlink(path.c_str(), target.data(), target.size() - 1);
            if (n < 0) return std::string("cannot be read: ") + std::strerror(errno);
            target[size_t(n)] = '\0';
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), target.data());
        } else if (S_ISREG(st.st_mode)) {
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_size(entry.get(), st.st_size);
        } else {
            return std::nullopt;  // sockets, devices and pipes have no place in an archive
        }
        if (archive_write_header(writer.a, entry.get()) != ARCHIVE_OK) return errorText(writer.a);
        if (!S_ISREG(st.st_mode)) return std::nullopt;
        // Not blocking, and checked once open: a file replaced by a pipe or a device since it was
        // looked at must not hold the archive up. The entry takes the size its header gave.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return std::string("cannot be read: ") + std::strerror(errno);
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
            ::close(fd);
            return std::string("changed while it was being archived");
        }
        for (off_t left = st.st_size; left > 0;) {
            const ssize_t n = ::read(fd, buffer.data(), size_t(std::min<off_t>(left, off_t(buffer.size()))));
            if (n == 0) {
                ::close(fd);
                return std::string("changed while it was being archived");
            }
            if (n < 0 || archive_write_data(writer.a, buffer.data(), size_t(n)) < 0) {
                ::close(fd);
                return std::string("cannot be copied");
            }
            left -= n;
        }
        ::close(fd);
        return std::nullopt;
    };
    if (!fs::is_directory(rootStatus)) {
        if (auto problem = add(root, rootName)) return abandon(source, "\"" + source + "\" " + *problem);
    } else {
        if (keepParent)
            if (auto problem = add(root, rootName + "/")) return abandon(source, "\"" + source + "\" " + *problem);
        std::vector<fs::path> paths;
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            paths.push_back(it->path());
        if (ec) return abandon(source, "The folder cannot be listed: " + ec.message());
        std::sort(paths.begin(), paths.end());
        for (const auto& path : paths) {
            std::string name = path.lexically_relative(root).string();
            if (keepParent) name = rootName + "/" + name;
            if (fs::is_directory(fs::symlink_status(path, ec))) name += "/";
            if (auto problem = add(path, name)) return abandon(path.string(), "\"" + path.string() + "\" " + *problem);
        }
    }
    if (archive_write_close(writer.a) != ARCHIVE_OK) return abandon(destination, std::string("The archive cannot be finished: ") + errorText(writer.a));
    if (::fsync(tempFd) != 0 || ::close(tempFd) != 0) {
        ::unlink(temporary.c_str());
        return fail(destination, std::string("The archive cannot be written: ") + std::strerror(errno));
    }
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return fail(destination, std::string("The archive cannot be put in place: ") + std::strerror(errno));
    }
    return 0;
}
