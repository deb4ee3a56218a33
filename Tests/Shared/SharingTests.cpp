/*
 * Checks movie sharing from end to end: what the share sheet offers, what each item source answers
 * for an activity, when the poster is downloaded, and how the favourites entry behaves. A test
 * gets its movie from the fixture, which points the poster at a local server; the image then
 * enters the store by a download or is put there directly, and the sheet and its sources answer
 * from it. Work on other threads is followed by polling while the main loop runs, and the server's
 * gate holds a download open for as long as a test needs. Teardown opens that gate and then waits
 * for the downloads; the favourites fixture first waits for its own changes to be reported.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AddToFavoritesUIActivity.h"
#include "AirDropActivityItemSource.h"
#include "CopyLinkActivityItemProvider.h"
#include "CoreGraphics/CGContext.h"
#include "EmailUtil.h"
#include "FavoriteLookupsGuard.h"
#include "FavoritesKVSManager.h"
#include "FavoritesStoreInTestFolder.h"
#include "FavoritesUIActivity.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSString.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSURL.h"
#include "ImageActivityItemProvider.h"
#include "ImageIO/CGImageSource.h"
#include "Movie.h"
#include "PJImageStore.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "Posters.h"
#include "ShareUtil.h"
#include "ShareUtilActivityViewController.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TestHTTPServer.h"
#include "TextActivityItemProvider.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIPasteboard.h"

namespace {

// Compared as a whole string by describeItem and searched for in the mail text, so it has to stay
// in the exact form that absoluteString gives back.
constexpr char kShareLink[] = "http://127.0.0.1:8642/trailers/northlight/the-long-night/";
constexpr char kShareText[] = "Watch the trailer for The Long Night";

// Draws a plain red 20 by 30 image. The width matters: describeItem tells the poster from the
// placeholder by it. The null buffer and the 0 bytes per row leave memory and row length to
// CoreGraphics. If encoding fails the result is an empty string.
std::string posterPNG() {
    auto context = CGBitmapContextCreate(nullptr, 20, 30, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    CGContextSetRGBFillColor(context, 0.8, 0.1, 0.1, 1);
    CGContextFillRect(context, CGRectMake(0, 0, 20, 30));
    const auto png = ImageIOEncodePNG(CGBitmapContextCreateImage(context));
    return png ? std::string(png->begin(), png->end()) : std::string();
}

// What an answer of an item source is, for the tables: a named text, a URL, an image, or nothing.
std::string describeItem(const Value& item, const std::string& mailBody) {
    if (item.isNull()) return "-";
    if (const auto text = item.asString()) {
        if (*text == mailBody) return "mail body";
        if (*text == kShareText) return "share text";
        if (*text == kShareLink) return "link text";
        // Unknown text is quoted in full, so a failed table shows what came instead. An empty text
        // gives text "", which is what the placeholder check expects from the first source.
        return "text \"" + std::string(*text) + "\"";
    }
    // The same address gets a different name as a URL than as text ("link URL" against "link
    // text"), so a source that answers with the wrong kind fails its table row.
    if (auto url = item.asObject<NSURL>()) return url->absoluteString() == kShareLink ? "link URL" : "URL " + url->absoluteString();
    // Only a width of 20, that of posterPNG, counts as the poster; an image of another width is
    // reported as the placeholder.
    if (auto image = item.asObject<UIImage>()) return image->size().width == 20 ? "poster" : "placeholder image";
    return "?";
}

// Keeps the order, so comparisons with the result check the order of the sheet's rows as well as
// their presence.
std::vector<std::string> typeTexts(const std::vector<UIActivityType>& types) {
    std::vector<std::string> out;
    for (const auto& type : types) out.push_back(type.string());
    return out;
}

// Sharing against a test server on 127.0.0.1 that serves posters (/poster.png at once, /held.png once
// the server's gate opens, /missing.png as 404), with the image store in a temporary folder. The mail
// body's message comes from a fixed fetcher. Every test waits for the share image downloads it
// started, so none writes into the store after the folder is gone.
class Sharing : public ::testing::Test {
protected:
    void SetUp() override {
        // The message carries markup on purpose: the mail test can then see whether tags are
        // removed from the text handed to the mail program.
        Movie::setEmailMessageFetcher([](const std::string&) -> std::optional<std::string> { return "A <b>trailer</b>."; });
        server_.serve("/poster.png", 200, poster_, "image/png");
        server_.serve("/missing.png", 404, "not here", "text/plain");
        // The handler blocks its server thread until the gate opens, which keeps a download in
        // flight while a test looks at the state in between.
        server_.get("/held.png", [this](const httplib::Request&, httplib::Response& response) {
            server_.gate().wait();
            response.set_content(poster_, "image/png");
        });
    }
    void TearDown() override {
        // Opened before the waits below, because a test that stopped early may have left a
        // download blocked at the gate, and its movie would go on counting as loading.
        server_.gate().open();
        for (const auto& movie : movies_)
            EXPECT_TRUE(runMainLoopUntil([&] { return !ShareUtil::isLoadingShareImageForMovie(movie); }, 20));
        // Taken back last, after the downloads have ended, so the fixed message does not carry
        // over into later tests.
        Movie::setEmailMessageFetcher(nullptr);
    }

    // A movie whose share image (poster size 3) is at `poster`: a path of the server, or a whole URL.
    std::shared_ptr<Movie> movie(const std::string& poster = "/poster.png", bool withLink = true) {
        auto m = std::make_shared<Movie>();
        // Each movie made here has this same id; the favourites test asks the store for "20001" by
        // hand, so the two must agree.
        m->setUid("20001");
        m->setTitle("The Long Night");
        m->setTwitterMessage(kShareText);
        if (withLink) m->setShareLink(NSURL::URLWithString(kShareLink));
        // An empty path leaves the movie without a Posters object at all, which is the "no
        // posters" case.
        if (!poster.empty()) {
            auto posters = std::make_shared<Posters>();
            posters->setPosterForSize(ShareUtil::kShareImagePosterSize,
                                      NSURL::URLWithString(poster[0] == '/' ? server_.url(poster) : poster));
            m->setPosters(posters);
        }
        // Remembered so that TearDown can wait for this movie's download. A movie made without
        // this helper would not be waited for.
        movies_.push_back(m);
        return m;
    }
    UIImageRef storedShareImage(const std::shared_ptr<Movie>& m) {
        // Null means either that the movie has no share image URL or that nothing is stored under
        // it. The store's key is the absolute URL, as in storeShareImage.
        const auto url = ShareUtil::shareImageUrlForMovie(m);
        return url ? PJImageStore::defaultStore()->imageForKey(url->absoluteString()) : nullptr;
    }
    // Puts the poster straight into the store under the key a download would be looked up by, so
    // no request is needed. The movie must have a share image URL, since it is used without a
    // check.
    void storeShareImage(const std::shared_ptr<Movie>& m) {
        const std::vector<uint8_t> bytes(poster_.begin(), poster_.end());
        PJImageStore::defaultStore()->addImage_forKey(UIImage::imageWithData(bytes),
                                                      ShareUtil::shareImageUrlForMovie(m)->absoluteString());
    }
    size_t requestsFor(const std::string& path) const {
        size_t n = 0;
        // The comparison adds 0 or 1: after one request for /held.png and one for /poster.png,
        // asking for "/held.png" gives 1.
        for (const auto& record : server_.requests()) n += record.path == path;
        return n;
    }

    // Members are destroyed in reverse order, so the server goes first, then the movies and the
    // poster bytes, and the folder last.
    TemporaryDirectory directory_;
    std::string poster_ = posterPNG();
    std::vector<std::shared_ptr<Movie>> movies_;
    TestHTTPServer server_;  // last: its handlers read the poster
};

}  // namespace

TEST_F(Sharing, EachItemSourceAnswersForItsActivities) {
    auto m = movie();
    // Stored before the sheet is built, so the sources have a poster to answer with and the table
    // does not depend on a download.
    storeShareImage(m);
    auto sheet = ShareUtil::createActivityViewControllerWithMovie(m);
    ASSERT_EQ(sheet->activityItems().size(), 4u);
    std::vector<std::shared_ptr<UIActivityItemSource>> sources;
    // An item that is not an item source becomes a null pointer here, and the type checks below
    // then stop the test before it is used.
    for (const Value& item : sheet->activityItems())
        sources.push_back(std::dynamic_pointer_cast<UIActivityItemSource>(item.asObject()));
    ASSERT_TRUE(dynamic_cast<TextActivityItemProvider*>(sources[0].get()));
    ASSERT_TRUE(dynamic_cast<ImageActivityItemProvider*>(sources[1].get()));
    ASSERT_TRUE(dynamic_cast<CopyLinkActivityItemProvider*>(sources[2].get()));
    ASSERT_TRUE(dynamic_cast<AirDropActivityItemSource*>(sources[3].get()));
    // The page form of the mail body, used only to recognise it in answers. The mail test compares
    // with emailTextForMovie instead, the form without markup.
    const std::string body = EmailUtil::emailBodyForMovie(*m);

    // Placeholders decide the rows: text, an image, the link's text, the link.
    std::vector<std::string> placeholders;
    for (const auto& source : sources) placeholders.push_back(describeItem(source->activityViewControllerPlaceholderItem(*sheet), body));
    EXPECT_EQ(placeholders, (std::vector<std::string>{"text \"\"", "placeholder image", "link text", "link URL"}));

    struct Row {
        UIActivityType type;
        std::vector<std::string> items;  // text, image, copy link, AirDrop
        std::string thumbnail;
    };
    // A dash means the source leaves itself out of that activity. Mail, for example, takes only
    // the body from the text source, while AirDrop takes the text and the link as a URL and sees
    // the poster only as a thumbnail. Copying gets the link as text, the reminders editor as a
    // URL.
    const Row rows[] = {
        {UIActivityTypeMail, {"mail body", "-", "-", "-"}, "-"},
        {UIActivityTypeMessage, {"share text", "poster", "-", "-"}, "-"},
        {UIActivityTypePostToTwitter, {"share text", "poster", "-", "-"}, "-"},
        {UIActivityTypeCopyToPasteboard, {"-", "poster", "link text", "-"}, "-"},
        {UIActivityTypeAirDrop, {"share text", "-", "-", "link URL"}, "poster"},
        {kRemindersEditorExtensionActivityType, {"share text", "poster", "link URL", "-"}, "-"},
        {UIActivityType::withText("com.kestrum.trailers.AddToFavorites"), {"share text", "poster", "-", "-"}, "-"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type.string());
        std::vector<std::string> items;
        for (const auto& source : sources)
            items.push_back(describeItem(source->activityViewController_itemForActivityType(*sheet, row.type), body));
        EXPECT_EQ(items, row.items);
        // Only the AirDrop source is asked for a thumbnail. The suggested 60 by 60 is larger than
        // the 20 by 30 poster, and describeItem still wants a width of 20, so the poster must come
        // back without being enlarged.
        auto thumbnail = sources[3]->activityViewController_thumbnailImageForActivityType_suggestedSize(*sheet, row.type, {60, 60});
        EXPECT_EQ(describeItem(Value(thumbnail), body), row.thumbnail);
    }

    // A movie without a web link has no link items at all.
    auto unlinked = ShareUtil::createActivityViewControllerWithMovie(movie("/poster.png", false));
    // Positions 2 and 3 are the copy link and AirDrop sources. They keep their places in the list
    // and answer null, both as placeholder and for the very activities that otherwise get a link.
    for (size_t i : {2u, 3u}) {
        auto source = std::dynamic_pointer_cast<UIActivityItemSource>(unlinked->activityItems()[i].asObject());
        EXPECT_TRUE(source->activityViewControllerPlaceholderItem(*unlinked).isNull());
        EXPECT_TRUE(source->activityViewController_itemForActivityType(*unlinked, UIActivityTypeCopyToPasteboard).isNull());
        EXPECT_TRUE(source->activityViewController_itemForActivityType(*unlinked, UIActivityTypeAirDrop).isNull());
    }
}

TEST_F(Sharing, TheSheetOffersTheMovieActivitiesWithoutTheExcludedOnes) {
    auto m = movie();
    storeShareImage(m);
    auto sheet = ShareUtil::createActivityViewControllerWithMovie(m);
    EXPECT_EQ(sheet->movie(), m);
    // The favourites entry comes after the system's activities; the favourites test relies on this
    // when it reads the last type.
    EXPECT_EQ(typeTexts(sheet->offeredActivityTypes()),
              (std::vector<std::string>{"UIActivityTypeAirDrop", "UIActivityTypeMessage", "UIActivityTypeMail",
                                        "UIActivityTypePostToTwitter", "UIActivityTypePostToFacebook",
                                        "UIActivityTypePostToWeibo", "UIActivityTypePostToTencentWeibo",
                                        "UIActivityTypeCopyToPasteboard", "com.kestrum.trailers.AddToFavorites"}));
    EXPECT_EQ(typeTexts(sheet->excludedActivityTypes()),
              (std::vector<std::string>{"UIActivityTypePrint", "UIActivityTypeAssignToContact",
                                        "UIActivityTypeAddToReadingList", "UIActivityTypePostToFlickr",
                                        "UIActivityTypePostToVimeo", "UIActivityTypeSaveToCameraRoll"}));
    // The copy row says what it copies; only the system's own kind is renamed.
    EXPECT_EQ(sheet->viewForActivityType(UIActivityTypeCopyToPasteboard)->accessibilityLabel(),
              NSLocalizedString("CopyToPasteboard"));
    // withText builds a type with the same letters as the system constant, yet the title stays
    // "Copy": matching text alone must not bring about the renaming.
    EXPECT_EQ(sheet->_titleForActivity(UIActivityType::withText("UIActivityTypeCopyToPasteboard")), "Copy");
    EXPECT_EQ(sheet->viewForActivityType("com.kestrum.trailers.AddToFavorites")->accessibilityLabel(),
              "Add Movie to Favorites");
    EXPECT_EQ(sheet->subject(), NSString::stringWithFormat(NSLocalizedString("EmailSubjectFormat"), "The Long Night"));
    // The comparison above would still hold if the localized format had lost its place for the
    // title, as both sides would lose it; this check would not.
    EXPECT_NE(sheet->subject().find("The Long Night"), std::string::npos);
    EXPECT_TRUE(sheet->applicationActivities()[0]->activityImage());
}

TEST_F(Sharing, MailGetsTheBodyAndSubjectAndCopyGetsTheLink) {
    ViewFixture f({320, 568});
    auto root = std::make_shared<UIViewController>();
    f.window->setRootViewController(root);
    // Opened URLs are recorded by the shared application, so the test installs one of its own and
    // starts with an empty record.
    auto app = std::make_shared<UIApplication>();
    UIApplication::setSharedApplication(app);
    app->registerURLSchemeHandler("mailto", [](const std::shared_ptr<NSURL>&) { return true; });
    // The general pasteboard is shared by the whole process; what an earlier test copied would
    // otherwise be able to show up in the list checked below.
    UIPasteboard::generalPasteboard()->setItems({});
    auto m = movie();
    storeShareImage(m);

    // Runs one whole share: a new sheet, presented, an activity chosen, then a wait for the
    // completion handler. The handler writes to a local variable, so the lambda has to wait for it
    // before it returns.
    auto share = [&](const UIActivityType& type) {
        auto sheet = ShareUtil::createActivityViewControllerWithMovie(m);
        bool finished = false;
        sheet->setCompletionWithItemsHandler(
            [&](const UIActivityType&, bool, const std::vector<Value>&, const std::optional<NSError>&) { finished = true; });
        root->presentViewController_animated_completion(sheet, false, nullptr);
        EXPECT_TRUE(sheet->chooseActivityOfType(type));
        EXPECT_TRUE(runMainLoopUntil([&] {
            // Each poll also moves the animation clock on by 0.05 s, so that transitions driven by
            // that clock can progress while the test waits.
            CAMediaClock::step(0.05);
            return finished;
        }));
    };
    share(UIActivityTypeMail);
    ASSERT_EQ(app->openedURLs().size(), 1u);
    const std::string mail = app->openedURLs()[0];
    const std::string subject = NSString::stringWithFormat(NSLocalizedString("EmailSubjectFormat"), "The Long Night");
    // The mail program is handed text, not the page's markup.
    const std::string body = EmailUtil::emailTextForMovie(*m);
    EXPECT_EQ(body.find('<'), std::string::npos) << body;
    EXPECT_NE(body.find(kShareLink), std::string::npos) << body;
    // Compares the whole URL. With only unreserved characters left as they are, a space turns into
    // %20 and an ampersand in the text into %26, so neither field can run into the next.
    EXPECT_EQ(mail, "mailto:?subject=" + NSURLEncoding::percentEncode(subject, NSURLEncoding::Allowed::Unreserved) +
                        "&body=" + NSURLEncoding::percentEncode(body, NSURLEncoding::Allowed::Unreserved));

    share(UIActivityTypeCopyToPasteboard);
    std::vector<std::string> copied;
    for (const Value& item : UIPasteboard::generalPasteboard()->items()) copied.push_back(describeItem(item, body));
    // Two of the four sources answer for copying, and their items arrive in the order of the
    // sources: the image, then the link.
    EXPECT_EQ(copied, (std::vector<std::string>{"poster", "link text"}));
    // Removes this test's application, so later tests do not find it or its mailto handler.
    UIApplication::setSharedApplication(nullptr);
}

TEST_F(Sharing, TheShareImageIsFetchedOnceAndOnlyWhenMissing) {
    // The page's prefetch runs later on the main queue.
    auto held = movie("/held.png");
    ShareUtil::loadShareImageForMovieAfterDelay(held, 0.05);
    // Checked before the main loop has had a turn: the delayed load must not send its request from
    // within the call.
    EXPECT_EQ(requestsFor("/held.png"), 0u);
    ASSERT_TRUE(runMainLoopUntil([&] { return requestsFor("/held.png") == 1; }));
    // A sheet built while that download runs starts no second one.
    ShareUtil::createActivityViewControllerWithMovie(held);
    // Both calls come while the gate still holds the first download, so a missing check for a
    // running download would show up as a second request.
    ShareUtil::loadShareImageForMovieImmediately(held);
    server_.gate().open();
    ASSERT_TRUE(runMainLoopUntil([&] { return storedShareImage(held) != nullptr; }));
    // The image being stored and the load being over are awaited separately. The sheet built next
    // then meets a stored image, not a running download.
    ASSERT_TRUE(runMainLoopUntil([&] { return !ShareUtil::isLoadingShareImageForMovie(held); }));
    ShareUtil::createActivityViewControllerWithMovie(held);
    // One request covers all four occasions: the delayed load, the sheet built during it, the
    // immediate load, and the sheet built afterwards.
    EXPECT_EQ(requestsFor("/held.png"), 1u);

    // Stored already (another screen showed the poster): building the sheet fetches nothing.
    auto stored = movie("/poster.png");
    storeShareImage(stored);
    ShareUtil::createActivityViewControllerWithMovie(stored);
    EXPECT_FALSE(ShareUtil::isLoadingShareImageForMovie(stored));
    EXPECT_EQ(requestsFor("/poster.png"), 0u);
}

TEST_F(Sharing, OnlyTheSheetsWorkerWaitsForTheShareImage) {
    auto m = movie("/held.png");
    ShareUtil::loadShareImageForMovieImmediately(m);
    // Returns once the server's handler stands at the gate, so the download is known to be under
    // way and unfinished when the main thread asks.
    ASSERT_TRUE(server_.gate().waitForWaiters(1));
    // The main thread only looks: the poster is still held back, so there is none, and no wait. Asked
    // to wait longer than the server holds the poster back (its gate lets go after 10 s at the latest),
    // a main thread that waited would get it.
    EXPECT_EQ(ShareUtil::shareImageForMovie(m, 60), nullptr);
    // A worker waits, and has the poster as soon as it is stored.
    auto waited = std::async(std::launch::async, [m] { return ShareUtil::shareImageForMovie(m); });
    server_.gate().open();
    // The main thread blocks here without running its loop, so storing the image and waking the
    // worker must both work without the main queue.
    ASSERT_EQ(waited.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const UIImageRef image = waited.get();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size().width, 20);
}

TEST_F(Sharing, NoShareImageWithoutAWebPoster) {
    struct Case {
        const char* name;
        std::string poster;
        // The server's total so far, not the count for this case, because the counter is not reset
        // between cases. A case added after the missing poster would have to include its one
        // request.
        size_t requests;
    };
    const Case cases[] = {
        {"no posters", "", 0},
        {"a file", "file:///etc/hostname", 0},
        {"another scheme", "ftp://127.0.0.1/poster.png", 0},
        {"a missing poster", "/missing.png", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = movie(c.poster);
        ShareUtil::loadShareImageForMovieImmediately(m);
        // For the cases that start no download this is true at once; for the missing poster it
        // waits until the 404 has been dealt with.
        ASSERT_TRUE(runMainLoopUntil([&] { return !ShareUtil::isLoadingShareImageForMovie(m); }, 20));
        EXPECT_EQ(server_.requestCount(), c.requests);
        // Asked from a worker, since only there does the call wait. The limit of 0.3 s keeps the
        // case short, as no image is ever going to arrive.
        auto waited = std::async(std::launch::async, [m] { return ShareUtil::shareImageForMovie(m, 0.3); });
        EXPECT_EQ(waited.get(), nullptr);
        // The error's body, "not here", must not end up in the store under the poster's URL.
        EXPECT_EQ(storedShareImage(m), nullptr);
    }
}

namespace {

// The favourites store of the process over a temporary folder, which the sheet asks through the model's
// lookups. Each change tells the listeners once its lists are built in the background; the tests wait
// for that, so no background work outlives them. The store starts empty, whatever an earlier test or
// another program left in it.
class SharingFavorites : public Sharing {
protected:
    void SetUp() override {
        Sharing::SetUp();
        auto favorites = favoritesStoreInTestFolder();
        FavoritesKVSManager::installFavoriteLookups();
        // The lambda holds its own share of the counter, so a late call does not touch a destroyed
        // fixture. The counter is atomic, so it can be raised and read on different threads.
        movieListener_ = favorites->addFavoriteMovieChangeListener([count = movieChanges_](const auto&) { ++*count; });
    }
    void TearDown() override {
        // The wait has to come before the listener is removed, because without the listener the
        // count would stop rising and the wait could not end.
        EXPECT_TRUE(runMainLoopUntil([&] { return *movieChanges_ >= expectedChanges; }, 30));
        FavoritesKVSManager::sharedInstance()->removeFavoriteMovieChangeListener(movieListener_);
        Sharing::TearDown();
    }

    // Raised by the test once for each change it makes. Left too low, teardown would not wait for
    // the last change; too high, it would run into the 30 s limit.
    int expectedChanges = 0;

private:
    FavoriteLookupsGuard favoriteLookups_;
    std::shared_ptr<std::atomic<int>> movieChanges_ = std::make_shared<std::atomic<int>>(0);
    FavoritesKVSManager::ListenerHandle<Movie> movieListener_;
};

}  // namespace

TEST_F(SharingFavorites, TheEntryIsChosenWhenTheSheetIsBuiltAndFinishesAfterTheChange) {
    ViewFixture f({320, 568});
    auto root = std::make_shared<UIViewController>();
    f.window->setRootViewController(root);
    auto favorites = FavoritesKVSManager::sharedInstance();
    auto m = movie();
    storeShareImage(m);

    struct Step {
        const char* offered;
        bool favoriteAfter;
    };
    // The steps depend on their order: the first makes the movie a favourite, which is why the
    // next sheet offers to remove it.
    for (const Step& step : {Step{"com.kestrum.trailers.AddToFavorites", true},
                             Step{"com.kestrum.trailers.RemoveFromFavorites", false}}) {
        SCOPED_TRACE(step.offered);
        auto sheet = ShareUtil::createActivityViewControllerWithMovie(m);
        // Built now, the entry stays what it was even if the favourites change meanwhile.
        auto other = ShareUtil::createActivityViewControllerWithMovie(m);
        EXPECT_EQ(typeTexts(sheet->offeredActivityTypes()).back(), step.offered);
        // Filled inside the completion handler, so it shows whether the change was already in the
        // store when the sheet reported the end. Being set last there, it also serves as the sign
        // that the handler has run.
        std::optional<bool> favoriteAtFinish;
        bool completed = false;
        sheet->setCompletionWithItemsHandler(
            [&](const UIActivityType&, bool done, const std::vector<Value>&, const std::optional<NSError>&) {
                completed = done;
                favoriteAtFinish = favorites->isMovieAFavorite("20001");
            });
        root->presentViewController_animated_completion(sheet, false, nullptr);
        ASSERT_TRUE(sheet->chooseActivityOfType(UIActivityType::withText(step.offered)));
        // Counted only once the choice was accepted; after both steps teardown waits for two
        // changes.
        ++expectedChanges;
        ASSERT_TRUE(runMainLoopUntil([&] {
            CAMediaClock::step(0.05);
            return favoriteAtFinish.has_value();
        }));
        EXPECT_TRUE(completed);
        EXPECT_EQ(*favoriteAtFinish, step.favoriteAfter);
        EXPECT_EQ(root->presentedViewController(), nullptr);
        // The second sheet was built before the change and must still show the old entry, although
        // a sheet built now would show the opposite one.
        EXPECT_EQ(typeTexts(other->offeredActivityTypes()).back(), step.offered);
    }

    // Without a movie to change, the entry finishes at once, not completed, and changes nothing.
    auto orphan = std::make_shared<AddToFavoritesUIActivity>();
    // A plain activity controller with only a text item, so the entry finds no movie among the
    // items. It is never presented, and the choice is made on it directly.
    auto sheet = std::make_shared<UIActivityViewController>(std::vector<Value>{Value("text")}, std::vector<UIActivityRef>{orphan});
    std::optional<bool> completed;
    sheet->setCompletionWithItemsHandler(
        [&](const UIActivityType&, bool done, const std::vector<Value>&, const std::optional<NSError>&) { completed = done; });
    ASSERT_TRUE(sheet->chooseActivityOfType("com.kestrum.trailers.AddToFavorites"));
    // Waits for the handler to be called at all, since an optional that is still empty differs
    // from one holding false. No change is expected, so expectedChanges stays as it is.
    ASSERT_TRUE(runMainLoopUntil([&] { return completed.has_value(); }));
    EXPECT_FALSE(*completed);
}
