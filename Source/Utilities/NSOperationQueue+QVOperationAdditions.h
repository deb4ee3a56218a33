#pragma once

#include <memory>

class NSOperationQueue;
class QVOperationDelegate;

namespace NSOperationQueue_QVOperationAdditions {

// Every QVOperation of the queue whose delegate is `delegate` (by identity) loses its delegate, so
// an object going away hears nothing more from work it started.
void removeDelegate(const NSOperationQueue& queue, const QVOperationDelegate* delegate);

}  // namespace NSOperationQueue_QVOperationAdditions
