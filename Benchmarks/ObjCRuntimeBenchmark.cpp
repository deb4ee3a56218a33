// The costs the runtime adds to ordinary objects: a replaceable member with nothing installed, the
// class name, a property read by key, and a setter's change notification when nobody observes.

#include <benchmark/benchmark.h>

#include "Foundation/NSObject.h"
#include "ObjC/AssociatedObjects.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"

namespace {

class BenchView : public NSObject {
public:
    // Each call asks for an installed replacement first and runs it with this object; without one
    // it falls through to the built-in text.
    std::string label() const {
        if (auto imp = objc::lookup<&BenchView::label>(this, "label")) return (*imp)(*this);
        return "label";
    }
    int64_t tag() const { return tag_; }
    void setTag(int64_t tag) {
        // Declared before the assignment so that its lifetime brackets it: constructed while tag_
        // still holds the old value, destroyed after the new one is stored.
        objc::KeyValueChange change(*this, "tag");
        tag_ = tag;
    }

private:
    int64_t tag_ = 0;
};
// Adds nothing of its own, so label and tag are always inherited from one class up.
class BenchButton : public BenchView {};

}  // namespace

// Ties the key "tag" to the accessor pair, which ValueForKey below reads by name.
OBJC_REGISTER_CLASS(BenchView, NSObject).property("tag", &BenchView::tag, &BenchView::setTag);
OBJC_REGISTER_CLASS(BenchButton, BenchView);

static void ReplaceableMemberWithNothingInstalled(benchmark::State& state) {
    BenchButton button;
    for (auto _ : state) benchmark::DoNotOptimize(button.label());
}
BENCHMARK(ReplaceableMemberWithNothingInstalled);

static void ReplaceableMemberWithAMethodElsewhere(benchmark::State& state) {
    // Something is installed on another class: the member walks its chain and finds nothing.
    const ObjCClass* other = objc::registerClass("BenchOther", OBJC_CLASS(NSObject));
    // BenchOther descends from NSObject beside BenchView, so this lambda is not on BenchButton's
    // chain.
    objc::installMethod<std::string(const BenchView&)>(other, "label", [](const BenchView&) { return "x"; });
    BenchButton button;
    for (auto _ : state) benchmark::DoNotOptimize(button.label());
    // The library may call this function several times in one process, so the entry is overwritten
    // with an empty IMP after each run.
    objc::installMethod(other, "label", objc::IMP());
}
BENCHMARK(ReplaceableMemberWithAMethodElsewhere);

static void ClassName(benchmark::State& state) {
    BenchButton button;
    for (auto _ : state) benchmark::DoNotOptimize(button.className().size());
}
BENCHMARK(ClassName);

static void IsKindOfClass(benchmark::State& state) {
    BenchButton button;
    // Fetched before the loop, so that only the check is timed.
    const ObjCClass* view = OBJC_CLASS(BenchView);
    for (auto _ : state) benchmark::DoNotOptimize(button.isKindOfClass(view));
}
BENCHMARK(IsKindOfClass);

static void ValueForKey(benchmark::State& state) {
    BenchButton button;
    for (auto _ : state) benchmark::DoNotOptimize(button.valueForKey("tag"));
}
BENCHMARK(ValueForKey);

static void UnobservedSetter(benchmark::State& state) {
    BenchButton button;
    int64_t i = 0;
    // Values run 1, 2, 3, so no call stores the value already held.
    for (auto _ : state) button.setTag(++i);
}
BENCHMARK(UnobservedSetter);

static void CreateAndDestroyObject(benchmark::State& state) {
    // The temporary pointer dies within the iteration, so destruction is timed too.
    for (auto _ : state) benchmark::DoNotOptimize(std::make_shared<BenchButton>());
}
BENCHMARK(CreateAndDestroyObject);

static void AssociatedObjectRead(benchmark::State& state) {
    // Only its address serves as the key.
    static char key;
    BenchButton button;
    objc_setAssociatedObject(&button, &key, "DateContainer");
    for (auto _ : state) benchmark::DoNotOptimize(objc_getAssociatedObject(&button, &key));
}
BENCHMARK(AssociatedObjectRead);
