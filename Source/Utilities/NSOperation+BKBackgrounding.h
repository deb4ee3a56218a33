#pragma once

#include <memory>

#include "UIKit/UIApplicationTypes.h"

class NSOperation;

// Lets any operation hold a background-execution grant while it runs. The grants are kept in one
// process-wide registry by operation identity (an operation that has gone and a new one at the same
// address are never confused).
namespace NSOperation_BKBackgrounding {

// Begins a background task whose expiration cancels the operation and ends the task. A task already
// held by the operation is ended first.
void startBackgroundTask(const std::shared_ptr<NSOperation>& operation);
// Ends the operation's task; nothing when it holds none (twice, or never started).
void endBackgroundTask(const std::shared_ptr<NSOperation>& operation);
// The task the operation holds, or 0.
UIBackgroundTaskIdentifier backgroundTaskIdentifier(const std::shared_ptr<NSOperation>& operation);

}  // namespace NSOperation_BKBackgrounding
