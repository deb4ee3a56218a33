/*
 * Drives the share sheet from its building to its completion handler and checks what it leaves
 * behind. A test builds a sheet over plain values, item sources or activities, shows it from a
 * root controller or in a popover, and picks a row by call or by a synthesized tap. Choices finish
 * after animations and worker blocks, so the tests then wait in settle(), which moves the media
 * clock while the main loop runs, before they look at the recorded completion, the pasteboard, the
 * opened URLs or an alert. The shared application and the general pasteboard are process-wide
 * state; ShareFixture sets up both anew and must outlive the sheet's work.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSURL.h"
#include "Support/RunLoopTestSupport.h"
#include "UIKit/UIActivityItemSource.h"
#include "UIKit/UIActivityViewController.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIAlertPanel.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIPasteboard.h"
#include "UIKit/UIPopoverController.h"
#include "UIKit/UITouchSynthesizer.h"
#include "ViewTestSupport.h"

namespace {

// The image has to be fetched before the context is ended, since ending it pops the context that
// is drawn from. Scale 1 makes the 4 by 4 points 4 by 4 pixels.
std::shared_ptr<UIImage> smallImage() {
    UIGraphicsBeginImageContextWithOptions({4, 4}, true, 1);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// An item source with a placeholder and an answer per kind (null for the others); it records every
// question and whether it came on the main thread.
class RecordingSource : public NSObject, public UIActivityItemSource {
public:
    // Answers are keyed by the text of the kind, so a system constant and an application's own
    // string both serve as keys.
    RecordingSource(Value placeholder, std::map<std::string, Value> answers, std::string subject = {})
        : placeholder_(std::move(placeholder)), answers_(std::move(answers)), subject_(std::move(subject)) {}

    // Asking on a worker leaves a mark in the log, so an expected entry of plain "placeholder"
    // also checks that the question came on the main thread.
    Value activityViewControllerPlaceholderItem(UIActivityViewController&) override {
        add(std::string("placeholder") + (NSThread::isMainThread() ? "" : " (worker)"));
        return placeholder_;
    }
    Value activityViewController_itemForActivityType(UIActivityViewController&, const UIActivityType& type) override {
        // The mark is the other way round here: items are expected off the main thread, so the
        // plain entry means a worker asked and " (main)" shows up as a mismatch.
        add("item " + type.string() + (NSThread::isMainThread() ? " (main)" : ""));
        auto it = answers_.find(type.string());
        return it == answers_.end() ? Value() : it->second;
    }
    std::string activityViewController_subjectForActivityType(UIActivityViewController&, const UIActivityType&) override {
        return subject_;
    }
    // Hands out a copy made under the lock, because a worker may be adding an entry while the test
    // reads on the main thread.
    std::vector<std::string> log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }

private:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        log_.push_back(std::move(entry));
    }
    Value placeholder_;
    std::map<std::string, Value> answers_;
    std::string subject_;
    // Mutable so that the const log() can lock it. It guards log_ alone; the other members are not
    // changed after construction.
    mutable std::mutex mutex_;
    std::vector<std::string> log_;
};

// An activity of the application's own; it finishes as told.
class TestActivity : public UIActivity {
public:
    // How performActivity() reports back: inside the call itself, later from a worker thread, or
    // not at all.
    enum class Finish { AtOnce, FromWorker, Never };
    explicit TestActivity(bool canPerform = true) : canPerform_(canPerform) {}

    UIActivityType activityType() const override { return "com.example.test.Favorite"; }
    std::string activityTitle() const override { return "Add to Test Favorites"; }
    bool canPerformWithActivityItems(const std::vector<Value>&) override { return canPerform_; }
    void prepareWithActivityItems(const std::vector<Value>& items) override { prepared = items; }
    // Null unless a test sets screen. With a screen the sheet presents it and performActivity() is
    // not called; the test then calls activityDidFinish() itself.
    std::shared_ptr<UIViewController> activityViewController() override { return screen; }
    void performActivity() override {
        ++performed;
        // Looked up at the moment of performing, as later the sheet would be gone anyway. Without
        // a presenterToCheck the flag is simply true, so a test that relies on it must set one.
        sheetWasGone = !presenterToCheck || presenterToCheck->presentedViewController() == nullptr;
        if (finish == Finish::AtOnce) {
            activityDidFinish(true);
            activityDidFinish(false);  // a second call changes nothing
        } else if (finish == Finish::FromWorker) {
            // The block holds a strong reference, which keeps the activity alive until the worker
            // has reported, even if the test has dropped its own.
            auto self = std::static_pointer_cast<UIActivity>(shared_from_this());
            dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                           [self] { self->activityDidFinish(true); });
        }
    }

    Finish finish = Finish::AtOnce;
    std::shared_ptr<UIViewController> screen;
    // The controller that showed the sheet; it must present nothing by the time the activity
    // performs.
    std::shared_ptr<UIViewController> presenterToCheck;
    // The items of the latest preparation; a later one replaces them.
    std::vector<Value> prepared;
    // Counts over the whole life of the activity, across several showings of a sheet.
    int performed = 0;
    bool sheetWasGone = false;

private:
    bool canPerform_;
};

// The application's sheet names the copy row after what it copies.
class RenamingSheet : public UIActivityViewController {
public:
    using UIActivityViewController::UIActivityViewController;
    // Compares by identity, so the new title goes to the system constant itself; a kind made at
    // run time with the same text gets the base class's title.
    std::string _titleForActivity(const UIActivityType& type) const override {
        if (type.isIdenticalTo(UIActivityTypeCopyToPasteboard)) return "Copy Link";
        return UIActivityViewController::_titleForActivity(type);
    }
};

// What the completion handler reported. Calls are counted rather than flagged so that a second
// call shows. A nil type is both the starting value and what Cancel reports, so calls has to be
// checked before type means anything.
struct ShareCompletion {
    int calls = 0;
    UIActivityType type;
    bool completed = false;
    bool onMain = false;
};

// A window with a root controller to present from, and an application that records the URLs it is
// handed (mail and messages accepted).
struct ShareFixture {
    ViewFixture f;
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();
    std::shared_ptr<UIApplication> app = std::make_shared<UIApplication>();

    // The default size is a phone's; popover tests pass 768 by 1024. The application is made the
    // shared one because the URLs a sheet opens are read back from it, and the pasteboard is
    // emptied because its contents outlive a single test.
    explicit ShareFixture(CGSize screen = {320, 568}) : f(screen) {
        UIApplication::setSharedApplication(app);
        f.window->setRootViewController(root);
        for (const char* scheme : {"mailto", "sms"})
            app->registerURLSchemeHandler(scheme, [](const std::shared_ptr<NSURL>&) { return true; });
        UIPasteboard::generalPasteboard()->setItems({});
    }
    // Runs before the members are destroyed, so the shared application is cleared while app is
    // still alive and the next test does not inherit it.
    ~ShareFixture() { UIApplication::setSharedApplication(nullptr); }

    // Returns with the sheet fully up: the single clock step goes 0.01 s past the presentation's
    // length. A test that needs the sheet still sliding in must present it by hand. The handler is
    // set anew on each call, so one sheet can be shown twice with a separate record for each
    // showing.
    void present(const std::shared_ptr<UIActivityViewController>& sheet, ShareCompletion& completion) {
        record(*sheet, completion);
        root->presentViewController_animated_completion(sheet, true);
        CAMediaClock::step(UIViewController::kPresentationDuration + 0.01);
    }
    // The handler keeps a reference to the record, not a copy, so the record must live until the
    // handler can no longer run. It is separate from present() for sheets that a popover shows.
    static void record(UIActivityViewController& sheet, ShareCompletion& completion) {
        sheet.setCompletionWithItemsHandler(
            [&completion](const UIActivityType& type, bool completed, const std::vector<Value>&, const std::optional<NSError>&) {
                ++completion.calls;
                completion.type = type;
                completion.completed = completed;
                completion.onMain = NSThread::isMainThread();
            });
    }
    // Steps the media clock (dismissal animations) while the main loop runs.
    bool settle(const std::function<bool()>& condition, double timeoutSeconds = 5) {
        return runMainLoopUntil(
            [&] {
                // The clock moves before the condition is looked at, so each poll gives animations
                // 0.05 s: one of 0.3 s needs about six polls. Work sent back from other threads
                // arrives between polls on the main loop.
                CAMediaClock::step(0.05);
                return condition();
            },
            timeoutSeconds);
    }
};

// Text makes whole lists comparable and readable in a failure. It loses identity, so tests check
// separately that a kind is the constant itself.
std::vector<std::string> texts(const std::vector<UIActivityType>& types) {
    std::vector<std::string> out;
    for (const auto& t : types) out.push_back(t.string());
    return out;
}

// The query of a URL split into decoded name and value pairs.
std::vector<std::pair<std::string, std::string>> queryPairs(const std::string& url) {
    // For example "mailto:?subject=a%20b&body=c" gives ("subject", "a b") and ("body", "c"). The
    // split comes before the decoding, so an encoded %26 stays inside its value and does not start
    // a new pair.
    std::vector<std::pair<std::string, std::string>> pairs;
    const size_t q = url.find('?');
    // Without a question mark there is no query and so no pairs.
    if (q == std::string::npos) return pairs;
    std::string rest = url.substr(q + 1);
    size_t start = 0;
    // The "less or equal" lets a last empty piece through: "a=1&" gives the pair for a and then
    // one with an empty name, which a caller can report as unexpected. After the final piece start
    // is size + 1 and the loop ends.
    while (start <= rest.size()) {
        size_t end = rest.find('&', start);
        if (end == std::string::npos) end = rest.size();
        const std::string item = rest.substr(start, end - start);
        const size_t eq = item.find('=');
        // A piece without "=" has eq at npos, and npos + 1 wraps to 0, so the whole piece becomes
        // both name and value: "flag" gives ("flag", "flag"). Text that cannot be decoded becomes
        // "<bad>", so a comparison with the expected text fails visibly.
        pairs.emplace_back(item.substr(0, eq), NSURLEncoding::percentDecode(item.substr(eq + 1)).value_or("<bad>"));
        start = end + 1;
    }
    return pairs;
}

}  // namespace

// Kinds have two comparisons: == goes by text, isIdenticalTo also tells a system constant from a
// kind made at run time with the same text.
TEST(UIActivityType, SystemKindsCompareByIdentityAndByText) {
    const UIActivityType copy = UIActivityTypeCopyToPasteboard;
    const UIActivityType sameText = UIActivityType::withText("UIActivityTypeCopyToPasteboard");
    EXPECT_TRUE(copy.isIdenticalTo(UIActivityTypeCopyToPasteboard));
    EXPECT_EQ(copy, sameText);
    EXPECT_FALSE(sameText.isIdenticalTo(UIActivityTypeCopyToPasteboard));
    EXPECT_FALSE(UIActivityType(UIActivityTypeMail) == UIActivityType(UIActivityTypeMessage));
    // Nil is neither empty text nor any kind.
    EXPECT_TRUE(UIActivityType().isNil());
    EXPECT_FALSE(UIActivityType() == UIActivityType::withText(""));
    // A copy of a kind made at run time keeps its identity.
    const UIActivityType copied = sameText;
    EXPECT_TRUE(copied.isIdenticalTo(sameText));
}

// The rows follow from the placeholders, the excluded kinds and each activity's own
// canPerformWithActivityItems(). System kinds come first in the sheet's order, application
// activities last.
TEST(UIActivityViewController, OffersWhatTheItemsAllowMinusExcludedThenApplicationActivities) {
    ShareFixture t;
    // No answers are needed: what is offered is decided from the placeholders alone.
    auto text = std::make_shared<RecordingSource>(Value(""), std::map<std::string, Value>{});
    auto link = std::make_shared<RecordingSource>(Value("http://example.com/m"), std::map<std::string, Value>{});
    auto favorite = std::make_shared<TestActivity>();
    // Says it cannot perform, so it must be missing from the list although it shares its kind with
    // the activity that is offered.
    auto refusing = std::make_shared<TestActivity>(false);
    auto sheet = std::make_shared<RenamingSheet>(std::vector<Value>{Value(text), Value(smallImage()), Value(link)},
                                                 std::vector<UIActivityRef>{favorite, refusing});
    // The last kind is built from text instead of taken from the constant, which checks that
    // exclusion compares text and not identity.
    sheet->setExcludedActivityTypes({UIActivityTypePrint, UIActivityTypeAssignToContact, UIActivityTypeAddToReadingList,
                                     UIActivityTypePostToFlickr, UIActivityTypePostToVimeo,
                                     UIActivityType::withText("UIActivityTypeSaveToCameraRoll")});
    ShareCompletion done;
    t.present(sheet, done);
    const std::vector<std::string> expected = {
        "UIActivityTypeAirDrop",         "UIActivityTypeMessage",          "UIActivityTypeMail",
        "UIActivityTypePostToTwitter",   "UIActivityTypePostToFacebook",   "UIActivityTypePostToWeibo",
        "UIActivityTypePostToTencentWeibo", "UIActivityTypeCopyToPasteboard", "com.example.test.Favorite"};
    // Order counts in this comparison. The copy row is the eighth entry, hence index 7 in the
    // identity check that follows.
    EXPECT_EQ(texts(sheet->offeredActivityTypes()), expected);
    // The system kinds handed out are the constants themselves.
    EXPECT_TRUE(sheet->offeredActivityTypes()[7].isIdenticalTo(UIActivityTypeCopyToPasteboard));
    // Rows carry their titles, the overridden one included.
    EXPECT_EQ(sheet->viewForActivityType(UIActivityTypeCopyToPasteboard)->accessibilityLabel(), "Copy Link");
    EXPECT_EQ(sheet->viewForActivityType(UIActivityTypeMail)->accessibilityLabel(), "Mail");
    EXPECT_EQ(sheet->viewForActivityType("com.example.test.Favorite")->accessibilityLabel(), "Add to Test Favorites");
    // An excluded kind has no row, and choosing it by call is refused as well.
    EXPECT_EQ(sheet->viewForActivityType(UIActivityTypePrint), nullptr);
    EXPECT_FALSE(sheet->chooseActivityOfType(UIActivityTypePrint));

    // Only a web link: the reading list takes it, nothing that needs an image is offered.
    auto linkOnly = std::make_shared<UIActivityViewController>(
        std::vector<Value>{Value(NSURL::URLWithString("https://example.com/a"))}, std::vector<UIActivityRef>{});
    // The list can be read from a sheet that has not been presented.
    auto offered = texts(linkOnly->offeredActivityTypes());
    EXPECT_NE(std::find(offered.begin(), offered.end(), "UIActivityTypeAddToReadingList"), offered.end());
    EXPECT_EQ(std::find(offered.begin(), offered.end(), "UIActivityTypePrint"), offered.end());
    // Nothing shareable: only Cancel.
    auto empty = std::make_shared<UIActivityViewController>(std::vector<Value>{Value(42)}, std::vector<UIActivityRef>{});
    EXPECT_TRUE(empty->offeredActivityTypes().empty());
    EXPECT_EQ(empty->cancelButton()->accessibilityLabel(), "Cancel");
}

// In a popover the sheet's height is its own to ask for, so the view gets exactly the preferred
// size and the layout must fill it with one margin of 8 at the top and at the bottom.
TEST(UIActivityViewController, AsAPopoversContentItAsksForRoomForItsRowsOnly) {
    ViewFixture f{{768, 1024}};
    auto sheet = std::make_shared<UIActivityViewController>(std::vector<Value>{Value("text"), Value(smallImage())},
                                                            std::vector<UIActivityRef>{});
    sheet->loadViewIfNeeded();  // the rows are known once the view is made
    const CGSize size = sheet->preferredContentSize();
    EXPECT_EQ(size.width, 320);
    // Stands in for the popover, which would size the view from the preferred size. The layout has
    // to run before frames are read.
    sheet->view()->setFrame(CGRectMake(0, 0, size.width, size.height));
    sheet->view()->layoutIfNeeded();
    // The panel's frame is reached through the concrete view class; the assertion keeps a change
    // of that class from ending in a null access.
    auto* panel = dynamic_cast<UIAlertPanel*>(sheet->view().get());
    ASSERT_NE(panel, nullptr);
    // The rows' panel starts one margin below the top: no empty band above it.
    EXPECT_EQ(panel->panel()->frame().origin.y, 8);
    // The cancel button's group ends 8 above the bottom edge: with an asked height of 400 it would
    // end at 392. A larger gap would mean that the sheet asked for room it does not use.
    EXPECT_EQ(CGRectGetMaxY(sheet->cancelButton()->superview()->frame()), size.height - 8);
}

// Building needs placeholders to decide the rows, and that happens on the main thread. The real
// items can be slow to make, so they are asked for on a worker, once, and just for the kind that
// was chosen.
TEST(UIActivityViewController, AsksPlaceholdersWhenBuiltAndItemsOnlyForTheChosenKindOffTheMainThread) {
    ShareFixture t;
    auto text = std::make_shared<RecordingSource>(
        Value(""), std::map<std::string, Value>{{UIActivityTypeMessage, Value("Watch this")}});
    auto airdrop = std::make_shared<RecordingSource>(Value(NSURL::URLWithString("http://example.com/m")),
                                                     std::map<std::string, Value>{});
    auto sheet = std::make_shared<UIActivityViewController>(std::vector<Value>{Value(text), Value(airdrop)},
                                                            std::vector<UIActivityRef>{});
    ShareCompletion done;
    t.present(sheet, done);
    // A single unmarked entry shows one question, on the main thread, and that presenting the
    // sheet did not ask for an item.
    EXPECT_EQ(text->log(), std::vector<std::string>{"placeholder"});

    // A tap on the Message row.
    t.f.window->layoutIfNeeded();
    UIView* row = sheet->viewForActivityType(UIActivityTypeMessage);
    ASSERT_TRUE(row);
    // A null target view converts to window coordinates, which is what the touch synthesizer
    // takes. The frame is right only because the window was laid out just before.
    const CGRect frame = row->convertRect_toView(row->bounds(), nullptr);
    UITouchSynthesizer(t.f.window).tap({CGRectGetMidX(frame), CGRectGetMidY(frame)});
    ASSERT_TRUE(t.settle([&] { return done.calls == 1; }));
    // Neither source has " (main)" in its entry, so both were asked on a worker, and neither was
    // asked about another kind.
    EXPECT_EQ(text->log(), (std::vector<std::string>{"placeholder", "item UIActivityTypeMessage"}));
    EXPECT_EQ(airdrop->log(), (std::vector<std::string>{"placeholder", "item UIActivityTypeMessage"}));
    // The source answering null is left out of the body.
    EXPECT_EQ(t.app->openedURLs(), std::vector<std::string>{"sms:?body=Watch%20this"});
    // The kind survives the trip through the worker as the constant itself, so an application may
    // compare it by identity in its handler.
    EXPECT_TRUE(done.type.isIdenticalTo(UIActivityTypeMessage));
    EXPECT_TRUE(done.completed);
    EXPECT_TRUE(done.onMain);
    EXPECT_EQ(t.root->presentedViewController(), nullptr);
}

// A row tapped while the sheet still slides in is not lost: it runs once the sheet is up, and the
// sheet takes no second choice meanwhile.
TEST(UIActivityViewController, AChoiceMadeWhileTheSheetSlidesInRunsOnceItIsUp) {
    ShareFixture t;
    UIPasteboard::generalPasteboard()->setString("before");
    auto sheet = std::make_shared<UIActivityViewController>(std::vector<Value>{Value("http://example.com/m")},
                                                            std::vector<UIActivityRef>{});
    ShareCompletion done;
    // The handler is set by hand because present() would step the clock past the slide, and this
    // test needs the sheet on its way in. onMain is not recorded here.
    sheet->setCompletionWithItemsHandler(
        [&done](const UIActivityType& type, bool completed, const std::vector<Value>&, const std::optional<NSError>&) {
            ++done.calls;
            done.type = type;
            done.completed = completed;
        });
    t.root->presentViewController_animated_completion(sheet, true);
    // A guard for the test itself: if the sheet were up already, the checks below would not cover
    // the early choice.
    ASSERT_TRUE(sheet->isBeingPresented());
    // True means the choice was accepted, not that it has run; the zero calls below show that it
    // is still held back.
    EXPECT_TRUE(sheet->chooseActivityOfType(UIActivityTypeCopyToPasteboard));
    EXPECT_FALSE(sheet->chooseActivityOfType(UIActivityTypeMail));
    EXPECT_EQ(done.calls, 0);
    ASSERT_TRUE(t.settle([&] { return done.calls == 1; }));
    EXPECT_TRUE(done.type.isIdenticalTo(UIActivityTypeCopyToPasteboard));
    EXPECT_TRUE(done.completed);
    EXPECT_EQ(UIPasteboard::generalPasteboard()->string(), "http://example.com/m");
}

// Covers a copy with something to put on the pasteboard, a copy with nothing, and what the
// pasteboard does with values of mixed kinds.
TEST(UIActivityViewController, CopyPutsTheItemsForCopyingOnThePasteboard) {
    ShareFixture t;
    UIPasteboard::generalPasteboard()->setString("before");
    // Read after "before" was stored, so that the difference later counts just the writes made by
    // the copy.
    const int64_t changes = UIPasteboard::generalPasteboard()->changeCount();
    auto image = smallImage();
    // The share text stays out of a copy; the link and the image go.
    auto text = std::make_shared<RecordingSource>(Value(""), std::map<std::string, Value>{{UIActivityTypeMail, "Body"}});
    auto link = std::make_shared<RecordingSource>(
        Value("http://example.com/m"),
        std::map<std::string, Value>{{UIActivityTypeCopyToPasteboard, Value("http://example.com/m")}});
    auto sheet = std::make_shared<UIActivityViewController>(std::vector<Value>{Value(text), Value(image), Value(link)},
                                                            std::vector<UIActivityRef>{});
    ShareCompletion done;
    t.present(sheet, done);
    ASSERT_TRUE(sheet->chooseActivityOfType(UIActivityTypeCopyToPasteboard));
    // One choice at a time.
    EXPECT_FALSE(sheet->chooseActivityOfType(UIActivityTypeMail));
    ASSERT_TRUE(t.settle([&] { return done.calls == 1; }));
    auto pasteboard = UIPasteboard::generalPasteboard();
    EXPECT_EQ(pasteboard->string(), "http://example.com/m");
    // The text source has an answer for mail alone, so for a copy it gives null and the link is
    // the one string.
    EXPECT_EQ(pasteboard->strings().size(), 1u);
    // Compares pointers: the pasteboard gives back the very image that was shared, not a
    // re-encoded one.
    EXPECT_EQ(pasteboard->image(), image);
    // The link and the image arrive in one write. Writing them one by one would raise the count by
    // two and show others a half-finished copy in between.
    EXPECT_EQ(pasteboard->changeCount(), changes + 1);
    EXPECT_TRUE(done.type.isIdenticalTo(UIActivityTypeCopyToPasteboard));
    EXPECT_TRUE(done.completed);
    EXPECT_FALSE(sheet->isPerforming());
    EXPECT_TRUE(t.app->openedURLs().empty());

    // Sources with nothing for a copy leave the pasteboard alone.
    auto nothing = std::make_shared<UIActivityViewController>(std::vector<Value>{Value(text)}, std::vector<UIActivityRef>{});
    ShareCompletion none;
    // The same root can present again because the first sheet has gone by the time its handler is
    // called.
    t.present(nothing, none);
    ASSERT_TRUE(nothing->chooseActivityOfType(UIActivityTypeCopyToPasteboard));
    ASSERT_TRUE(t.settle([&] { return none.calls == 1; }));
    // An empty copy still reaches the handler, as not completed; the unchanged text and change
    // count show that the earlier contents were not wiped.
    EXPECT_FALSE(none.completed);
    EXPECT_EQ(pasteboard->string(), "http://example.com/m");
    EXPECT_EQ(pasteboard->changeCount(), changes + 1);

    // The pasteboard keeps only what it can hold.
    pasteboard->setItems({Value(7), Value(NSURL::URLWithString("http://example.com/x")), Value("t")});
    // The number 7 is dropped, the URL and the text are kept, which makes two. The image copied
    // earlier is gone too, since setting items replaces the old ones.
    EXPECT_EQ(pasteboard->numberOfItems(), 2);
    EXPECT_EQ(pasteboard->URL()->absoluteString(), "http://example.com/x");
    EXPECT_EQ(pasteboard->image(), nullptr);
}

// Subject and body are joined into a URL with "?", "&" and "=", so these characters within the
// text have to be encoded or they would change which part the text belongs to.
TEST(UIActivityViewController, MailAndMessageHandOverPercentEncodedURLsWhateverTheSubject) {
    struct Case {
        const char* subject;
        const char* body;
        const char* mailURL;
    };
    // In "Tom & Jerry?" the ampersand becomes %26 and the question mark %3F; "100% sure" becomes
    // 100%25%20sure, as a bare percent sign would read as the start of an escape. Line breaks
    // become %0D%0A. Text beyond ASCII is encoded byte by byte from its UTF-8 form, and a plus
    // becomes %2B since some readers take a bare one for a space. An absent subject or body leaves
    // out its whole part, name included.
    const Case cases[] = {
        {"Tom & Jerry?", "See http://example.com/m?a=1&b=2",
         "mailto:?subject=Tom%20%26%20Jerry%3F&body=See%20http%3A%2F%2Fexample.com%2Fm%3Fa%3D1%26b%3D2"},
        {"x&body=evil#frag", "ok", "mailto:?subject=x%26body%3Devil%23frag&body=ok"},
        {"Line\r\nBcc: spy@example.com", "100% sure", "mailto:?subject=Line%0D%0ABcc%3A%20spy%40example.com&body=100%25%20sure"},
        {"Caf\xC3\xA9 +1", "", "mailto:?subject=Caf%C3%A9%20%2B1"},
        {"", "only a body", "mailto:?body=only%20a%20body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mailURL);
        // A fresh application for each case, so that its list of opened URLs starts empty and must
        // end with exactly one.
        ShareFixture t;
        std::vector<Value> items;
        if (*c.body) items.push_back(Value(c.body));
        items.push_back(Value(smallImage()));  // images cannot travel in a mail URL
        auto sheet = std::make_shared<UIActivityViewController>(items, std::vector<UIActivityRef>{});
        // The application sets the subject by key.
        sheet->setValue_forKey(Value(c.subject), "subject");
        // The value set by key can be read back by the same key, unencoded; encoding belongs to
        // the URL alone.
        EXPECT_EQ(sheet->valueForKey("subject"), Value(c.subject));
        ShareCompletion done;
        t.present(sheet, done);
        ASSERT_TRUE(sheet->chooseActivityOfType(UIActivityTypeMail));
        ASSERT_TRUE(t.settle([&] { return done.calls == 1; }));
        // An assertion, not an expectation, because the next line takes the first element.
        ASSERT_EQ(t.app->openedURLs().size(), 1u);
        const std::string opened = t.app->openedURLs()[0];
        EXPECT_EQ(opened, c.mailURL);
        // Decoding gives back exactly what was set, in two parts at most.
        for (const auto& [name, value] : queryPairs(opened)) {
            if (name == "subject") {
                EXPECT_EQ(value, c.subject);
            }
            else if (name == "body") {
                EXPECT_EQ(value, c.body);
            }
            else ADD_FAILURE() << "unexpected part " << name;
        }
        EXPECT_TRUE(done.completed);
    }

    // An item source's subject wins over the sheet's; a mail handler that refuses means not completed.
    ShareFixture t;
    // Takes the place of the accepting handler that the fixture registered for the same scheme.
    t.app->registerURLSchemeHandler("mailto", [](const std::shared_ptr<NSURL>&) { return false; });
    auto source = std::make_shared<RecordingSource>(Value(""), std::map<std::string, Value>{{UIActivityTypeMail, "B"}},
                                                    "From the source");
    auto sheet = std::make_shared<UIActivityViewController>(std::vector<Value>{Value(source)}, std::vector<UIActivityRef>{});
    sheet->setSubject("From the sheet");
    ShareCompletion done;
    t.present(sheet, done);
    ASSERT_TRUE(sheet->chooseActivityOfType(UIActivityTypeMail));
    ASSERT_TRUE(t.settle([&] { return done.calls == 1; }));
    EXPECT_FALSE(done.completed);
    // A URL that its handler refused does not count as opened.
    EXPECT_TRUE(t.app->openedURLs().empty());
}

// A row whose way of sharing this computer lacks (AirDrop, a social service), or whose mail or
// message nothing takes, never closes as if it worked: once the sheet has gone an alert says so, over
// the screen that showed the sheet, and the handler hears it did not complete. On a tablet the sheet
// is in a popover.
TEST(UIActivityViewController, AWayOfSharingThisComputerLacksIsSaidOnScreen) {
    // The quoted name is the title RenamingSheet gives its copy row, so the alert has to name the
    // row as the user sees it on this sheet. The leading space joins the hint to the sentence
    // before it.
    const std::string copyHint = " Choose \u201cCopy Link\u201d to put it on the clipboard, then paste it where you want to share it.";
    struct Case {
        UIActivityType choice;
        bool handlerTakesIt;  // for Mail and Message
        const char* message;  // empty: no alert, completed
    };
    const Case cases[] = {
        {UIActivityTypeAirDrop, true, "This computer cannot share by AirDrop."},
        {UIActivityTypePostToTwitter, true, "This computer cannot share by Twitter."},
        {UIActivityTypePostToTencentWeibo, true, "This computer cannot share by Tencent Weibo."},
        {UIActivityTypeMail, false, "No program on this computer opens mail links."},
        {UIActivityTypeMessage, false, "No program on this computer opens text message links."},
        {UIActivityTypeMail, true, ""},
        {UIActivityTypeMessage, true, ""},
    };
    // The cases run both ways because the alert needs a controller to appear on, and a sheet in a
    // popover was not presented by the root itself. In both the alert is expected on the root.
    for (bool inPopover : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.choice.string() + (inPopover ? " in a popover" : "") + (c.handlerTakesIt ? "" : ", refused"));
            ShareFixture t(inPopover ? CGSize{768, 1024} : CGSize{320, 568});
            // Replaces the fixture's accepting handlers. Holding the case by reference is sound
            // because the table outlives the fixture.
            for (const char* scheme : {"mailto", "sms"})
                t.app->registerURLSchemeHandler(scheme, [&c](const std::shared_ptr<NSURL>&) { return c.handlerTakesIt; });
            auto sheet = std::make_shared<RenamingSheet>(std::vector<Value>{Value("text"), Value(NSURL::URLWithString("http://example.com/m"))},
                                                         std::vector<UIActivityRef>{});
            ShareCompletion done;
            std::shared_ptr<UIPopoverController> popover;
            if (inPopover) {
                // Sets just the handler; the popover does the showing, so present() must not be
                // used here.
                ShareFixture::record(*sheet, done);
                popover = std::make_shared<UIPopoverController>(sheet);
                popover->presentPopoverFromRect_inView_permittedArrowDirections_animated(CGRectMake(300, 500, 10, 10), t.f.window.get(),
                                                                                         UIPopoverArrowDirectionAny, true);
            } else {
                t.present(sheet, done);
            }
            // In a popover no clock time has passed yet, so there the choice is made straight
            // after the showing began.
            ASSERT_TRUE(sheet->chooseActivityOfType(c.choice));
            ASSERT_TRUE(t.settle([&] { return done.calls == 1; }));
            EXPECT_TRUE(done.type.isIdenticalTo(c.choice));
            // A case without a message is one that works, so the same field decides whether
            // completion is expected.
            EXPECT_EQ(done.completed, *c.message == 0);
            // Read as soon as the wait ends: the alert must already be there when the handler has
            // run. The cast gives null when nothing is presented, which is right for the cases
            // that complete, so it is asserted only after those are sorted out.
            auto alert = std::dynamic_pointer_cast<UIAlertController>(t.root->presentedViewController());
            if (*c.message == 0) {
                EXPECT_EQ(t.root->presentedViewController(), nullptr);
                continue;
            }
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->title(), "Cannot Share");
            // A kind this computer cannot serve at all gets the copy hint after its message; mail
            // and message alerts state just the missing program. AirDrop reads "This computer
            // cannot share by AirDrop. Choose ...", Mail ends after "opens mail links."
            const bool noWay = c.choice != UIActivityTypeMail && c.choice != UIActivityTypeMessage;
            EXPECT_EQ(alert->message(), c.message + (noWay ? copyHint : std::string()));
            ASSERT_EQ(alert->actions().size(), 1u);
            EXPECT_EQ(alert->actions()[0]->title(), "OK");
            // OK closes it and leaves the screen as it was.
            ASSERT_TRUE(t.settle([&] { return !alert->isBeingPresented(); }));
            // The wait above lets the alert finish sliding in, so OK is pressed on one that is
            // fully up.
            alert->tapActionWithTitle("OK");
            ASSERT_TRUE(t.settle([&] { return t.root->presentedViewController() == nullptr; }));
            if (popover) {
                EXPECT_FALSE(popover->isPopoverVisible());
            }
        }
    }
}

// The order under test is prepare, sheet gone, perform, finish, handler. The second showing reuses
// the same sheet and activity and checks that a finish counts once.
TEST(UIActivityViewController, ApplicationActivityRunsAfterTheSheetHasGoneAndFinishesThroughTheHandler) {
    ShareFixture t;
    auto link = std::make_shared<RecordingSource>(
        Value("http://example.com/m"), std::map<std::string, Value>{{"com.example.test.Favorite", Value("uid-7")}});
    auto favorite = std::make_shared<TestActivity>();
    // Finishing on a worker is what gives the onMain check below its meaning: the sheet has to
    // bring the result back to the main thread.
    favorite->finish = TestActivity::Finish::FromWorker;
    // Makes sheetWasGone a real check; without it the flag would be true whatever the sheet does.
    favorite->presenterToCheck = t.root;
    auto sheet = std::make_shared<UIActivityViewController>(std::vector<Value>{Value(link), Value("plain")},
                                                            std::vector<UIActivityRef>{favorite});
    ShareCompletion done;
    t.present(sheet, done);
    ASSERT_TRUE(sheet->chooseActivityOfType("com.example.test.Favorite"));
    ASSERT_TRUE(t.settle([&] { return done.calls == 1; }));
    EXPECT_EQ(favorite->performed, 1);
    EXPECT_TRUE(favorite->sheetWasGone);
    // Items keep the order in which the sheet got them. The source's answer for this kind replaces
    // its placeholder, and a plain value goes through as it is.
    EXPECT_EQ(favorite->prepared, (std::vector<Value>{Value("uid-7"), Value("plain")}));
    // Compared by text, since the application's kind is built from a string in several places and
    // is no shared constant.
    EXPECT_EQ(done.type, UIActivityType("com.example.test.Favorite"));
    EXPECT_TRUE(done.completed);
    EXPECT_TRUE(done.onMain);

    // Finishing at once, twice: the handler runs once, with the first answer.
    favorite->finish = TestActivity::Finish::AtOnce;
    ShareCompletion again;
    t.present(sheet, again);
    ASSERT_TRUE(sheet->chooseActivityOfType("com.example.test.Favorite"));
    ASSERT_TRUE(t.settle([&] { return again.calls == 1; }));
    // The condition cannot become true, so this runs the loop for the full 0.3 s and ignores the
    // result. A late second call of the handler would show up in the count below.
    t.settle([] { return false; }, 0.3);  // nothing more arrives
    EXPECT_EQ(again.calls, 1);
    EXPECT_TRUE(again.completed);
    // Finishing when no sheet performs the activity does nothing.
    favorite->activityDidFinish(true);
    EXPECT_EQ(again.calls, 1);
}

// An activity with a screen takes another path: the screen goes up on the root after the sheet has
// left, and the activity ends when it says so.
TEST(UIActivityViewController, ActivityWithItsOwnScreenIsPresentedAndDismissedWhenItFinishes) {
    ShareFixture t;
    auto editor = std::make_shared<TestActivity>();
    editor->screen = std::make_shared<UIViewController>();
    auto sheet = std::make_shared<UIActivityViewController>(std::vector<Value>{Value("text")},
                                                            std::vector<UIActivityRef>{editor});
    ShareCompletion done;
    t.present(sheet, done);
    ASSERT_TRUE(sheet->chooseActivityOfType("com.example.test.Favorite"));
    ASSERT_TRUE(t.settle([&] { return t.root->presentedViewController() == editor->screen; }));
    // The screen replaces performing, so the count stays 0, and the handler waits for the activity
    // to finish and not for the screen to appear.
    EXPECT_EQ(editor->performed, 0);
    EXPECT_EQ(done.calls, 0);
    // Finishing while the screen still slides in: it goes once it is up.
    EXPECT_TRUE(editor->screen->isBeingPresented());
    // The test plays the part of the screen's own button here. The call comes while the slide is
    // running, so the dismissal has to be held until the presentation is over.
    editor->activityDidFinish(false);
    ASSERT_TRUE(t.settle([&] { return done.calls == 1; }));
    EXPECT_EQ(t.root->presentedViewController(), nullptr);
    // The false given to activityDidFinish() reaches the handler unchanged.
    EXPECT_FALSE(done.completed);
}

// Goes through a real tap, so it also covers the cancel row's place on the screen and its touch
// handling.
TEST(UIActivityViewController, CancelDismissesWithoutAKind) {
    ShareFixture t;
    auto sheet = std::make_shared<UIActivityViewController>(std::vector<Value>{Value("text")}, std::vector<UIActivityRef>{});
    ShareCompletion done;
    t.present(sheet, done);
    t.f.window->layoutIfNeeded();
    UIView* cancel = sheet->cancelButton();
    // Needs the layout done just above; the tap point is the middle of the button in window
    // coordinates.
    const CGRect frame = cancel->convertRect_toView(cancel->bounds(), nullptr);
    UITouchSynthesizer(t.f.window).tap({CGRectGetMidX(frame), CGRectGetMidY(frame)});
    ASSERT_TRUE(t.settle([&] { return done.calls == 1; }));
    // A nil kind is how an application tells Cancel from a chosen kind that failed, which reports
    // its kind together with false.
    EXPECT_TRUE(done.type.isNil());
    EXPECT_FALSE(done.completed);
    EXPECT_EQ(t.root->presentedViewController(), nullptr);
    EXPECT_TRUE(t.app->openedURLs().empty());
}

namespace {
// Counts the dismissals the popover reports to its delegate. The sheet closes the popover from
// code, and those closings must not be reported, so the count is expected to stay 0.
class CountingPopoverDelegate : public UIPopoverControllerDelegate {
public:
    void popoverControllerDidDismissPopover(UIPopoverController*) override { ++told; }
    int told = 0;
};
}  // namespace

// A sheet shown by a UIPopoverController goes with its popover, however it ends, before its handler
// runs: the window takes taps again. The popover's delegate is not told, as after dismissPopoverAnimated.
TEST(UIActivityViewController, InAPopoverEveryEndClosesThePopoverBeforeTheHandler) {
    struct Case {
        const char* name;
        UIActivityType choice;  // nil: the Cancel row
        bool completed;
    };
    const std::vector<Case> cases = {
        {"Cancel", UIActivityType(), false},
        {"Copy", UIActivityTypeCopyToPasteboard, true},
        {"Message", UIActivityTypeMessage, true},
        {"application activity", "com.example.test.Favorite", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShareFixture t({768, 1024});
        auto favorite = std::make_shared<TestActivity>();
        auto sheet = std::make_shared<UIActivityViewController>(std::vector<Value>{Value("text")},
                                                                std::vector<UIActivityRef>{favorite});
        auto popover = std::make_shared<UIPopoverController>(sheet);
        auto delegate = std::make_shared<CountingPopoverDelegate>();
        popover->setDelegate(delegate);
        ShareCompletion done;
        // Starts as true so that the check below fails unless the handler ran and found the
        // popover closed.
        bool visibleInHandler = true;
        // Written out instead of using ShareFixture::record() because the popover's state has to
        // be read inside the handler; after the wait it would be too late to tell which came
        // first.
        sheet->setCompletionWithItemsHandler(
            [&](const UIActivityType& type, bool completed, const std::vector<Value>&, const std::optional<NSError>&) {
                ++done.calls;
                done.type = type;
                done.completed = completed;
                visibleInHandler = popover->isPopoverVisible();
            });
        popover->presentPopoverFromRect_inView_permittedArrowDirections_animated(CGRectMake(300, 500, 10, 10), t.f.window.get(),
                                                                                 UIPopoverArrowDirectionAny, true);
        ASSERT_TRUE(popover->isPopoverVisible());
        t.f.window->layoutIfNeeded();
        // A nil choice stands for Cancel, which is not an activity and so has no row under a kind.
        UIView* row = c.choice.isNil() ? sheet->cancelButton() : sheet->viewForActivityType(c.choice);
        ASSERT_TRUE(row);
        const CGRect frame = row->convertRect_toView(row->bounds(), nullptr);
        UITouchSynthesizer(t.f.window).tap({CGRectGetMidX(frame), CGRectGetMidY(frame)});
        ASSERT_TRUE(t.settle([&] { return done.calls == 1; }));
        EXPECT_FALSE(visibleInHandler);
        EXPECT_FALSE(popover->isPopoverVisible());
        // Not only marked as closed: the panel itself is gone, so nothing of it is left to catch
        // taps.
        EXPECT_EQ(popover->panelView(), nullptr);
        // For Cancel both sides are nil, and nil equals nil.
        EXPECT_EQ(done.type, c.choice);
        EXPECT_EQ(done.completed, c.completed);
        // The activity sits in the sheet in all four cases, so a count of 0 in the others shows
        // that it does not run by accident.
        EXPECT_EQ(favorite->performed, c.choice == UIActivityType("com.example.test.Favorite") ? 1 : 0);
        EXPECT_EQ(delegate->told, 0);
        // A tap outside where the popover was reaches the window's own view.
        EXPECT_EQ(t.f.window->hitTest_withEvent({20, 20}, nullptr), t.root->view().get());
    }
}

namespace {
// A provider that works its item out for the kind it is asked about.
class KindNamingProvider : public UIActivityItemProvider {
public:
    // The placeholder's being text is what makes the sheet offer the kinds that take text, long
    // before item() is called.
    KindNamingProvider() : UIActivityItemProvider(Value("placeholder text")) {}
    // activityType() has a value just while the sheet is asking; outside that it is nil. Putting
    // the kind into the result shows which one was set during the call.
    Value item() override {
        ++made;
        return Value("made for " + activityType().string());
    }
    // Atomic because items are asked for on a worker while the test reads the count on the main
    // thread.
    std::atomic<int> made{0};
};
}  // namespace

// Shows the same sheet twice with different choices, to check that the item is made late, for the
// right kind, and afresh for each choice.
TEST(UIActivityViewController, ItemProviderWorksItsItemOutForTheChosenKind) {
    ShareFixture t;
    auto provider = std::make_shared<KindNamingProvider>();
    auto sheet = std::make_shared<UIActivityViewController>(std::vector<Value>{Value(provider)}, std::vector<UIActivityRef>{});
    ShareCompletion done;
    t.present(sheet, done);
    // The placeholder is text, so text activities are offered; nothing is made yet.
    EXPECT_EQ(sheet->offeredActivityTypes().front(), UIActivityType(UIActivityTypeAirDrop));
    EXPECT_EQ(provider->made, 0);
    ASSERT_TRUE(sheet->chooseActivityOfType(UIActivityTypeCopyToPasteboard));
    ASSERT_TRUE(t.settle([&] { return done.calls == 1; }));
    EXPECT_EQ(UIPasteboard::generalPasteboard()->string(), "made for UIActivityTypeCopyToPasteboard");
    // The kind is cleared after the item was made, so a later question cannot see a stale one.
    EXPECT_TRUE(provider->activityType().isNil());
    // Asked again, it makes the item again.
    ShareCompletion again;
    t.present(sheet, again);
    ASSERT_TRUE(sheet->chooseActivityOfType(UIActivityTypeMessage));
    ASSERT_TRUE(t.settle([&] { return again.calls == 1; }));
    // One URL in all, as the first choice was a copy and opened none. The spaces in the provider's
    // text become %20.
    EXPECT_EQ(t.app->openedURLs(), std::vector<std::string>{"sms:?body=made%20for%20UIActivityTypeMessage"});
    // One item for each choice: the result for the copy was not kept and reused for the message.
    EXPECT_EQ(provider->made, 2);
}
