/*
 * Resolves an attachment by asking several resolvers in turn, or by forwarding to a weakly held
 * one. The chain takes a snapshot of its members and a private copy of the context, then starts a
 * walk on a global queue. Each member's completion moves the walk to the next member, so members
 * never overlap as long as each calls back once. Results travel between members through the
 * context.
 */
#include "Annotations/QVAttachmentResolver.h"

#include "Dispatch/Dispatch.h"

bool QVDataSourceAttachmentResolver::supportsAttachmentResolvingOption(uint64_t option) {
    auto d = dataSource_.lock();
    return d && d->supportsAttachmentResolvingOption(option);
}

bool QVDataSourceAttachmentResolver::canResolveAttachmentInfo(const QVAttachmentInfo& info) {
    auto d = dataSource_.lock();
    return d && d->canResolveAttachmentInfo(info);
}

void QVDataSourceAttachmentResolver::resolveAttachmentInfo_context_completionBlock(const std::shared_ptr<QVAttachmentInfo>& info,
                                                                                   const std::shared_ptr<QVAttachmentResolvingContext>& context,
                                                                                   Completion completion) {
    // The lock keeps the data source alive during the call. If it is gone, the completion still
    // has to run, or a chain holding this resolver would stop here.
    if (auto d = dataSource_.lock()) d->resolveAttachmentInfo_context_completionBlock(info, context, std::move(completion));
    else if (completion) completion(nullptr);
}

void QVAttachmentResolver::setResolvers(std::vector<std::shared_ptr<QVAttachmentResolving>> resolvers) {
    std::lock_guard lock(mutex_);
    resolvers_ = std::move(resolvers);
}

std::vector<std::shared_ptr<QVAttachmentResolving>> QVAttachmentResolver::resolvers() const {
    std::lock_guard lock(mutex_);
    // Returning a copy lets callers use the members without holding the mutex, and a later
    // setResolvers does not affect a walk under way.
    return resolvers_;
}

bool QVAttachmentResolver::canResolveAttachmentInfo(const QVAttachmentInfo& info) {
    for (const auto& r : resolvers())
        if (r->canResolveAttachmentInfo(info)) return true;
    return false;
}

namespace {

// One resolution's walk over the members.
struct ChainWalk : std::enable_shared_from_this<ChainWalk> {
    std::vector<std::shared_ptr<QVAttachmentResolving>> members;
    std::shared_ptr<QVAttachmentInfo> info;
    std::shared_ptr<QVAttachmentResolvingContext> context;
    QVAttachmentResolving::Completion completion;
    // The first pass ignores the storing option; found is cleared before each further pass, so the
    // walk ends after a pass in which no member answered.
    bool firstPass = true;
    bool found = false;

    void ask(size_t index) {
        while (index < members.size()) {
            const auto& m = members[index];
            if (m->canResolveAttachmentInfo(*info) && (firstPass || m->supportsAttachmentResolvingOption(QVAttachmentResolvingOptionStore))) break;
            ++index;
        }
        if (index >= members.size()) {
            // Another pass lets a storing member see what a later member produced. With members
            // [S, P], S storing and P not, P's frame arrives after S was asked; pass two offers it
            // to S alone. If S answers nullptr, the walk ends with P's frame.
            if (found) {
                firstPass = false;
                found = false;
                ask(0);
                return;
            }
            // Read from the context, not from this pass, because the last pass finds nothing. A
            // previous resolution supplied by the caller is returned too if no member replaces it.
            auto it = context->find(kQVAttachmentResolvingPreviousResolution);
            auto result = it == context->end() ? nullptr : it->second.asObject();
            if (completion) completion(result);
            return;
        }
        // The callback owns the walk, which has no other owner once the queued block has finished.
        // The next member is asked on whatever thread the callback runs.
        auto self = shared_from_this();
        members[index]->resolveAttachmentInfo_context_completionBlock(info, context, [self, index](std::shared_ptr<NSObject> resolution) {
            if (resolution) {
                (*self->context)[kQVAttachmentResolvingPreviousResolution] = Value(resolution);
                self->found = true;
            }
            self->ask(index + 1);
        });
    }
};

}  // namespace

void QVAttachmentResolver::resolveAttachmentInfo_context_completionBlock(const std::shared_ptr<QVAttachmentInfo>& info,
                                                                         const std::shared_ptr<QVAttachmentResolvingContext>& context,
                                                                         Completion completion) {
    auto members = resolvers();
    // A null record must stop here, since the walk dereferences it.
    if (members.empty() || !info) {
        if (completion) completion(nullptr);
        return;
    }
    auto walk = std::make_shared<ChainWalk>();
    walk->members = std::move(members);
    walk->info = info;
    // Members write to this map, so copying keeps their entries out of the caller's context; a
    // null context becomes an empty one.
    walk->context = std::make_shared<QVAttachmentResolvingContext>(context ? *context : QVAttachmentResolvingContext());
    walk->completion = std::move(completion);
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [walk] { walk->ask(0); });
}
