#include "ArchiveCopier/ArchiveCopier.h"

#include <archive.h>
#include <archive_entry.h>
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

// Whether a link at `entryComponents` pointing at `target` stays inside the root.
bool linkStaysInside(const std::vector<std::string>& entryComponents, const std::string& target) {
    if (target.empty() || target[0] == '/') return false;
    std::vector<std::string> resolved(entryComponents.begin(), entryComponents.end() - 1);
    size_t i = 0;
    while (i <= target.size()) {
        size_t j = target.find('/', i);
        if (j == std::string::npos) j = target.size();
        const std::string part = target.substr(i, j - i);
        if (part == "..") {
            if (resolved.empty()) return false;
            resolved.pop_back();
        } else if (!part.empty() && part != ".") {
            resolved.push_back(part);
        }
        i = j + 1;
    }
    return true;
}

std::string joined(const std::vector<std::string>& components) {
    std::string out;
    for (const auto& c : components) out += (out.empty() ? "" : "/") + c;
    return out;
}

// libarchive's message, which may be missing.
std::string errorText(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown error";
}

struct ReadArchive {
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
    std::error_code ec;
    const auto archiveSize = fs::file_size(source, ec);
    if (ec) return fail(source, "The archive cannot be read: " + ec.message());
    fs::create_directories(destination, ec);
    if (!fs::is_directory(destination)) return fail(destination, "The destination is not a folder.");
    std::string stagingTemplate = destination + "/.extract-XXXXXX";
    if (!mkdtemp(stagingTemplate.data())) return fail(destination, std::string("The destination cannot be written: ") + std::strerror(errno));
    const fs::path staging = stagingTemplate;
    auto abandon = [&](const std::string& path, const std::string& message) {
        fs::remove_all(staging, ec);
        return fail(path, message);
    };

    ReadArchive reader;
    archive_read_support_format_zip(reader.a);
    archive_read_support_filter_none(reader.a);
    if (archive_read_open_filename(reader.a, source.c_str(), 64 * 1024) != ARCHIVE_OK)
        return abandon(source, std::string("The archive cannot be opened: ") + errorText(reader.a));
    const uint64_t cap = maximumExtractedBytes();
    const uint64_t ratioCap = std::max<uint64_t>(archiveSize, 1) * kMaximumCompressionRatio;
    uint64_t written = 0;
    std::vector<std::string> components, top;
    std::vector<char> buffer(256 * 1024);
    archive_entry* entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(reader.a, &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return abandon(source, std::string("The archive is damaged: ") + errorText(reader.a));
        const char* rawName = archive_entry_pathname(entry);
        const std::string name = rawName ? rawName : "";
        if (!safeComponents(name, components)) return abandon(name, "The entry \"" + name + "\" would be written outside the destination.");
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
        if (top.empty() || top.back() != components.front())
            if (std::find(top.begin(), top.end(), components.front()) == top.end()) top.push_back(components.front());
        if (type == AE_IFDIR) {
            struct stat st {};
            if (lstat(target.c_str(), &st) == 0 ? !S_ISDIR(st.st_mode) : mkdir(target.c_str(), 0755) != 0)
                return abandon(name, "The folder \"" + name + "\" cannot be made.");
            continue;
        }
        if (type == AE_IFLNK) {
            const char* linkTarget = archive_entry_symlink(entry);
            if (!linkTarget || !linkStaysInside(components, linkTarget))
                return abandon(name, "The link \"" + name + "\" points outside the destination.");
            if (symlink(linkTarget, target.c_str()) != 0) return abandon(name, std::string("The link cannot be made: ") + std::strerror(errno));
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
    // The whole archive is good: its top-level entries take their places.
    for (const auto& name : top) {
        const fs::path from = staging / name, to = fs::path(destination) / name;
        if (fs::exists(fs::symlink_status(to))) fs::remove_all(to, ec);
        fs::rename(from, to, ec);
        if (ec) return abandon(to.string(), "The entry cannot be moved into place: " + ec.message());
    }
    fs::remove_all(staging, ec);
    return 0;
}

int ArchiveCopier::create(const std::string& source, const std::string& destination, bool keepParent) {
    std::error_code ec;
    const fs::path root = fs::path(source).lexically_normal();
    const auto rootStatus = fs::symlink_status(root, ec);
    if (ec || !fs::exists(rootStatus)) return fail(source, "The source does not exist.");
    std::string temporary = destination + ".partial-XXXXXX";
    const int tempFd = mkstemp(temporary.data());
    if (tempFd < 0) return fail(destination, std::string("The archive cannot be written: ") + std::strerror(errno));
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
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return std::string("cannot be read: ") + std::strerror(errno);
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n == 0) break;
            if (n < 0 || archive_write_data(writer.a, buffer.data(), size_t(n)) < 0) {
                ::close(fd);
                return std::string("cannot be copied");
            }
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
