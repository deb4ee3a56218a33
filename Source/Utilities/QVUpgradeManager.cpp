/*
 * Collects tasks in a suspended queue, runs them when started and reports the end to the delegate
 * once. Each task's finish callback checks the queue's remaining count, and the one that finds it
 * at zero passes control to the main thread. The mutex guards the task and URL lists, while two
 * atomic flags decide whether finishes are watched and whether the end has already been claimed.
 */
#include "Utilities/QVUpgradeManager.h"

#include "Foundation/NSOperationQueue.h"
#include "Foundation/NSThread.h"

QVUpgradeManager::QVUpgradeManager(const std::shared_ptr<QVUpgradeManagerDelegate>& delegate,
                                   std::shared_ptr<UIApplication> application, Value launchOptions)
    : queue_(std::make_shared<NSOperationQueue>()),
      application_(std::move(application)),
      launchOptions_(std::move(launchOptions)),
      appDelegate_(delegate) {
    // Suspension holds the tasks back and also serves as the sign, read by addTask(), that tasks
    // are still being collected.
    queue_->setSuspended(true);
}

QVUpgradeManager::~QVUpgradeManager() { stopObservingOperationCount(); }

bool QVUpgradeManager::addTask(const std::shared_ptr<NSOperation>& task) {
    if (!task || !queue_->isSuspended()) return false;
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(task);
    }
    queue_->addOperation(task);
    return true;
}

void QVUpgradeManager::addPostUpgradeOpenUrl(std::shared_ptr<const NSURL> url) {
    if (!url) return;
    std::lock_guard lock(mutex_);
    urls_.push_back(std::move(url));
}

void QVUpgradeManager::startUpgradeTasks() {
    // The callbacks are attached before the queue is released, so no task can finish ahead of
    // them.
    startObservingOperationCount();
    queue_->setSuspended(false);
}

void QVUpgradeManager::cancelUpgradeTasks() { queue_->cancelAllOperations(); }

void QVUpgradeManager::startObservingOperationCount() {
    // A second call while watching returns here, so no task gets its callback twice.
    if (observing_.exchange(true)) return;
    std::vector<std::shared_ptr<NSOperation>> tasks;
    {
        std::lock_guard lock(mutex_);
        tasks = tasks_;
    }
    // With no tasks no callback would ever come, so the end is checked directly.
    if (tasks.empty()) {
        taskFinished();
        return;
    }
    // Each finish is seen after the queue has let the task go, so the last one sees a count of 0.
    std::weak_ptr<QVUpgradeManager> weakSelf = std::static_pointer_cast<QVUpgradeManager>(shared_from_this());
    // The callbacks hold the manager weakly; a strong reference would form a cycle, as the manager
    // keeps the tasks in its list.
    for (const auto& task : tasks) {
        task->whenFinished([weakSelf] {
            if (auto self = weakSelf.lock()) self->taskFinished();
        });
    }
}

void QVUpgradeManager::stopObservingOperationCount() { observing_ = false; }

void QVUpgradeManager::taskFinished() {
    // With three tasks finishing one by one the count reads 2, 1 and 0, and only the last goes on.
    if (!observing_.load() || queue_->operationCount() != 0) return;
    // Two tasks finishing together may both read 0; the exchange lets one through. The flag is
    // never cleared, so the end is reported at most once per manager.
    if (finishing_.exchange(true)) return;
    auto self = std::static_pointer_cast<QVUpgradeManager>(shared_from_this());
    // The block holds the manager strongly, keeping it alive until the main thread has run it.
    NSThread::performOnMainThread([self] { self->finishOnMainThread(); }, false);
}

void QVUpgradeManager::finishOnMainThread() {
    if (auto delegate = appDelegate_.lock()) {
        delegate->upgradeManager_application_didFinishLaunchingWithOptions(*this, application_.get(), launchOptions_);
        std::vector<std::shared_ptr<const NSURL>> urls;
        {
            std::lock_guard lock(mutex_);
            // Copied so that the delegate is called without the mutex and may itself add a URL
            // without deadlocking.
            urls = urls_;
        }
        if (!urls.empty()) delegate->upgradeManager_openUrls(*this, urls);
    }
    stopObservingOperationCount();
}
