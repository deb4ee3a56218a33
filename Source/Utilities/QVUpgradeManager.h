#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

class NSOperation;
class NSOperationQueue;
class NSURL;
class QVUpgradeManager;
class UIApplication;

// What the upgrade manager tells the application delegate, on the main thread. Both optional.
class QVUpgradeManagerDelegate {
public:
    virtual ~QVUpgradeManagerDelegate() = default;
    virtual void upgradeManager_application_didFinishLaunchingWithOptions(QVUpgradeManager&, UIApplication*,
                                                                          const Value& /*launchOptions*/) {}
    // Only when URLs were added.
    virtual void upgradeManager_openUrls(QVUpgradeManager&, const std::vector<std::shared_ptr<const NSURL>>&) {}
};

// Runs one-off upgrade tasks at launch before the application finishes launching: made with the
// application delegate (held weakly), the application and the launch options; given its tasks and
// the URLs to open afterwards; then started. When every task has finished (cancelled ones too) the
// delegate hears, on the main thread, that launching finished, then which URLs to open. Started with
// no tasks, it reports the end at once (in the main thread's next turn). Make it with std::make_shared.
class QVUpgradeManager : public NSObject {
public:
    QVUpgradeManager(const std::shared_ptr<QVUpgradeManagerDelegate>& delegate, std::shared_ptr<UIApplication> application,
                     Value launchOptions);
    static std::shared_ptr<QVUpgradeManager> initWithApplicationDelegate_application_launchOptions(
        const std::shared_ptr<QVUpgradeManagerDelegate>& delegate, std::shared_ptr<UIApplication> application,
        Value launchOptions) {
        return std::make_shared<QVUpgradeManager>(delegate, std::move(application), std::move(launchOptions));
    }
    ~QVUpgradeManager() override;

    // Adds a task while the manager collects them; false (nothing added) once the tasks have started.
    bool addTask(const std::shared_ptr<NSOperation>& task);
    void addPostUpgradeOpenUrl(std::shared_ptr<const NSURL> url);

    void startUpgradeTasks();
    // The tasks are cancelled; they still finish, so the end is still reported.
    void cancelUpgradeTasks();

    // Watching the count of unfinished tasks (startUpgradeTasks starts it; the end stops it).
    void startObservingOperationCount();
    void stopObservingOperationCount();
    bool isObservingCount() const { return observing_.load(); }

    const std::shared_ptr<NSOperationQueue>& queue() const { return queue_; }

private:
    void taskFinished();
    void finishOnMainThread();

    std::shared_ptr<NSOperationQueue> queue_;
    std::shared_ptr<UIApplication> application_;
    Value launchOptions_;
    std::weak_ptr<QVUpgradeManagerDelegate> appDelegate_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<NSOperation>> tasks_;
    std::vector<std::shared_ptr<const NSURL>> urls_;
    std::atomic<bool> observing_{false};
    std::atomic<bool> finishing_{false};
};
