/*
 * Runs the application object: its states and delegate calls, background tasks and fetches, local
 * notifications, URL opening, status bar values and event delivery. The state moves between
 * active, inactive and background, and each step tells the delegate and then posts a notification.
 * mutex_ guards most of the fields; methods copy what they need under it and call delegates,
 * handlers and presenters after releasing it, because those may call back in. Timers go on the
 * main run loop with blocks that hold the application weakly, and invalidateTimers() ends them
 * when the application is replaced or destroyed.
 */
#include "UIKit/UIApplication.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSCalendar.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSString.h"
#include "Foundation/NSTimer.h"
#include "Foundation/NSURL.h"
#include "ObjC/ObjCClass.h"
#include "System/ProcessMemory.h"
#include "System/SystemLog.h"
#include "System/ThreadStart.h"
#include "UIKit/UIDeviceSettings.h"
#include "UIKit/UILocalNotification.h"
#include "UIKit/UIOrientationSettings.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UITouch.h"
#include "UIKit/UIWindow.h"

// POSIX leaves this declaration to the program. posix_spawn gets it below, so the opener inherits
// this process's environment.
extern char** environ;

// applicationState has a getter alone, so it cannot be set through the registered property; its
// lambda turns the enum into an integer Value.
OBJC_REGISTER_CLASS(UIApplication, UIResponder)
    .property("applicationState", [](const UIApplication& a) { return Value(static_cast<int64_t>(a.applicationState())); })
    .property("networkActivityIndicatorVisible", &UIApplication::isNetworkActivityIndicatorVisible,
              &UIApplication::setNetworkActivityIndicatorVisible)
    .property("applicationIconBadgeNumber", &UIApplication::applicationIconBadgeNumber,
              &UIApplication::setApplicationIconBadgeNumber)
    .property("idleTimerDisabled", &UIApplication::isIdleTimerDisabled, &UIApplication::setIdleTimerDisabled);

namespace {

std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<UIApplication>& sharedSlot() {
    // The pointer object is never freed, so the end of the process does not destroy the
    // application held in it while other statics are being torn down.
    static auto& application = *new std::shared_ptr<UIApplication>();
    return application;
}

// The schemes the desktop's opener is asked to open: web pages, mail (the desktop's mail program)
// and text messages (a phone link program, where the desktop has one).
bool isDesktopScheme(const std::string& scheme) {
    // The comparison is exact, so callers must lower the scheme first: "HTTP" would not match.
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "sms";
}

// The first executable regular file called `name` in the folders of `searchPath` (PATH's form).
std::optional<std::string> findProgram(const std::string& name, const std::string& searchPath) {
    size_t start = 0;
    // For "/usr/bin:/bin" (13 characters) the first pass takes positions 0 to 8 and moves start to
    // 9; the second finds no colon, takes the rest and moves start to 14, which ends the loop.
    while (start <= searchPath.size()) {
        size_t end = searchPath.find(':', start);
        if (end == std::string::npos) end = searchPath.size();
        const std::string folder = searchPath.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) continue;  // never the working directory
        const std::string path = folder + "/" + name;
        struct stat info {};
        // The regular file check is needed beside X_OK because a folder can carry the execute bit
        // too.
        if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0) return path;
    }
    return std::nullopt;
}

enum class OpenerStart { Started, Missing, Failed };

// Starts the desktop's opener (xdg-open, else `gio open`) with the URL as its last argument (no
// shell sees it) and reaps it on a thread of its own, so that the caller never waits for the
// program it starts; `ended` hears there whether the opener ended with status 0. Missing when there
// is no opener, Failed when it could not be started (`ended` is then never called).
OpenerStart launchDesktopOpener(const std::string& url, const std::string& searchPath, std::function<void(bool)> ended) {
    std::vector<std::string> arguments;
    if (auto xdg = findProgram("xdg-open", searchPath)) arguments = {*xdg};
    else if (auto gio = findProgram("gio", searchPath)) arguments = {*gio, "open"};
    else {
        SystemLog::log(SystemLog::Priority::Warning, "No desktop opener (xdg-open or gio) for " + url);
        return OpenerStart::Missing;
    }
    arguments.push_back(url);
    std::vector<char*> argv;
    // argv points into the strings held by `arguments`, so that vector must stay alive and
    // unchanged until posix_spawn has returned. The null pointer after them marks the end of the
    // list.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The thread that reaps the opener starts first, and is then told its process: an opener started
    // with no thread to reap it (a thread limit) would be left a zombie, and `ended` never called.
    struct Child {
        std::mutex mutex;
        std::condition_variable known;
        // Empty until the spawn has been tried, which is what the reaping thread waits for.
        std::optional<pid_t> pid;  // -1: it could not be started
    };
    auto child = std::make_shared<Child>();
    const int threadError = ThreadStart::detached("opener", [child, url, program = arguments.front(), ended = std::move(ended)] {
        pid_t pid = -1;
        {
            std::unique_lock lock(child->mutex);
            // The predicate covers a pid set before this thread began to wait: the notification
            // has then already gone by, and a plain wait would sleep on.
            child->known.wait(lock, [&] { return child->pid.has_value(); });
            pid = *child->pid;
        }
        // There is no process to reap; launchDesktopOpener() has answered Failed to its caller
        // instead.
        if (pid < 0) return;
        int status = 0;
        pid_t reaped = -1;
        // A signal can interrupt waitpid with EINTR while the child still runs. Giving up then
        // would leave the child unreaped and report a failure that did not happen.
        while ((reaped = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        // An opener killed by a signal has no exit status, so WIFEXITED is asked before
        // WEXITSTATUS. Exit status 0 gives true; status 3 or a signal gives false.
        const bool opened = reaped == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!opened) SystemLog::log(SystemLog::Priority::Warning, program + " could not open " + url);
        if (ended) ended(opened);
    });
    // Nothing has been spawned at this point, so returning leaves no process behind.
    if (threadError != 0) {
        SystemLog::log(SystemLog::Priority::Warning,
                       "Could not start " + arguments.front() + " for " + url + ": " + ThreadStart::failureMessage(threadError));
        return OpenerStart::Failed;
    }
    pid_t pid = 0;
    const bool spawned = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
    {
        std::lock_guard lock(child->mutex);
        // A failed spawn must be published as well: without the -1 the waiting thread would never
        // wake up and end.
        child->pid = spawned ? pid : -1;
    }
    child->known.notify_all();
    if (!spawned) {
        SystemLog::log(SystemLog::Priority::Warning, "Could not start " + arguments.front() + " for " + url);
        return OpenerStart::Failed;
    }
    return OpenerStart::Started;
}

}  // namespace

// --- Delegate defaults that chain ---

bool UIApplicationDelegate::application_openURL_options(UIApplication& app, const std::shared_ptr<NSURL>& url,
                                                        const Value& options) {
    // The older method takes no options, so the source application is unpacked here and the
    // annotation passed as a null value. By default the call goes on to application_handleOpenURL,
    // so a delegate overriding just that oldest form is still reached.
    const Value& source = options[UIApplicationOpenURLOptionsSourceApplicationKey];
    return application_openURL_sourceApplication_annotation(app, url, source.stringValue(), Value());
}

bool UIApplicationDelegate::application_openURL_sourceApplication_annotation(UIApplication& app,
                                                                             const std::shared_ptr<NSURL>& url,
                                                                             const std::string&, const Value&) {
    return application_handleOpenURL(app, url);
}

UIInterfaceOrientationMask UIApplicationDelegate::application_supportedInterfaceOrientationsForWindow(UIApplication&,
                                                                                                      UIWindow*) {
    return UIDeviceSettings::idiom() == UIUserInterfaceIdiomPhone ? UIInterfaceOrientationMaskAllButUpsideDown
                                                                  : UIInterfaceOrientationMaskAll;
}

// --- The shared application ---

UIApplication::UIApplication() = default;

// Timers already added to the main run loop would otherwise stay scheduled there after the
// application is gone.
UIApplication::~UIApplication() { invalidateTimers(); }

std::shared_ptr<UIApplication> UIApplication::sharedApplication() {
    std::lock_guard lock(sharedMutex());
    auto& slot = sharedSlot();
    // Made on the first call and under the lock, so two threads asking at the same time get the
    // same application.
    if (!slot) slot = std::make_shared<UIApplication>();
    return slot;
}

void UIApplication::setSharedApplication(std::shared_ptr<UIApplication> application) {
    // Declared outside the locked block: if this is the last reference, the old application is
    // destroyed after sharedMutex() is released, so its destructor cannot run into that lock.
    std::shared_ptr<UIApplication> previous;
    {
        std::lock_guard lock(sharedMutex());
        previous = std::exchange(sharedSlot(), application);
    }
    // Touches a window does not handle go on to the application.
    UIWindow::setApplicationResponder(application.get());
    // Other owners may keep the old application alive, so its timers are stopped here instead of
    // waiting for its destructor.
    if (previous) previous->invalidateTimers();
}

std::shared_ptr<UIApplicationDelegate> UIApplication::delegate() const {
    std::lock_guard lock(mutex_);
    // The strong pointer keeps the delegate alive for the length of a call made through it. It is
    // null once the delegate is gone, so callers check it.
    return delegate_.lock();
}

void UIApplication::setDelegate(const std::shared_ptr<UIApplicationDelegate>& delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

void UIApplication::post(const char* name, Value userInfo) {
    NSNotificationCenter::defaultCenter()->postNotificationName_object_userInfo(name, self(), std::move(userInfo));
}

// --- Launch and states ---

void UIApplication::finishLaunchingWithOptions(const Value& options) {
    // becomeActive() at the end of the launch changes the state from Inactive alone, so the launch
    // has to begin there.
    state_ = UIApplicationStateInactive;
    {
        std::lock_guard lock(mutex_);
        // Must come before watchDayChange(), which arms no timer while the watch is off.
        dayWatchOn_ = true;
    }
    watchDayChange();
    const auto d = delegate();
    bool accepted = true;
    if (d) {
        accepted = d->application_willFinishLaunchingWithOptions(*this, options);
        // The call stands to the left of && so that it is made even when the first one answered
        // false. Either false makes `accepted` false.
        accepted = d->application_didFinishLaunchingWithOptions(*this, options) && accepted;
    }
    post(UIApplicationDidFinishLaunchingNotification, options.isDictionary() ? options : Value());
    if (d && accepted) {
        // A launch URL goes to the delegate if both launch calls answered true; with true and then
        // false it is dropped. It arrives before becomeActive(), so the delegate opens it while
        // the application is still inactive.
        if (auto url = options[UIApplicationLaunchOptionsURLKey].asObject<NSURL>()) {
            Value openOptions = Value::dictionary({});
            const Value& source = options[UIApplicationLaunchOptionsSourceApplicationKey];
            if (!source.isNull()) openOptions.set(UIApplicationOpenURLOptionsSourceApplicationKey, source);
            d->application_openURL_options(*this, url, openOptions);
        }
    }
    becomeActive();
}

bool UIApplication::becomeActive() {
    UIApplicationState expected = UIApplicationStateInactive;
    // Check and change are one atomic step, so of two callers at the same time one activates and
    // the other gets false. The delegate already finds the state Active when it is called.
    if (!state_.compare_exchange_strong(expected, UIApplicationStateActive)) return false;
    if (auto d = delegate()) d->applicationDidBecomeActive(*this);
    post(UIApplicationDidBecomeActiveNotification);
    return true;
}

bool UIApplication::resignActive() {
    if (state_.load() != UIApplicationStateActive) return false;
    if (auto d = delegate()) d->applicationWillResignActive(*this);
    post(UIApplicationWillResignActiveNotification);
    // Set last, so a delegate or observer that asks for the state during the "will" calls still
    // sees Active.
    state_ = UIApplicationStateInactive;
    return true;
}

bool UIApplication::enterBackground() {
    // The background is entered from Inactive alone: an active application has to go through
    // resignActive() first, and gets false here.
    UIApplicationState expected = UIApplicationStateInactive;
    if (!state_.compare_exchange_strong(expected, UIApplicationStateBackground)) return false;
    // Started before the delegate is told, so that backgroundTimeRemaining() asked from
    // applicationDidEnterBackground counts from this entry and not from an earlier one.
    startBackgroundTimers();
    if (auto d = delegate()) d->applicationDidEnterBackground(*this);
    post(UIApplicationDidEnterBackgroundNotification);
    return true;
}

bool UIApplication::enterForeground() {
    if (state_.load() != UIApplicationStateBackground) return false;
    stopBackgroundTimers();
    if (auto d = delegate()) d->applicationWillEnterForeground(*this);
    post(UIApplicationWillEnterForegroundNotification);
    // Stays Background until both calls have been made. The result is Inactive, so becomeActive()
    // is still needed to reach Active.
    state_ = UIApplicationStateInactive;
    return true;
}

// Goes through Inactive one step at a time, so the delegate gets the full sequence of calls.
// Active to Background runs resignActive() and enterBackground(); Background to Active runs
// enterForeground() and becomeActive().
void UIApplication::simulateStateChange(UIApplicationState target) {
    // Two steps reach any state; the bound only stops a delegate that keeps changing it from looping.
    for (int steps = 0; steps < 6 && state_.load() != target; ++steps) {
        switch (state_.load()) {
        case UIApplicationStateActive: resignActive(); break;
        case UIApplicationStateInactive:
            if (target == UIApplicationStateActive) becomeActive();
            else enterBackground();
            break;
        case UIApplicationStateBackground: enterForeground(); break;
        }
    }
}

void UIApplication::simulateMemoryWarning() {
    if (auto d = delegate()) d->applicationDidReceiveMemoryWarning(*this);
    post(UIApplicationDidReceiveMemoryWarningNotification);
    // What the caches let go of is free in the allocator's arenas, not yet in the system's hands.
    ProcessMemory::giveBackFreePages();
}

void UIApplication::simulateSignificantTimeChange() { significantTimeChange(); }

void UIApplication::significantTimeChange() {
    watchDayChange();  // from the day the wall clock shows now, so this change is not posted twice
    std::vector<std::pair<std::shared_ptr<NSTimer>, std::optional<NSDate>>> pending;
    {
        // The timers and dates are copied under the lock, and the timers are then moved without
        // it.
        std::lock_guard lock(mutex_);
        for (const auto& entry : scheduled_) pending.emplace_back(entry.timer, entry.notification->fireDate());
    }
    const NSDate now = NSDate::date();
    // A date that has passed, or none, becomes now. If the clock jumps from 10:00 to 12:00, a
    // notification due at 11:00 fires at once and one due at 13:00 is set to that date again,
    // which corrects a timer armed under the old clock.
    for (const auto& [timer, fire] : pending) timer->setFireDate(fire && fire->timeIntervalSinceDate(now) > 0 ? *fire : now);
    if (auto d = delegate()) d->applicationSignificantTimeChange(*this);
    post(UIApplicationSignificantTimeChangeNotification);
}

void UIApplication::watchDayChange() {
    const NSDate now = NSDate::date();
    const auto calendar = NSCalendar::currentCalendar();
    const NSDate today = calendar->startOfDayForDate(now);
    // Adding a calendar day finds the next midnight even on a day of 23 or 25 hours, where adding
    // 86400 seconds would miss it.
    const auto tomorrow = calendar->dateByAddingUnit_value_toDate_options(NSCalendarUnitDay, 1, today);
    // At 23:00 on an ordinary day this is 3600 seconds, before the limits below are applied.
    // Without a date for tomorrow the longest wait is used.
    double delay = tomorrow ? tomorrow->timeIntervalSinceDate(now) : kDayCheckInterval;
    // Never a busy loop (a wall clock held still just before midnight), never blind for long (a
    // time-zone change or a suspended machine moves the day without reaching the timer's deadline).
    delay = std::clamp(delay, kDayCheckMinimumInterval, kDayCheckInterval);
    std::weak_ptr<UIApplication> weak = std::static_pointer_cast<UIApplication>(self());
    auto timer = NSTimer::timerWithTimeInterval_repeats_block(delay, false, [weak](NSTimer&) {
        if (auto app = weak.lock()) app->dayTimerFired();
    });
    std::shared_ptr<NSTimer> previous;
    {
        std::lock_guard lock(mutex_);
        // invalidateTimers() may have turned the watch off meanwhile. The new timer is not on the
        // run loop yet, so letting go of it is enough.
        if (!dayWatchOn_) return;
        previous = std::exchange(dayTimer_, timer);
        // The day that dayTimerFired() compares with; it changes together with the timer, under
        // the same lock.
        dayStart_ = today;
    }
    // Calls from the launch, a time change and the timer itself all end here, so the earlier timer
    // must go or several would check the day side by side.
    if (previous) previous->invalidate();
    NSRunLoop::mainRunLoop()->addTimer_forMode(timer);
}

void UIApplication::dayTimerFired() {
    const NSDate today = NSCalendar::currentCalendar()->startOfDayForDate(NSDate::date());
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        if (!dayWatchOn_) return;
        changed = dayStart_ != today;
    }
    // The timer may fire before the day has turned, because its delay is capped; it is then armed
    // again. significantTimeChange() arms it as well, so the one-shot timer is replaced on both
    // paths.
    if (changed) significantTimeChange();
    else watchDayChange();
}

void UIApplication::terminate() {
    // Set before the loop is stopped, so code running after the loop returns can tell that the end
    // was asked for.
    terminationRequested_ = true;
    NSRunLoop::mainRunLoop()->stop();
}

// --- Background time and tasks ---

double UIApplication::backgroundTimeRemaining() const {
    if (state_.load() != UIApplicationStateBackground) return UIApplicationBackgroundTimeRemainingUnlimited;
    std::lock_guard lock(mutex_);
    const double elapsed = std::chrono::duration<double>(MonotonicClock::now() - backgroundSince_).count();
    // With an allowance of 180 seconds, 50 seconds in the background leave 130, and 200 seconds
    // give 0 instead of -20.
    return std::max(0.0, backgroundAllowance_ - elapsed);
}

void UIApplication::setBackgroundTimeAllowance(double seconds) {
    std::lock_guard lock(mutex_);
    backgroundAllowance_ = std::max(0.0, seconds);
}

UIBackgroundTaskIdentifier UIApplication::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
    return beginBackgroundTaskWithName_expirationHandler({}, std::move(handler));
}

UIBackgroundTaskIdentifier UIApplication::beginBackgroundTaskWithName_expirationHandler(std::string name,
                                                                                       std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    // Numbers count up and are not handed back when a task ends, so ending the same task twice
    // finds nothing the second time and cannot end a newer one.
    const UIBackgroundTaskIdentifier identifier = nextTaskIdentifier_++;
    tasks_.emplace(identifier, BackgroundTask{std::move(name), std::move(handler)});
    return identifier;
}

void UIApplication::endBackgroundTask(UIBackgroundTaskIdentifier identifier) {
    std::function<void()> dropped;  // released outside the lock: it may own what ends the task
    // Must stay below `dropped`: locals are destroyed in reverse order, so the mutex is released
    // before the handler is.
    std::lock_guard lock(mutex_);
    auto it = tasks_.find(identifier);
    if (it == tasks_.end()) return;
    dropped = std::move(it->second.expirationHandler);
    tasks_.erase(it);
}

size_t UIApplication::backgroundTaskCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

void UIApplication::expireBackgroundTasks() {
    if (state_.load() != UIApplicationStateBackground) return;
    // Handlers end their tasks (and may begin others), so they run without the lock, each once, and
    // only for the tasks that were running when the time ran out.
    std::vector<UIBackgroundTaskIdentifier> running;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [identifier, task] : tasks_) {
            if (!task.expired) running.push_back(identifier);
        }
    }
    for (const auto identifier : running) {
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex_);
            auto it = tasks_.find(identifier);
            // Looked up again by identifier, because an earlier handler may have ended this task,
            // which would leave a kept iterator invalid.
            if (it == tasks_.end() || it->second.expired) continue;
            // Marked before the handler runs, so a nested call to this method skips the task.
            it->second.expired = true;
            // A copy, so the function stays alive while it runs even when it ends its own task and
            // the stored one is erased.
            handler = it->second.expirationHandler;
        }
        if (handler) handler();
    }
}

void UIApplication::startBackgroundTimers() {
    std::weak_ptr<UIApplication> weak = std::static_pointer_cast<UIApplication>(self());
    std::shared_ptr<NSTimer> expiration, fetch;
    {
        std::lock_guard lock(mutex_);
        backgroundSince_ = MonotonicClock::now();
        // Tasks still open from an earlier stay in the background get their expiration call again
        // in this one.
        for (auto& task : tasks_) task.second.expired = false;
        if (expirationTimer_) expirationTimer_->invalidate();
        expirationTimer_ = expiration = NSTimer::timerWithTimeInterval_repeats_block(
            backgroundAllowance_, false, [weak](NSTimer&) {
                if (auto app = weak.lock()) app->expireBackgroundTasks();
            });
        fetch = startFetchTimerLocked();
    }
    NSRunLoop::mainRunLoop()->addTimer_forMode(expiration);
    if (fetch) NSRunLoop::mainRunLoop()->addTimer_forMode(fetch);
}

// The caller must hold mutex_, and adds the timer it gets to the main run loop after releasing it.
// A fetch timer already running is stopped first; the answer is null when fetching is off.
std::shared_ptr<NSTimer> UIApplication::startFetchTimerLocked() {
    if (fetchTimer_) fetchTimer_->invalidate();
    fetchTimer_.reset();
    if (!(fetchInterval_ < UIApplicationBackgroundFetchIntervalNever)) return nullptr;
    // An interval of 600 repeats every 600 seconds. An interval of 0 takes the minimum period
    // instead, as a repeating timer needs some time between firings.
    const double period = fetchInterval_ > 0 ? fetchInterval_ : kMinimumFetchIntervalSeconds;
    std::weak_ptr<UIApplication> weak = std::static_pointer_cast<UIApplication>(self());
    fetchTimer_ = NSTimer::timerWithTimeInterval_repeats_block(period, true, [weak](NSTimer&) {
        auto app = weak.lock();
        // Asked at each firing, so a timer that goes off after the application has left the
        // background fetches nothing.
        if (app && app->applicationState() == UIApplicationStateBackground) app->performBackgroundFetch();
    });
    return fetchTimer_;
}

void UIApplication::stopBackgroundTimers() {
    std::shared_ptr<NSTimer> expiration, fetch;
    {
        std::lock_guard lock(mutex_);
        // Moving leaves both members null, so a second call finds nothing to stop. The timers are
        // invalidated once the lock is released.
        expiration = std::move(expirationTimer_);
        fetch = std::move(fetchTimer_);
    }
    if (expiration) expiration->invalidate();
    if (fetch) fetch->invalidate();
}

// --- Background fetch ---

void UIApplication::setMinimumBackgroundFetchInterval(double seconds) {
    std::shared_ptr<NSTimer> fetch;
    {
        std::lock_guard lock(mutex_);
        fetchInterval_ = std::max(0.0, seconds);
        // In the background the new interval replaces the running timer at once. In the other
        // states startBackgroundTimers() picks it up at the next entry.
        if (state_.load() == UIApplicationStateBackground) fetch = startFetchTimerLocked();
    }
    if (fetch) NSRunLoop::mainRunLoop()->addTimer_forMode(fetch);
}

double UIApplication::minimumBackgroundFetchInterval() const {
    std::lock_guard lock(mutex_);
    return fetchInterval_;
}

void UIApplication::performBackgroundFetch(std::function<void(UIBackgroundFetchResult)> completion) {
    // Shared by all copies of the handler, so the flag also catches a delegate that calls two
    // different copies.
    struct Fetch {
        std::atomic<bool> completed{false};
        std::function<void(UIBackgroundFetchResult)> completion;
    };
    auto fetch = std::make_shared<Fetch>();
    fetch->completion = std::move(completion);
    std::weak_ptr<UIApplication> weak = std::static_pointer_cast<UIApplication>(self());
    auto handler = [fetch, weak](UIBackgroundFetchResult result) {
        // exchange answers the earlier value: the first call gets false and goes on, a later one
        // gets true and is dropped, even from another thread.
        if (fetch->completed.exchange(true)) {
            SystemLog::log(SystemLog::Priority::Warning, "Background fetch completion handler called more than once");
            return;
        }
        // The delegate may finish its fetch after the application is gone. The result is then not
        // recorded, but the completion still hears it.
        if (auto app = weak.lock()) {
            std::lock_guard lock(app->mutex_);
            app->fetchResults_.push_back(result);
        }
        if (fetch->completion) fetch->completion(result);
    };
    // With no delegate the handler is called here with "no data", so whoever passed a completion
    // is not left waiting.
    if (auto d = delegate()) d->application_performFetchWithCompletionHandler(*this, handler);
    else handler(UIBackgroundFetchResultNoData);
}

std::vector<UIBackgroundFetchResult> UIApplication::backgroundFetchResults() const {
    std::lock_guard lock(mutex_);
    return fetchResults_;
}

// --- Local notifications ---

std::shared_ptr<NSTimer> UIApplication::armNotificationTimer(uint64_t id, const UILocalNotification& notification) {
    const auto& fire = notification.fireDate();
    // A date 90 seconds ahead gives about 90; a past date or none gives 0.
    const double delay = fire ? std::max(0.0, fire->timeIntervalSinceNow()) : 0.0;
    std::weak_ptr<UIApplication> weak = std::static_pointer_cast<UIApplication>(self());
    // The block carries the id and not the notification: once it is cancelled, the id is no longer
    // in scheduled_ and a late firing does nothing.
    auto timer = NSTimer::timerWithTimeInterval_repeats_block(delay, false, [weak, id](NSTimer&) {
        if (auto app = weak.lock()) app->fireLocalNotification(id);
    });
    // Due now, not after the shortest interval a timer takes: "at once" is the next turn.
    if (delay <= 0) timer->setFireDate(NSDate::date());
    return timer;
}

void UIApplication::scheduleLocalNotification(const std::shared_ptr<UILocalNotification>& notification) {
    if (!notification) return;
    // The schedule keeps its own copy, so changes the caller makes to the notification afterwards
    // do not reach it.
    auto copy = notification->copy();
    std::shared_ptr<NSTimer> timer;
    {
        std::lock_guard lock(mutex_);
        const uint64_t id = nextNotificationId_++;
        timer = armNotificationTimer(id, *copy);
        scheduled_.push_back({id, std::move(copy), timer});
    }
    // Added after the entry is in scheduled_; a timer firing earlier would not find its id and the
    // notification would be lost.
    NSRunLoop::mainRunLoop()->addTimer_forMode(timer);
}

void UIApplication::presentLocalNotificationNow(const std::shared_ptr<UILocalNotification>& notification) {
    if (!notification) return;
    std::weak_ptr<UIApplication> weak = std::static_pointer_cast<UIApplication>(self());
    // The copy is taken now, while delivery waits for the main loop, so the delegate is not called
    // from inside the caller's own call.
    NSRunLoop::mainRunLoop()->performBlock([weak, copy = notification->copy()] {
        if (auto app = weak.lock()) app->deliverLocalNotification(copy);
    });
}

void UIApplication::fireLocalNotification(uint64_t id) {
    std::shared_ptr<UILocalNotification> notification;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(scheduled_.begin(), scheduled_.end(), [id](const auto& s) { return s.id == id; });
        // The notification was cancelled between the timer going off and this lock.
        if (it == scheduled_.end()) return;
        notification = it->notification;
        // Removed before the delivery, so a delegate asking for the scheduled notifications no
        // longer finds this one.
        scheduled_.erase(it);
    }
    deliverLocalNotification(notification);
}

void UIApplication::deliverLocalNotification(const std::shared_ptr<UILocalNotification>& notification) {
    // An active application gets the notification through its delegate alone: it is not listed as
    // delivered, the badge stays as it is and the presenter is not called.
    if (state_.load() == UIApplicationStateActive) {
        if (auto d = delegate()) d->application_didReceiveLocalNotification(*this, notification);
        return;
    }
    LocalNotificationPresenter presenter;
    {
        std::lock_guard lock(mutex_);
        delivered_.push_back(notification);
        // Zero means no change: with a badge of 3, a notification carrying 0 leaves 3 and one
        // carrying 5 makes it 5.
        if (notification->applicationIconBadgeNumber() > 0) badgeNumber_ = notification->applicationIconBadgeNumber();
        presenter = presenter_;
    }
    SystemLog::log(SystemLog::Priority::Notice, "Local notification delivered: " + notification->alertBody());
    if (presenter) presenter(notification);
}

void UIApplication::cancelLocalNotification(const std::shared_ptr<UILocalNotification>& notification) {
    if (!notification) return;
    // Compared by value, because scheduled_ holds copies and never the caller's object. If equal
    // notifications were scheduled twice, both go.
    const Value wanted(notification);
    std::vector<std::shared_ptr<NSTimer>> timers;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(scheduled_, [&](const ScheduledNotification& s) {
            if (!s.notification->isEqual(wanted)) return false;
            timers.push_back(s.timer);
            return true;
        });
        // One that has already been delivered is withdrawn from the delivered list too.
        std::erase_if(delivered_, [&](const auto& n) { return n->isEqual(wanted); });
    }
    for (auto& timer : timers) timer->invalidate();
}

void UIApplication::cancelAllLocalNotifications() {
    std::vector<ScheduledNotification> cancelled;
    {
        std::lock_guard lock(mutex_);
        // Empties the schedule in one step and keeps the entries here, so that their timers can be
        // stopped after the lock is released.
        cancelled.swap(scheduled_);
        delivered_.clear();
    }
    for (auto& s : cancelled) s.timer->invalidate();
}

std::vector<std::shared_ptr<UILocalNotification>> UIApplication::scheduledLocalNotifications() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<UILocalNotification>> list;
    list.reserve(scheduled_.size());
    // Copies, so a caller that changes one does not alter what will be delivered.
    for (const auto& s : scheduled_) list.push_back(s.notification->copy());
    return list;
}

std::vector<std::shared_ptr<UILocalNotification>> UIApplication::deliveredLocalNotifications() const {
    std::lock_guard lock(mutex_);
    // The stored objects themselves: openLocalNotification() finds the one to remove by its
    // pointer, so a copy would not be taken off the list.
    return delivered_;
}

void UIApplication::setLocalNotificationPresenter(LocalNotificationPresenter presenter) {
    std::lock_guard lock(mutex_);
    presenter_ = std::move(presenter);
}

void UIApplication::openLocalNotification(const std::shared_ptr<UILocalNotification>& notification) {
    if (!notification) return;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(delivered_, [&](const auto& n) { return n.get() == notification.get(); });
    }
    // Brings the application to Inactive from either side, so the delegate gets the notification
    // before it becomes active. From the background the order is willEnterForeground,
    // didReceiveLocalNotification, didBecomeActive.
    if (state_.load() == UIApplicationStateActive) resignActive();
    if (state_.load() == UIApplicationStateBackground) enterForeground();
    if (auto d = delegate()) d->application_didReceiveLocalNotification(*this, notification);
    becomeActive();
}

// --- User notification settings ---

void UIApplication::registerUserNotificationSettings(const std::shared_ptr<UIUserNotificationSettings>& settings) {
    if (!settings) return;
    std::shared_ptr<UIUserNotificationSettings> granted;
    {
        std::lock_guard lock(mutex_);
        // The result holds the types both asked for and allowed: asking for bits 111 with 011
        // allowed gives 011.
        granted = UIUserNotificationSettings::settingsForTypes_categories(settings->types() & grantedTypes_,
                                                                          settings->categories());
        notificationSettings_ = granted;
    }
    std::weak_ptr<UIApplication> weak = std::static_pointer_cast<UIApplication>(self());
    // The settings are stored already, but the delegate hears of them in a block on the main loop,
    // after this call has returned.
    NSRunLoop::mainRunLoop()->performBlock([weak, granted] {
        auto app = weak.lock();
        if (!app) return;
        if (auto d = app->delegate()) d->application_didRegisterUserNotificationSettings(*app, granted);
    });
}

std::shared_ptr<UIUserNotificationSettings> UIApplication::currentUserNotificationSettings() const {
    std::lock_guard lock(mutex_);
    return notificationSettings_;
}

void UIApplication::setGrantedUserNotificationTypes(UIUserNotificationType types) {
    std::lock_guard lock(mutex_);
    grantedTypes_ = types;
}

// --- Opening URLs ---

UIApplication::Handoff UIApplication::handOver(const std::shared_ptr<NSURL>& url, std::function<void(bool)> openerEnded,
                                               bool checkedFile) {
    if (!url) return Handoff::Refused;
    // Handlers are stored under lower-case schemes, so "HTTPS" has to be lowered to find one
    // registered for "https".
    const std::string scheme = NSString::asciiLowercaseString(url->scheme().value_or(""));
    const std::string text = url->absoluteString();
    std::function<bool(const std::shared_ptr<NSURL>&)> handler;
    std::function<bool(const std::string&)> opener;
    std::string searchPath;
    {
        std::lock_guard lock(mutex_);
        // The handler is copied out and called after the lock is released, so it may itself
        // register handlers or open another URL.
        auto it = schemeHandlers_.find(scheme);
        if (it != schemeHandlers_.end()) handler = it->second;
        opener = testingOpener_;
        searchPath = openerSearchPath_;
    }
    Handoff handoff = Handoff::Refused;
    // A registered handler comes before the desktop, even for http, and its refusal is final: no
    // opener is tried after it.
    if (handler) {
        if (handler(url)) handoff = Handoff::Taken;
    } else if (isDesktopScheme(scheme) || (checkedFile && scheme == "file")) {
        // A file URL gets this far if the caller set checkedFile, as openFile_completionHandler()
        // does. From openURL() it is refused unless a handler is registered for its scheme.
        const char* record = std::getenv("MB_RECORD_OPENED_URLS");
        if (opener) {
            if (opener(text)) handoff = Handoff::Taken;
        } else if (record && std::string_view(record) == "1") {
            // Counts as opened without starting a program. openerEnded is not called on this path,
            // so a caller with a completion has to report Taken itself.
            handoff = Handoff::Taken;
        } else {
            // The folders come from the path set on the application, else from PATH, else, when
            // PATH is unset or empty, from the fixed list.
            if (searchPath.empty()) {
                const char* path = std::getenv("PATH");
                searchPath = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
            }
            switch (launchDesktopOpener(text, searchPath, std::move(openerEnded))) {
            case OpenerStart::Started: handoff = Handoff::Launched; break;
            case OpenerStart::Missing: handoff = Handoff::NoOpener; break;
            // Leaves handoff at Refused, as the opener was found but could not be started.
            case OpenerStart::Failed: break;
            }
        }
    }
    if (handoff == Handoff::Taken || handoff == Handoff::Launched) {
        // A launched opener is recorded as soon as it has started, before it is known whether it
        // managed to open the URL.
        std::lock_guard lock(mutex_);
        openedURLs_.push_back(text);
    }
    return handoff;
}

bool UIApplication::openURL(const std::shared_ptr<NSURL>& url) {
    const Handoff handoff = handOver(url, nullptr);
    // For a launched opener true means that the program was started; its exit status is not waited
    // for.
    return handoff == Handoff::Taken || handoff == Handoff::Launched;
}

void UIApplication::openURL_completionHandler(const std::shared_ptr<NSURL>& url, std::function<void(bool opened)> completion) {
    // The answer always comes in a later turn of the main loop, on the main thread, where the
    // caller's screens are.
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(completion));
    // The opener's thread may be the one that calls this, so the completion is passed on to the
    // main queue and not called directly.
    auto report = [shared](bool opened) {
        dispatch_async(dispatch_get_main_queue(), [shared, opened] {
            if (*shared) (*shared)(opened);
        });
    };
    const Handoff handoff = handOver(url, report);
    // After Launched the opener's thread calls report when the program ends; answering here as
    // well would call the completion twice.
    if (handoff != Handoff::Launched) report(handoff == Handoff::Taken);
}

void UIApplication::openFile_completionHandler(const std::string& path, std::function<void(FileOpening)> completion) {
    auto shared = std::make_shared<std::function<void(FileOpening)>>(std::move(completion));
    auto report = [shared](FileOpening result) {
        dispatch_async(dispatch_get_main_queue(), [shared, result] {
            if (*shared) (*shared)(result);
        });
    };
    const Handoff handoff =
        handOver(NSURL::fileURLWithPath(path), [report](bool opened) { report(opened ? FileOpening::Opened : FileOpening::OpenerFailed); }, true);
    // Launched has no branch because the function given to handOver() reports it later, as Opened
    // or OpenerFailed. A missing opener gets an answer of its own, apart from one that failed.
    if (handoff == Handoff::Taken) report(FileOpening::Opened);
    else if (handoff == Handoff::NoOpener) report(FileOpening::NoOpener);
    else if (handoff == Handoff::Refused) report(FileOpening::OpenerFailed);
}

bool UIApplication::canOpenURL(const std::shared_ptr<NSURL>& url) const {
    if (!url) return false;
    const std::string scheme = NSString::asciiLowercaseString(url->scheme().value_or(""));
    // Desktop schemes are answered by name alone; no opener program is searched for here.
    if (isDesktopScheme(scheme)) return true;
    std::lock_guard lock(mutex_);
    return schemeHandlers_.contains(scheme);
}

void UIApplication::setDesktopOpenerSearchPath(std::string folders) {
    std::lock_guard lock(mutex_);
    // An empty value makes handOver() go back to PATH.
    openerSearchPath_ = std::move(folders);
}

void UIApplication::setURLOpenerForTesting(std::function<bool(const std::string&)> opener) {
    std::lock_guard lock(mutex_);
    testingOpener_ = std::move(opener);
}

void UIApplication::registerURLSchemeHandler(const std::string& scheme,
                                             std::function<bool(const std::shared_ptr<NSURL>&)> handler) {
    std::lock_guard lock(mutex_);
    // An empty handler takes the registration away. Both branches lower the scheme, so "MyApp" can
    // be removed as "myapp".
    if (handler) schemeHandlers_[NSString::asciiLowercaseString(scheme)] = std::move(handler);
    else schemeHandlers_.erase(NSString::asciiLowercaseString(scheme));
}

std::vector<std::string> UIApplication::openedURLs() const {
    std::lock_guard lock(mutex_);
    return openedURLs_;
}

bool UIApplication::handleOpenURL(const std::shared_ptr<NSURL>& url, const Value& options) {
    if (!url) return false;
    auto d = delegate();
    // The delegate method looks up keys in the options, so it is given an empty dictionary when
    // the caller passed something else. Without a delegate the answer is false.
    return d && d->application_openURL_options(*this, url, options.isDictionary() ? options : Value::dictionary({}));
}

// --- Indicators and status bar ---

bool UIApplication::isNetworkActivityIndicatorVisible() const {
    std::lock_guard lock(mutex_);
    return networkActivityIndicatorVisible_;
}

void UIApplication::setNetworkActivityIndicatorVisible(bool visible) {
    // Made before the lock and so destroyed after it: whatever it does at the end of its scope
    // runs without mutex_ held.
    objc::KeyValueChange change(*this, "networkActivityIndicatorVisible");
    std::lock_guard lock(mutex_);
    networkActivityIndicatorVisible_ = visible;
}

int64_t UIApplication::applicationIconBadgeNumber() const {
    std::lock_guard lock(mutex_);
    return badgeNumber_;
}

void UIApplication::setApplicationIconBadgeNumber(int64_t number) {
    std::lock_guard lock(mutex_);
    badgeNumber_ = number;
}

bool UIApplication::isIdleTimerDisabled() const {
    std::lock_guard lock(mutex_);
    return idleTimerDisabled_;
}

void UIApplication::setIdleTimerDisabled(bool disabled) {
    std::lock_guard lock(mutex_);
    idleTimerDisabled_ = disabled;
}

bool UIApplication::isStatusBarHidden() const {
    std::lock_guard lock(mutex_);
    // On a TV the bar counts as hidden whatever was set, which also makes statusBarFrame() zero.
    return statusBarHidden_ || UIDeviceSettings::idiom() == UIUserInterfaceIdiomTV;
}

void UIApplication::setStatusBarHidden(bool hidden) {
    std::lock_guard lock(mutex_);
    statusBarHidden_ = hidden;
}

CGRect UIApplication::statusBarFrame() const {
    if (isStatusBarHidden()) return CGRectZero;
    const CGRect screen = UIScreen::mainScreen()->bounds();
    // Sorting the sides makes the width follow the status bar's orientation, however the screen
    // reports its bounds: a 320 by 568 screen gives a bar 320 wide in portrait and 568 in
    // landscape.
    const CGFloat shortSide = std::min(screen.size.width, screen.size.height);
    const CGFloat longSide = std::max(screen.size.width, screen.size.height);
    return CGRectMake(0, 0, UIInterfaceOrientationIsLandscape(statusBarOrientation()) ? longSide : shortSide, 20);
}

UIStatusBarStyle UIApplication::statusBarStyle() const {
    std::lock_guard lock(mutex_);
    return statusBarStyle_;
}

void UIApplication::setStatusBarStyle(UIStatusBarStyle style) {
    std::lock_guard lock(mutex_);
    statusBarStyle_ = style;
}

UIInterfaceOrientation UIApplication::statusBarOrientation() const {
    std::lock_guard lock(mutex_);
    return statusBarOrientation_;
}

void UIApplication::setStatusBarOrientation(UIInterfaceOrientation orientation) {
    UIInterfaceOrientation old;
    {
        std::lock_guard lock(mutex_);
        // The lock is held just for the read, because observers of the notifications below may ask
        // for the orientation.
        old = statusBarOrientation_;
    }
    if (old == orientation) {
        // The settings may have been put back meanwhile (a test resetting the device): they still follow.
        UIOrientationSettings::setStatusBarOrientation(orientation);
        return;
    }
    // Sent while statusBarOrientation() still answers the old value, so it carries the new one.
    // The notification after the change carries the old one, so observers can learn both sides
    // either time.
    post(UIApplicationWillChangeStatusBarOrientationNotification,
         Value::dictionary({{UIApplicationStatusBarOrientationUserInfoKey, static_cast<int64_t>(orientation)}}));
    {
        std::lock_guard lock(mutex_);
        statusBarOrientation_ = orientation;
    }
    // What asks the device settings whether the screen is landscape sees the turn before anyone hears of it.
    UIOrientationSettings::setStatusBarOrientation(orientation);
    post(UIApplicationDidChangeStatusBarOrientationNotification,
         Value::dictionary({{UIApplicationStatusBarOrientationUserInfoKey, static_cast<int64_t>(old)}}));
}

// --- Windows and events ---

std::shared_ptr<UIWindow> UIApplication::keyWindow() const {
    UIWindow* window = UIWindow::keyWindow();
    // shared_from_this() needs a window that is already owned by a shared_ptr.
    return window ? std::static_pointer_cast<UIWindow>(window->shared_from_this()) : nullptr;
}

UIInterfaceOrientationMask UIApplication::supportedInterfaceOrientationsForWindow(UIWindow* window) {
    if (auto d = delegate()) return d->application_supportedInterfaceOrientationsForWindow(*this, window);
    // The same rule as the delegate's default, for when there is no delegate; the two should be
    // changed together.
    return UIDeviceSettings::idiom() == UIUserInterfaceIdiomPhone ? UIInterfaceOrientationMaskAllButUpsideDown
                                                                  : UIInterfaceOrientationMaskAll;
}

void UIApplication::sendEvent(UIEvent& event) {
    if (isIgnoringInteractionEvents()) {
        // A finger that went down before touches were ignored still lifts: its end arrives as a
        // cancel, so that no recognizer or view keeps waiting for it (a tap recognizer would take
        // it for a finger still down and never recognize again). Touches that began while ignored
        // were never given a view or recognizers, so cancelling them does nothing.
        UITouchSet lifted;
        for (const auto& touch : event.allTouches())
            if (touch->phase() == UITouchPhaseEnded || touch->phase() == UITouchPhaseCancelled) lifted.push_back(touch);
        // New, moving and resting touches are dropped while events are ignored.
        if (lifted.empty()) return;
        for (const auto& touch : lifted) touch->setPhase(UITouchPhaseCancelled);
        // A separate event carries the lifted touches alone: if one finger lifts while another
        // moves, the windows hear of one cancelled touch and nothing of the other.
        UIEvent cancel;
        cancel.setTimestamp(event.timestamp());
        cancel.setTouches(lifted);
        std::vector<UIWindow*> windows;
        for (const auto& touch : lifted)
            if (touch->window() && std::find(windows.begin(), windows.end(), touch->window()) == windows.end()) windows.push_back(touch->window());
        for (UIWindow* window : windows) window->sendEvent(&cancel);
        return;
    }
    // Each window that one of the event's touches belongs to gets the event once.
    std::vector<UIWindow*> windows;
    // Two touches in one window and a third in another make two calls, not three. Touches without
    // a window are passed over.
    for (const auto& touch : event.allTouches()) {
        if (touch->window() && std::find(windows.begin(), windows.end(), touch->window()) == windows.end())
            windows.push_back(touch->window());
    }
    for (UIWindow* window : windows) window->sendEvent(&event);
}

void UIApplication::invalidateTimers() {
    std::vector<std::shared_ptr<NSTimer>> timers;
    {
        std::lock_guard lock(mutex_);
        if (expirationTimer_) timers.push_back(std::move(expirationTimer_));
        if (fetchTimer_) timers.push_back(std::move(fetchTimer_));
        for (auto& s : scheduled_) timers.push_back(s.timer);
        // Pending notifications are dropped together with their timers, so a firing already under
        // way finds no entry.
        scheduled_.clear();
        // Keeps a watchDayChange() or dayTimerFired() running at the same time from arming a new
        // timer; finishLaunchingWithOptions() turns the watch on again.
        dayWatchOn_ = false;
        if (dayTimer_) timers.push_back(std::move(dayTimer_));
    }
    for (auto& timer : timers) timer->invalidate();
}
