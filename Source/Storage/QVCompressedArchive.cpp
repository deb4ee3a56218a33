/*
 * Runs the platform's archive copier for zip work and turns its callbacks into one yes or no with
 * a reason. The extract and create methods differ in the option dictionary they pass to one shared
 * runner, which holds the process-wide lock for the whole copy. Error handlers write into the same
 * state the runner reads once the copy returns, and that state keeps the reason until a later run
 * replaces or clears it.
 */
#include "Storage/QVCompressedArchive.h"

#include <mutex>

#include "ArchiveCopier/ArchiveCopier.h"

namespace {
struct ArchiveState {
    std::mutex lock;
    bool failed = false;
    std::string reason;
};
ArchiveState& archiveState() {
    // Made on first use and not destroyed, so its mutex still exists for a thread that archives
    // while the process exits.
    static auto* s = new ArchiveState;
    return *s;
}
}  // namespace

bool QVCompressedArchive::runCopierWithOptions_source_destination(const Value& options, const std::shared_ptr<NSURL>& source,
                                                                  const std::shared_ptr<NSURL>& destination) {
    ArchiveState& s = archiveState();
    std::lock_guard guard(s.lock);
    const std::string from = source ? source->path() : std::string();
    const std::string to = destination ? destination->path() : std::string();
    if (from.empty() || to.empty()) {
        s.reason = "A source and a destination are needed.";
        return false;
    }
    auto copier = ArchiveCopier::create();
    if (!copier) {
        s.reason = "The archive copier could not be made.";
        return false;
    }
    s.failed = false;
    s.reason.clear();
    // Handlers called during the copy run under the runner's lock and write through s directly; a
    // call to lastFailureReason from one would lock the same non-recursive mutex again. With
    // several errors the last message stays.
    copier->setFileErrorHandler([&s](const std::string&, const std::string& message) {
        s.failed = true;
        s.reason = message;
        return 2;
    });
    copier->setFatalErrorHandler([&s](const std::string& message) {
        s.failed = true;
        s.reason = message;
    });
    copier->setFatalFileErrorHandler([&s](const std::string&, const std::string& message) {
        s.failed = true;
        s.reason = message;
    });
    const int result = copier->copy(from.c_str(), to.c_str(), options);
    copier.reset();
    if (result != 0 && s.reason.empty()) s.reason = "The archive copier failed.";
    // Result 0 isn't enough: with failed set by a handler the answer is still NO.
    return result == 0 && !s.failed;
}

bool QVCompressedArchive::extractZipArchiveFromSource_toDestination(const std::shared_ptr<NSURL>& source,
                                                                    const std::shared_ptr<NSURL>& destination) {
    return runCopierWithOptions_source_destination(
        Value::dictionary({{"copyExtendedAttributes", true}, {"copyResources", true}, {"extractPKZip", true}}), source, destination);
}

bool QVCompressedArchive::createZipArchiveFromSource_toDestination(const std::shared_ptr<NSURL>& source,
                                                                   const std::shared_ptr<NSURL>& destination) {
    return runCopierWithOptions_source_destination(
        Value::dictionary({{"copyExtendedAttributes", true}, {"copyResources", true}, {"createPKZip", true}, {"keepParent", true}}),
        source, destination);
}

bool QVCompressedArchive::createZipArchiveExcludingParentFromSource_toDestination(const std::shared_ptr<NSURL>& source,
                                                                                  const std::shared_ptr<NSURL>& destination) {
    return runCopierWithOptions_source_destination(
        Value::dictionary({{"copyExtendedAttributes", true}, {"copyResources", true}, {"createPKZip", true}}), source, destination);
}

std::string QVCompressedArchive::lastFailureReason() {
    std::lock_guard guard(archiveState().lock);
    return archiveState().reason;
}
