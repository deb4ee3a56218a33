/*
 * Walks the operations the queue lists when called and clears the delegate of those that are
 * QVOperations reporting the given one; operations of other classes are passed over.
 */
#include "Utilities/NSOperationQueue+QVOperationAdditions.h"

#include "Foundation/NSOperationQueue.h"
#include "Utilities/QVOperation.h"

namespace NSOperationQueue_QVOperationAdditions {

void removeDelegate(const NSOperationQueue& queue, const QVOperationDelegate* delegate) {
    if (!delegate) return;
    for (const auto& operation : queue.operations()) {
        auto qvOperation = std::dynamic_pointer_cast<QVOperation>(operation);
        if (qvOperation && qvOperation->hasDelegate(delegate)) qvOperation->setDelegate(nullptr);
    }
}

}  // namespace NSOperationQueue_QVOperationAdditions
