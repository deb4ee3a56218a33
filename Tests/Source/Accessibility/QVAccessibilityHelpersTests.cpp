/*
 * Checks the accessibility helpers: guarded reads by key, tags and keyed values attached to views,
 * searches up and down the view tree, spoken text, and frame conversion. The read tests use a
 * small class registered with the runtime, so that lookups by name have known properties and an
 * instance variable to find. The tree tests build real views and elements and compare the results
 * by identity. A common thread is that absent input gives a quiet answer, such as a null value, an
 * empty string or a zero rectangle, instead of an error.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Accessibility/QVAccessibilityHelpers.h"
#include "Foundation/NSException.h"
#include "Foundation/NSLocale.h"
#include "UIKit/Accessibility/UIAccessibilityElement.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIWindow.h"

namespace {

class HelperTarget : public NSObject {
public:
    bool flag = true;
    std::string text = "YES";
    double timeInterval = 15.9;
};

}  // namespace

// Only names registered here can be found by key. The instance variable is registered as
// _timeInterval, although the member has no underscore, and its type is part of the lookup.
OBJC_REGISTER_CLASS(HelperTarget, NSObject)
    .property("flag", [](const HelperTarget& t) { return t.flag; })
    .property("text", [](const HelperTarget& t) { return t.text; })
    .ivar("_timeInterval", &HelperTarget::timeInterval);

TEST(QVAccessibilityHelpers, GuardedReadsAnswerNothingForWhatIsMissing) {
    auto target = std::make_shared<HelperTarget>();
    EXPECT_TRUE(qvaxValueForKey(target.get(), "missing").isNull());
    // The first part of the path resolves to a string, and the failure comes on the second. That
    // too must give null and not raise.
    EXPECT_TRUE(qvaxValueForKeyPath(target.get(), "text.missing").isNull());
    EXPECT_EQ(qvaxValueForKey(target.get(), "text").stringValue(), "YES");
    EXPECT_TRUE(qvaxBoolForKey(target.get(), "flag"));
    EXPECT_FALSE(qvaxBoolForKey(target.get(), "text"));  // a string "YES" is no boolean
    EXPECT_FALSE(qvaxBoolForKey(target.get(), "missing"));
    EXPECT_FALSE(qvaxBoolForKey(nullptr, "flag"));
    // This one is an ASSERT because the next line dereferences the pointer.
    ASSERT_NE(qvaxIvarForKey<double>(target.get(), "_timeInterval"), nullptr);
    EXPECT_EQ(*qvaxIvarForKey<double>(target.get(), "_timeInterval"), 15.9);
    EXPECT_EQ(qvaxIvarForKey<int>(target.get(), "_timeInterval"), nullptr);  // read as the wrong type
    EXPECT_EQ(qvaxIvarForKey<double>(target.get(), "_missing"), nullptr);

    // Only NSException is caught; the block's own errors pass.
    bool ran = false;
    QVAXPerformSafeBlock([&] {
        ran = true;
        NSException::raise(NSInvalidArgumentException, "bad");
    });
    // Shows that the block really ran up to the raise; a helper that never called it would
    // otherwise pass too.
    EXPECT_TRUE(ran);
    EXPECT_THROW(QVAXPerformSafeBlock([] { throw std::runtime_error("other"); }), std::runtime_error);
}

TEST(QVAccessibilityHelpers, TagsAndKeyedStorage) {
    auto view = std::make_shared<UIView>();
    EXPECT_EQ(qvaxIdentification(view.get()), "");
    qvaxSetIdentification(view.get(), "DateContainer");
    EXPECT_EQ(qvaxIdentification(view.get()), "DateContainer");
    qvaxSetIdentification(view.get(), "");
    // Setting an empty tag reads back the same as never having set one.
    EXPECT_EQ(qvaxIdentification(view.get()), "");

    // Keys are kept apart by their text, not by a hash that two keys may share.
    qvaxStorageSetRetainedValue_forKey(view.get(), Value("first"), "MoreTextElement");
    qvaxStorageSetRetainedValue_forKey(view.get(), Value("second"), "OtherElement");
    EXPECT_EQ(qvaxStorageValueForKey(view.get(), "MoreTextElement").stringValue(), "first");
    EXPECT_EQ(qvaxStorageValueForKey(view.get(), "OtherElement").stringValue(), "second");
    EXPECT_TRUE(qvaxStorageValueForKey(view.get(), "Absent").isNull());
}

// The descendant search: the receiver, then a container's elements in index order (not its
// subviews), else subviews first to last; ancestors go out through containers.
TEST(QVAccessibilityHelpers, SearchesTheTreeInPreOrder) {
    auto root = std::make_shared<UIView>();
    auto first = std::make_shared<UIView>();
    auto container = std::make_shared<UIView>();
    auto hiddenBehindElements = std::make_shared<UILabel>();
    container->addSubview(hiddenBehindElements);
    auto element = std::make_shared<UIAccessibilityElement>(container);
    element->setAccessibilityLabel("element");
    // Once a container has elements, the search takes them in place of its subviews, so the label
    // added above is never visited.
    container->setAccessibilityElements({element});
    auto label = std::make_shared<UILabel>();
    root->addSubview(first);
    root->addSubview(container);
    root->addSubview(label);

    std::vector<const NSObject*> visited;
    // The predicate refuses every object, so the walk covers the whole tree and records its order.
    EXPECT_EQ(_accessibilityFindDescendant(root, [&](NSObject* o) {
                  visited.push_back(o);
                  return false;
              }),
              nullptr);
    EXPECT_EQ(visited, (std::vector<const NSObject*>{root.get(), first.get(), container.get(), element.get(), label.get()}));
    // The plain views before it are passed over, and the element comes ahead of the label in the
    // walk.
    EXPECT_EQ(qvaxUnignoredDescendant(root), element);
    // The label inside the container is also a UILabel and sits earlier in the tree, but it is
    // skipped because the container has elements.
    EXPECT_EQ(qvaxDescendentOfType(root, OBJC_CLASS(UILabel)), label);

    // The first argument is where the climb starts and the second is the ancestor sought. The
    // element has no superview, so it reaches the root through its container.
    EXPECT_EQ(qvaxElementIsAncestor(element.get(), root.get()), root.get());
    EXPECT_EQ(qvaxElementIsAncestor(root.get(), element.get()), nullptr);
    // The climb starts above the receiver: a UILabel is itself a UIView, yet the answer is its
    // parent.
    EXPECT_EQ(qvaxAncestorIsKindOf(hiddenBehindElements.get(), OBJC_CLASS(UIView)), container.get());
}

TEST(QVAccessibilityHelpers, SpokenText) {
    // Separators and wording depend on the locale, so it is fixed before any text is compared.
    NSLocale::setCurrentLocaleIdentifier("en_US");
    // Empty strings are dropped before joining, so no stray separators are left.
    EXPECT_EQ(QVAXStringForVariables({"", "", "A", "", "B"}), "A, B");
    EXPECT_EQ(QVAXStringForVariables({"only"}), "only");
    EXPECT_EQ(QVAXStringForVariables({}), "");
    EXPECT_EQ(QVAXLocString("seconds.plural"), "%@ seconds");
    EXPECT_EQ(QVAXLocString("no.such.key"), std::nullopt);

    EXPECT_EQ(QVAccessibilityLocalizedNumber(1234.5), "1,234.5");
    EXPECT_EQ(QVAccessibilityLocalizedNumberWithoutGroupingSeparator(1234.5), "1234.5");
    EXPECT_EQ(QVAXFormatInteger(10000), "10,000");
    // 0.426 is 42.6 percent, which rounds to 43 with no decimals.
    EXPECT_EQ(QVAXFormatPercentage(0.426, 0), "43%");
    EXPECT_EQ(QVAXFormatPercentage(0.5, 0), "50%");
    std::string onOtherThread;
    // Formatting must also work away from the main thread. The join comes before the read, so the
    // string is complete by then.
    std::thread([&] { onOtherThread = QVAccessibilityLocalizedNumber(2048); }).join();
    EXPECT_EQ(onOtherThread, "2,048");

    // Fractions of a second are cut off, not rounded, so 59.9 gives 59. Units that are zero are
    // left out: 3601 has no minutes part. 7322 is 2 x 3600 + 2 x 60 + 2. Negative and NaN input
    // both read as zero seconds.
    const std::pair<double, const char*> durations[] = {
        {0, "0 seconds"},
        {1, "1 second"},
        {59.9, "59 seconds"},
        {60, "1 minute"},
        {61, "1 minute 1 second"},
        {150, "2 minutes 30 seconds"},
        {3600, "1 hour"},
        {3601, "1 hour 1 second"},
        {3661, "1 hour 1 minute 1 second"},
        {3720, "1 hour 2 minutes"},
        {7322, "2 hours 2 minutes 2 seconds"},
        {-5, "0 seconds"},
        {std::numeric_limits<double>::quiet_NaN(), "0 seconds"},
    };
    for (const auto& [seconds, spoken] : durations) EXPECT_EQ(QVAXDurationDescription(seconds), spoken) << seconds;
}

TEST(QVAccessibilityHelpers, FramesBetweenAViewAndTheScreen) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 480));
    auto view = std::make_shared<UIView>(CGRectMake(10, 20, 100, 100));
    window->addSubview(view);
    // The view's origin (10, 20) in a window at the screen's origin is added to the rectangle; the
    // next check subtracts it again.
    EXPECT_EQ(QVAXFrameFromBounds(CGRectMake(0, 0, 5, 5), view.get()), CGRectMake(10, 20, 5, 5));
    EXPECT_EQ(QVAXFrameToBounds(CGRectMake(10, 20, 5, 5), view.get()), CGRectMake(0, 0, 5, 5));
    // Without a view there is nothing to convert against, and the result is the zero rectangle,
    // not the input unchanged.
    EXPECT_EQ(QVAXFrameFromBounds(CGRectMake(0, 0, 5, 5), nullptr), CGRectZero);
    EXPECT_EQ(QVAXFrameToBounds(CGRectMake(0, 0, 5, 5), nullptr), CGRectZero);
}
