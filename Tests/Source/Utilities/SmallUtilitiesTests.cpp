/*
 * Exercises a set of small helpers one test group at a time, from locks and stacks to delayed
 * messages, sort keys and error logging. The groups do not depend on each other, but some change
 * process-wide settings: the system log switch, the list of loadable libraries and the reported
 * system version. A test that changes one of these puts it back or clears it before it ends, so
 * that later tests find a known state. Tests that need files work in a temporary directory, and
 * those that wait for timers drive the main run loop until a condition holds.
 */
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/NSData.h"
#include "Foundation/NSException.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSRunLoop.h"
#include "ObjC/ObjCClass.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "System/SystemLog.h"
#include "Utilities/NSIndexPath+QVAdditions.h"
#include "Utilities/NSError+CoreDataExtras.h"
#include "Utilities/NSFileManager+QVAdditions.h"
#include "Utilities/NSTimer+QVAdditions.h"
#include "Utilities/QVAutoreleasePool.h"
#include "Utilities/QVDeviceSettings.h"
#include "Utilities/QVPerformSelectorProxy.h"
#include "Utilities/QVPulseEvent.h"
#include "Utilities/QVScriptDictionary.h"
#include "Utilities/QVSortKeyAdjustment.h"
#include "Utilities/QVStack.h"
#include "Utilities/QVStopWatch.h"
#include "Utilities/QVSymbolUtilities.h"
#include "Utilities/QVXLockFile.h"

// An object with an integer sort key, for the renumbering tests.
class SortedItem : public NSObject {
public:
    explicit SortedItem(int64_t key = 0) : key_(key) {}
    int64_t sortOrder() const { return key_; }
    void setSortOrder(int64_t key) { key_ = key; }

private:
    int64_t key_;
};
// Makes the key reachable by name: QVSortKeyAdjustment is given NSObject pointers and the string
// sortOrder, so without this registration it would have no way to find the getter and setter.
OBJC_REGISTER_CLASS(SortedItem, NSObject).property("sortOrder", &SortedItem::sortOrder, &SortedItem::setSortOrder);

namespace {

// Counts the entries of /proc/self/fd. The total includes . and .. and the descriptor that opendir
// itself holds, so it is a little too high, but by the same amount at each call: compare two
// results rather than read one. Answers 0 if the directory cannot be opened.
size_t openDescriptorCount() {
    size_t count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        // Without this the helper would leave a descriptor open itself and raise the next count by
        // one.
        closedir(dir);
    }
    return count;
}

// ---- Pulse event ---------------------------------------------------------------------------------

TEST(PulseEventTest, APendingPulseLetsOneWaitThrough) {
    QVPulseEvent event;
    event.pulse();
    event.pulse();  // two pulses before a wait count as one
    event.wait();   // returns at once

    // The gate closed again: the next wait returns only after the next pulse.
    std::atomic<bool> pulsed{false};
    // Holds what the thread saw of pulsed when wait let it through; false would mean that it got
    // past before the pulse below.
    std::atomic<bool> sawPulse{false};
    std::thread waiter([&] {
        event.wait();
        sawPulse = pulsed.load();
    });
    // Must be set before the pulse. The other way round, the waiter could wake and read false
    // although the gate worked.
    pulsed = true;
    event.pulse();
    // The thread uses event and the flags by reference, so it has to end before they go out of
    // scope.
    waiter.join();
    EXPECT_TRUE(sawPulse.load());
}

// ---- Lock file -----------------------------------------------------------------------------------

class LockFileTest : public TemporaryDirectoryTest {};

// Follows one file through two lock objects in the same process and counts descriptors along the
// way. The argument of lock and tryLock is true for an exclusive lock and false for a shared one.
TEST_F(LockFileTest, LocksAndUnlocksWithoutLeakingDescriptors) {
    const std::string path = pathFor("lock");
    // Taken before a lock object exists, as the base for the two counts below.
    const size_t before = openDescriptorCount();
    {
        QVXLockFile first(path);
        EXPECT_EQ(first.path(), path);
        EXPECT_FALSE(first.locked());
        ASSERT_TRUE(first.lock(true));
        EXPECT_TRUE(first.locked());
        EXPECT_TRUE(NSFileManager::defaultManager()->fileExistsAtPath(path));
        // Asking for a shared lock here must not weaken the exclusive one: the shared attempt by
        // second further down would then succeed.
        EXPECT_TRUE(first.lock(false));  // already locked: nothing more is done

        // Another open of the file (as another process would have) cannot get it meanwhile.
        QVXLockFile second(path);
        EXPECT_FALSE(second.tryLock(false));
        EXPECT_FALSE(second.tryLock(true));
        EXPECT_FALSE(second.locked());
        // The one extra descriptor belongs to first. The refused attempts must have closed theirs,
        // or the count would be higher.
        EXPECT_EQ(openDescriptorCount(), before + 1);

        first.unlock();
        EXPECT_FALSE(first.locked());
        EXPECT_TRUE(second.tryLock(true));
        // second is destroyed locked: it unlocks and closes.
    }
    // Compared after the block, once both destructors have run.
    EXPECT_EQ(openDescriptorCount(), before);
    EXPECT_TRUE(NSFileManager::defaultManager()->fileExistsAtPath(path));  // never deleted
}

// Two shared holders are let in together, and while they hold the file an exclusive request is
// refused. Both are released before the writer tries again, because one remaining reader would be
// enough to keep it out.
TEST_F(LockFileTest, SharedLocksCoexistAndExcludeWriters) {
    const std::string path = pathFor("shared");
    QVXLockFile reader1(path), reader2(path), writer(path);
    EXPECT_TRUE(reader1.tryLock(false));
    EXPECT_TRUE(reader2.tryLock(false));
    EXPECT_FALSE(writer.tryLock(true));
    reader1.unlock();
    reader2.unlock();
    EXPECT_TRUE(writer.tryLock(true));
}

// Holds the lock in a forked child and checks from the parent. The two pipes set the order: the
// child sends a byte once it has the lock, then sleeps in read until the parent closes its end, so
// the refused attempts fall while the lock is held. The child calls flock itself, so the refusal
// also shows that the class's lock conflicts with plain flock.
TEST_F(LockFileTest, AnotherProcessHoldingTheLockMakesTryLockFail) {
    const std::string path = pathFor("process");
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls after fork in a threaded program.
        close(toParent[0]);
        // The child inherits a copy of this write end. If it stayed open here, the read below
        // would not see end of file and the child would not exit.
        close(toChild[1]);
        const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        // Without LOCK_NB flock waits for the lock. A failed open or lock sends n, which the
        // parent's assertion reports.
        const char ok = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!write(toParent[1], &ok, 1);
        char done;
        (void)!read(toChild[0], &done, 1);  // returns when the parent closes its end
        // Ends the child at once, without running exit handlers or flushing output buffers copied
        // from the parent, and keeps it from going on into the rest of the test.
        _exit(0);
    }
    // With the parent's copy closed, a child that dies before writing makes the read return 0 and
    // the assertion fail, instead of blocking for good.
    close(toParent[1]);
    close(toChild[0]);
    char ok = 0;
    ASSERT_EQ(read(toParent[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    // Counted after the pipes are set up, so that their ends do not disturb the comparison.
    const size_t before = openDescriptorCount();
    QVXLockFile mine(path);
    EXPECT_FALSE(mine.tryLock(true));
    EXPECT_FALSE(mine.tryLock(false));
    EXPECT_EQ(openDescriptorCount(), before);  // no descriptor left open
    // End of file wakes the child, which exits; the kernel then drops its flock along with the
    // descriptor.
    close(toChild[1]);
    close(toParent[0]);
    // Reaps the child and makes sure that its lock is gone before the parent asks for it.
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(mine.lock(true));  // the child's lock went with it
}

TEST_F(LockFileTest, FailuresAnswerFalse) {
    QVXLockFile empty("");
    EXPECT_FALSE(empty.lock(true));
    // Opening a path can create the file but not the directory above it, so this attempt fails at
    // the open and must leave the object unlocked.
    QVXLockFile unreachable(pathFor("missing-dir/lock"));
    EXPECT_FALSE(unreachable.tryLock(false));
    EXPECT_FALSE(unreachable.locked());
}

// ---- Counted pool --------------------------------------------------------------------------------

TEST(AutoreleasePoolTest, CallsBackEveryMaxCountAndOnceMoreAtTheEnd) {
    // The pool's destructor may call the action, so what the action touches is declared outside
    // the block and outlives the pool.
    int calls = 0;
    int context = 7;
    void* seen = nullptr;
    {
        QVAutoreleasePool pool;
        EXPECT_EQ(pool.maxCount(), 50);
        pool.setMaxCount(3);
        pool.setAction_context([&](void* c) { ++calls, seen = c; }, &context);
        // With a maximum of 3 the third call reaches it: the action runs once and the count goes
        // back to 0. The fourth call, below, starts a new batch, which stands at 1 when the pool
        // is destroyed.
        for (int i = 0; i < 3; ++i) pool.increaseCount();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(pool.count(), 0);
        EXPECT_EQ(seen, &context);
        pool.increaseCount();
        EXPECT_EQ(pool.count(), 1);
    }
    EXPECT_EQ(calls, 2);  // the last, partial batch

    {
        QVAutoreleasePool pool;
        // Two counts with a maximum of 2 fill one batch exactly, so calls goes from 2 to 3 before
        // the destructor runs.
        pool.setMaxCount(2);
        pool.setAction_context([&](void*) { ++calls; }, nullptr);
        pool.increaseCount();
        pool.increaseCount();
    }
    EXPECT_EQ(calls, 3);  // nothing counted since the last batch: no further call
}

// ---- Stack ---------------------------------------------------------------------------------------

TEST(StackTest, PushPopPeek) {
    QVStack stack;
    EXPECT_TRUE(stack.isEmpty());
    // An empty stack answers null instead of raising.
    EXPECT_TRUE(stack.pop().isNull());
    EXPECT_TRUE(stack.peek().isNull());
    // The list is pushed in order, so its last element ends up on top. After the 3 is added the
    // stack reads 3, b, a from the top. peekDown counts from 0 at the top: 2 gives a, while 3 is
    // past the bottom and gives null.
    stack.pushObjects({Value("a"), Value("b")});
    stack.push(Value(3));
    EXPECT_EQ(stack.depth(), 3u);
    EXPECT_EQ(stack.peek(), Value(3));
    EXPECT_EQ(stack.peekDown(0), stack.peek());
    EXPECT_EQ(stack.peekDown(2), Value("a"));
    EXPECT_TRUE(stack.peekDown(3).isNull());
    EXPECT_EQ(stack.pop(), Value(3));
    EXPECT_EQ(stack.pop(), Value("b"));
    EXPECT_EQ(stack.depth(), 1u);
    stack.removeAll();
    EXPECT_TRUE(stack.isEmpty());
    // Null is what an empty stack answers, so a stored null could not be told from having nothing
    // there; push raises instead.
    EXPECT_THROW(stack.push(Value()), NSException);
}

// ---- Stopwatch -----------------------------------------------------------------------------------

TEST(StopWatchTest, DescriptionAndTime) {
    // Turned off while the report lines are checked on standard output, and on again at the end
    // for the tests that follow.
    SystemLog::setSystemLogEnabled(false);
    auto watch = QVStopWatch::stopwatch();
    watch->setDescription("load");
    const std::string text = watch->description();
    // Formatted in the same way as the description's prefix, so that the text can be matched
    // although the address differs from run to run.
    const std::string address = NSString::stringWithFormat("<%p>", static_cast<const void*>(watch.get()));
    // rfind with position 0 accepts a match at the very start and nowhere else, which makes it a
    // prefix test.
    EXPECT_EQ(text.rfind(address + " load: elapsed time: ", 0), 0u) << text;
    // Five decimals of seconds.
    const std::string seconds = text.substr(text.rfind(' ') + 1);
    // The number of decimals is the length less the point's position less one: 0.00012 has 7
    // characters with the point at 1, which gives 5.
    EXPECT_EQ(seconds.size() - seconds.find('.') - 1, 5u) << text;

    const double first = watch->time();
    EXPECT_GE(first, 0);
    // Reading the time does not restart the watch, so a second reading cannot be smaller.
    EXPECT_GE(watch->time(), first);

    testing::internal::CaptureStdout();
    watch->reportWithMarker("step");
    // reset reports too: it accounts for the start line looked for below.
    watch->reset();
    const std::string lines = testing::internal::GetCapturedStdout();
    EXPECT_NE(lines.find(address + " [step]  load: elapsed time: "), std::string::npos) << lines;
    EXPECT_NE(lines.find("ms)"), std::string::npos) << lines;
    EXPECT_NE(lines.find(address + " start load"), std::string::npos) << lines;
    SystemLog::setSystemLogEnabled(true);
}

// ---- Delayed messages through a proxy -------------------------------------------------------------

TEST(PerformSelectorProxyTest, DeliversWhileTheTargetLivesAndSwallowsAfterwards) {
    auto target = std::make_shared<NSObject>();
    auto proxy = std::make_shared<QVPerformSelectorProxy>(target);
    std::vector<Value> received;
    QVPerformSelectorProxy::Message refresh = [&](NSObject&, const Value& object) { received.push_back(object); };

    // The proxy knows a selector once it has been scheduled with a handler, not before.
    EXPECT_FALSE(proxy->respondsToSelector("refresh:"));
    ASSERT_TRUE(proxy->performSelector_withObject_afterDelay("refresh:", Value(1), 0, refresh));
    EXPECT_TRUE(proxy->respondsToSelector("refresh:"));
    ASSERT_TRUE(runMainLoopUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0], Value(1));

    // The pending message does not keep the target alive; once it is gone the message is swallowed.
    std::weak_ptr<NSObject> weakTarget = target;
    // The run loop is not run between this call and the reset of target, so the message is still
    // pending when the target goes.
    ASSERT_TRUE(proxy->performSelector_withObject_afterDelay("refresh:", Value(2), 0.01));
    target.reset();
    // If the proxy or the pending message held a strong reference, the weak pointer would still be
    // alive here.
    EXPECT_TRUE(weakTarget.expired());
    bool later = false;
    // Marks the time: 0.05 s lies after the 0.01 s of the pending message, so once this has run
    // the message has had its turn, and a missing delivery means that it was swallowed.
    NSRunLoop::currentRunLoop()->performAfterDelay(&later, "later", 0.05, [&] { later = true; });
    ASSERT_TRUE(runMainLoopUntil([&] { return later; }));
    EXPECT_EQ(received.size(), 1u);
    EXPECT_EQ(proxy->target(), nullptr);

    // A selector never scheduled through the proxy is not recognized.
    EXPECT_FALSE(proxy->forwardInvocation("other", Value()));
    EXPECT_FALSE(proxy->performSelector_withObject_afterDelay("other", Value(), 0, refresh));  // no target left
}

TEST(PerformSelectorProxyTest, TeardownCancelsPendingMessages) {
    // The target stays alive through this test, so a count of 0 at the end comes from teardown and
    // not from a vanished target.
    auto target = std::make_shared<NSObject>();
    auto proxy = std::make_shared<QVPerformSelectorProxy>(target);
    int calls = 0;
    ASSERT_TRUE(proxy->performSelector_withObject_afterDelay("tick", Value(), 0.01,
                                                             [&](NSObject&, const Value&) { ++calls; }));
    proxy->teardown();
    EXPECT_EQ(proxy->target(), nullptr);
    bool later = false;
    // Waits past the 0.01 s at which the cancelled message would have fired.
    NSRunLoop::currentRunLoop()->performAfterDelay(&later, "later", 0.05, [&] { later = true; });
    ASSERT_TRUE(runMainLoopUntil([&] { return later; }));
    EXPECT_EQ(calls, 0);
}

// ---- Script dictionary ---------------------------------------------------------------------------

TEST(ScriptDictionaryTest, ReadsAndRefusesWrites) {
    QVScriptDictionary dictionary(Value::dictionary({{"title", "Up"}, {"year", 2009}}));
    EXPECT_EQ(dictionary.valueForKey("title"), Value("Up"));
    EXPECT_TRUE(dictionary.valueForKey("missing").isNull());
    EXPECT_EQ(dictionary.attributeKeys(), (std::vector<std::string>{"title", "year"}));
    EXPECT_FALSE(QVScriptDictionary::isKeyExcludedFromWebScript("title"));
    // Caught by hand rather than with EXPECT_THROW because the exception's name and reason are
    // checked too. FAIL ends the test if the write goes through.
    try {
        dictionary.setValue_forKey(Value("Down"), "title");
        FAIL() << "a write must raise";
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), QVWebScriptException);
        EXPECT_EQ(e.reason(), "title is readonly");
    }
    EXPECT_EQ(dictionary.valueForKey("title"), Value("Up"));
    EXPECT_NE(dictionary.description().find(" Dictionary:"), std::string::npos);
    // A dictionary made without contents also answers null for a key.
    EXPECT_TRUE(QVScriptDictionary().valueForKey("x").isNull());
}

// ---- Sort keys -----------------------------------------------------------------------------------

std::vector<std::shared_ptr<NSObject>> items(std::initializer_list<int64_t> keys) {
    std::vector<std::shared_ptr<NSObject>> out;
    for (int64_t k : keys) out.push_back(std::make_shared<SortedItem>(k));
    return out;
}

std::vector<int64_t> keysOf(const std::vector<std::shared_ptr<NSObject>>& objects) {
    std::vector<int64_t> out;
    // The cast is unchecked, so the list must hold nothing but SortedItem objects, as the lists
    // built in these tests do.
    for (const auto& o : objects) out.push_back(static_cast<SortedItem&>(*o).sortOrder());
    return out;
}

TEST(SortKeyAdjustmentTest, ResetNumbersDownByTheStride) {
    QVSortKeyAdjustment adjustment("sortOrder", 10);
    // The first object gets count times stride, 3 * 10 = 30, and each later one 10 less, so the
    // keys fall from front to back and end at the stride.
    auto objects = items({0, 0, 0});
    adjustment.resetKeyValueCodingObjects(objects);
    EXPECT_EQ(keysOf(objects), (std::vector<int64_t>{30, 20, 10}));
}

TEST(SortKeyAdjustmentTest, ResortRepairsLocallyOrRenumbers) {
    struct Case {
        std::vector<int64_t> before;
        // The expected return value. Where it is false, the keys must come back as they were.
        bool changed;
        std::vector<int64_t> after;
    };
    // The keys should fall strictly. Where a pair does not, cur is its later key, prev the earlier
    // one, prev2 the key before that, and d = prev2 - cur. For 40, 20, 30 d is 10 and prev becomes
    // 35, midway between 40 and 30. For 100, 50, 140, 0 d is -40 and m is 40: cur becomes 100 - 40
    // = 60 and prev 100 - 20 = 80. Where no whole number fits between, as with 30, 29, 29, the
    // whole list is renumbered by the stride.
    const Case cases[] = {
        {{}, false, {}},
        {{30, 20, 10}, false, {30, 20, 10}},
        {{30, 35}, true, {40, 35}},                    // first pair: prev = cur + stride/2
        {{30, 29, 29}, true, {30, 20, 10}},            // d = 1: no room, renumber
        {{40, 20, 30}, true, {40, 35, 30}},            // d = 10: prev halfway between
        {{40, 20, 20, 10}, true, {40, 30, 20, 10}},    // d = 20
        {{30, 20, 40}, true, {30, 20, 10}},            // d < 0, last: cur = prev / 2
        {{30, 1, 40}, true, {30, 20, 10}},             // d < 0, last, prev < 2: renumber
        {{100, 50, 140, 0}, true, {100, 80, 60, 0}},   // d = -40, not last: m = 40
        {{30, 20, 40, 0}, true, {30, 25, 20, 0}},      // m = 10
        {{10, 5, 40, 0}, true, {40, 30, 20, 10}},      // m = 30, prev2 <= m: renumber
    };
    for (const auto& c : cases) {
        QVSortKeyAdjustment adjustment("sortOrder", 10);
        std::vector<std::shared_ptr<NSObject>> objects;
        // items takes an initializer list, which a vector cannot be passed as, so the objects are
        // made here.
        for (int64_t k : c.before) objects.push_back(std::make_shared<SortedItem>(k));
        EXPECT_EQ(adjustment.resortKeyValueCodingObjects(objects), c.changed) << testing::PrintToString(c.before);
        EXPECT_EQ(keysOf(objects), c.after) << testing::PrintToString(c.before);
    }
}

// ---- Symbols -------------------------------------------------------------------------------------

TEST(SymbolUtilitiesTest, LoadsOnlyFromTrustedPaths) {
    // The list belongs to the class, not to an object, and a new call replaces it whole: libc.so.6
    // works here and is refused after the later call that leaves it out.
    QVSymbolUtilities::setTrustedFrameworkPaths({"libc.so.6"});
    EXPECT_NE(QVSymbolUtilities::symbolFromFrameworkPath_forSymbolName("libc.so.6", "strlen"), nullptr);
    // The library loads but has no such symbol. That gives null just as a refusal does, so the
    // result alone does not tell the two apart.
    EXPECT_EQ(QVSymbolUtilities::symbolFromFrameworkPath_forSymbolName("libc.so.6", "no_such_symbol_here"), nullptr);
    // Not on the list: refused, even though the library exists.
    EXPECT_EQ(QVSymbolUtilities::symbolFromFrameworkPath_forSymbolName("libm.so.6", "cos"), nullptr);
    EXPECT_EQ(QVSymbolUtilities::symbolFromFrameworkPath_forSymbolName("", "strlen"), nullptr);
    EXPECT_EQ(QVSymbolUtilities::symbolFromFrameworkPath_forSymbolName("/tmp/../lib/libc.so.6", "strlen"), nullptr);

    // glibc's tzname begins with a text pointer (the standard time zone's abbreviation).
    const auto* tzname0 = static_cast<const char* const*>(dlsym(RTLD_DEFAULT, "tzname"));
    // Both the symbol's address and the pointer stored there are checked before the text is read.
    ASSERT_TRUE(tzname0 && *tzname0);
    // The text form goes one step further than the symbol form: it follows the pointer stored at
    // the symbol's address and answers the text found there.
    EXPECT_EQ(QVSymbolUtilities::stringFromFrameworkPath_forSymbolName("libc.so.6", "tzname"), std::string(*tzname0));
    EXPECT_EQ(QVSymbolUtilities::stringFromFrameworkPath_forSymbolName("libm.so.6", "tzname"),
              std::nullopt);

    // Being on the list is not enough: a library that cannot be loaded gives null.
    QVSymbolUtilities::setTrustedFrameworkPaths({"/no/such/library.so"});
    EXPECT_EQ(QVSymbolUtilities::symbolFromFrameworkPath_forSymbolName("/no/such/library.so", "x"), nullptr);
    EXPECT_EQ(QVSymbolUtilities::symbolFromFrameworkPath_forSymbolName("libc.so.6", "strlen"), nullptr);
    // Leaves an empty list behind for later tests.
    QVSymbolUtilities::setTrustedFrameworkPaths({});
}

// ---- Errors --------------------------------------------------------------------------------------

TEST(ErrorLoggingTest, LogsSubErrorsRecursively) {
    SystemLog::setSystemLogEnabled(false);
    // A plain dictionary with a domain and a code rather than an NSError; the log is expected to
    // print it as an error all the same.
    const Value inner = Value::dictionary({{"domain", "Inner"}, {"code", 3}, {"NSLocalizedDescription", "inner fault"}});
    const NSError error = NSError::errorWithDomain(
        "Outer", 1,
        Value::dictionary({{NSError::NSLocalizedDescriptionKey, "outer fault"},
                           {NSError_CoreDataExtras::NSLocalizedFailureReasonErrorKey, "because"},
                           {NSError_CoreDataExtras::NSDetailedErrorsKey, Value::array({inner, Value("plain")})}}));
    testing::internal::CaptureStdout();
    NSError_CoreDataExtras::logRecursively(error);
    const std::string lines = testing::internal::GetCapturedStdout();
    // Restored before the first ASSERT, because a failing ASSERT leaves the test at once and would
    // keep the log off for the tests after it.
    SystemLog::setSystemLogEnabled(true);

    const size_t outer = lines.find("NSError Error Domain=Outer Code=1 \"outer fault\"");
    // The number of sub-errors is padded to three digits. Both entries count, even the one that is
    // not an error.
    const size_t header = lines.find("----------------------- Sub-errors: 002");
    const size_t sub = lines.find("NSError Error Domain=Inner Code=3 \"inner fault\"");
    const size_t plain = lines.find("Not an NSError: plain");
    // Searched from the end to find the closing rule. The header cannot match, since a space and
    // not a line break follows its dashes.
    const size_t closing = lines.rfind("-----------------------\n");
    // npos is the largest size_t, so a missing line could pass an order check below as the larger
    // side. These assertions rule that out for the lines they name.
    ASSERT_NE(outer, std::string::npos) << lines;
    EXPECT_NE(lines.find("\nbecause\n"), std::string::npos) << lines;
    ASSERT_NE(header, std::string::npos) << lines;
    ASSERT_NE(sub, std::string::npos) << lines;
    ASSERT_NE(plain, std::string::npos) << lines;
    EXPECT_LT(outer, header);
    EXPECT_LT(header, sub);
    EXPECT_LT(sub, plain);
    EXPECT_LT(plain, closing);
}

// ---- File manager --------------------------------------------------------------------------------

class FileManagerAdditionsTest : public TemporaryDirectoryTest {
protected:
    // Creates an empty file. ASSERT needs a function that returns void; on failure it leaves
    // touch, and the calling test goes on.
    void touch(const std::string& name) { ASSERT_TRUE(NSData::writeToFile_atomically(std::string_view(""), pathFor(name), false)); }
};

TEST_F(FileManagerAdditionsTest, NonCollidingNames) {
    const auto& manager = *NSFileManager::defaultManager();
    const std::string dir = temporaryPath();
    // The answer is a bare name, without the directory. A free name comes back as it is; a taken
    // one gets a number before the extension, counting up from 1 until the name is free.
    EXPECT_EQ(NSFileManager_QVAdditions::nonCollidingNameForFileName_inDestPath(manager, "a.txt", dir), "a.txt");
    touch("a.txt");
    EXPECT_EQ(NSFileManager_QVAdditions::nonCollidingNameForFileName_inDestPath(manager, "a.txt", dir), "a 1.txt");
    touch("a 1.txt");
    EXPECT_EQ(NSFileManager_QVAdditions::nonCollidingNameForFileName_inDestPath(manager, "a.txt", dir), "a 2.txt");
    touch("notes");
    // Without an extension the point is still added, so the result ends in one.
    EXPECT_EQ(NSFileManager_QVAdditions::nonCollidingNameForFileName_inDestPath(manager, "notes", dir), "notes 1.");
}

TEST_F(FileManagerAdditionsTest, DirectoriesAndCloudItems) {
    touch("file");
    EXPECT_TRUE(NSFileManager_QVAdditions::isDirectoryPath(temporaryPath()));
    EXPECT_FALSE(NSFileManager_QVAdditions::isDirectoryPath(pathFor("file")));
    // A path that does not exist counts as not a directory rather than as an error.
    EXPECT_FALSE(NSFileManager_QVAdditions::isDirectoryPath(pathFor("missing")));

    const auto url = NSURL::fileURLWithPath(pathFor("file"));
    // A plain local file must not count as a cloud item under either version. The version set here
    // is process-wide, hence the reset after the loop.
    for (const char* version : {"4.3", "10.0"}) {
        QVDeviceSettings::setSystemVersion(version);
        EXPECT_FALSE(NSFileManager_QVAdditions::vessaAwareIsUbiquitousItemAtURL(*NSFileManager::defaultManager(), *url));
    }
    QVDeviceSettings::reset();
}

// ---- Timers --------------------------------------------------------------------------------------

TEST(TimerAdditionsTest, BlockTimersFireOnTheCurrentRunLoop) {
    int once = 0, repeated = 0;
    auto single = NSTimer_QVAdditions::scheduledTimerWithTimeInterval_repeats_block(0.01, false, [&] { ++once; });
    auto repeating = NSTimer_QVAdditions::scheduledTimerWithTimeInterval_repeats_block(0.01, true, [&] { ++repeated; });
    // Both timers have the same interval. If the single one repeated, it would push once past 1
    // while the other gets to 3, and the condition would not hold.
    ASSERT_TRUE(runMainLoopUntil([&] { return once == 1 && repeated >= 3; }));
    EXPECT_FALSE(single->isValid());
    EXPECT_TRUE(repeating->isValid());
    // Stops the timer before repeated, which its block changes by reference, goes out of scope.
    repeating->invalidate();
    EXPECT_EQ(once, 1);
}

}  // namespace

TEST(IndexPathAdditionsTest, RowOrNotFound) {
    // The result is the row, 7; the section, 2, plays no part. With no index path the answer is
    // NSNotFound instead of a row.
    EXPECT_EQ(NSIndexPath_QVAdditions::indexForIndexPath(NSIndexPath::indexPathForRow_inSection(7, 2)), 7u);
    EXPECT_EQ(NSIndexPath_QVAdditions::indexForIndexPath(std::nullopt), NSNotFound);
}
