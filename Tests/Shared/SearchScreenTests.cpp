#include <gtest/gtest.h>

#include <algorithm>

#include "BrowsingScreenTestSupport.h"
#include "Foundation/NSString.h"
#include "MovieSummary.h"
#include "RecordingRetriever.h"
#include "SearchViewController.h"
#include "Support/TestHTTPServer.h"
#include "ThumbnailManager.h"
#include "UIColor+PJTheme.h"

namespace {

constexpr double kSearchWait = 30;

class Host : public SearchViewControllerDelegate {
public:
    void dismissSearch() override { ++dismissed; }
    int dismissed = 0;
};

class SearchScreen : public BrowsingScreenTest {
protected:
    std::vector<std::string> searches() {
        std::vector<std::string> found;
        for (const auto& line : logLines())
            if (line.find("quickfind_ios.php") != std::string::npos) found.push_back(line);
        return found;
    }
    void SetUp() override {
        BrowsingScreenTest::SetUp();
        screen_ = std::make_shared<SearchViewController>();
        host_ = std::make_shared<Host>();
        screen_->setDelegate(host_);
        show(UIUserInterfaceIdiomPhone, screen_);
    }
    void type(const std::string& text) { screen_->searchBar_textDidChange(nullptr, text); }
    bool shows(const std::string& title) {
        const auto& movies = screen_->collectionView()->movieSummaries();
        return std::any_of(movies.begin(), movies.end(), [&](const auto& m) { return m->title() == title; });
    }

    std::shared_ptr<SearchViewController> screen_;
    std::shared_ptr<Host> host_;
};

TEST_F(SearchScreen, QuickTypingSendsOneRequestForTheLastTextAfterAPause) {
    const std::string title = host().catalogue().movies().front().title;
    const std::string term = title.substr(0, 5);
    for (size_t n = 1; n <= term.size(); ++n) type(term.substr(0, n));
    // Nothing goes out while the user is still typing.
    runMainLoopUntil([] { return false; }, 0.2);
    EXPECT_TRUE(searches().empty());
    ASSERT_TRUE(runMainLoopUntil([&] { return !screen_->collectionView()->movieSummaries().empty(); }, kSearchWait));
    // The host logs a request just after answering it.
    ASSERT_TRUE(runMainLoopUntil([&] { return !searches().empty(); }, kSearchWait));
    runMainLoopUntil([] { return false; }, 0.2);
    ASSERT_EQ(searches().size(), 1u);
    EXPECT_EQ(screen_->searchTermForResultsShown(), term);
    EXPECT_FALSE(screen_->tapRecognizer()->isEnabled());
    EXPECT_EQ(screen_->collectionView()->backgroundColor(), UIColor_PJTheme::backgroundColor());
    const auto& movies = screen_->collectionView()->movieSummaries();
    EXPECT_TRUE(std::any_of(movies.begin(), movies.end(), [&](const auto& m) { return m->title() == title; }));

    // Clearing the text clears the list, lets a tap close the overlay and asks nothing.
    type("");
    runMainLoopUntil([] { return false; }, 0.5);
    EXPECT_TRUE(screen_->collectionView()->movieSummaries().empty());
    EXPECT_TRUE(screen_->tapRecognizer()->isEnabled());
    EXPECT_EQ(searches().size(), 1u);
    screen_->tap();
    EXPECT_EQ(host_->dismissed, 1);
}

TEST_F(SearchScreen, NothingFoundShowsTheMessageCentredOnTheBlur) {
    type("zzzqqqxxx");
    ASSERT_TRUE(runMainLoopUntil([&] { return !screen_->noResultsLabel()->isHidden(); }, kSearchWait));
    const auto label = screen_->noResultsLabel();
    EXPECT_EQ(label->text(), "No results for “zzzqqqxxx”");
    EXPECT_EQ(label->textColor(), UIColor_PJTheme::colorForSubtitleText());
    EXPECT_FALSE(screen_->collectionView()->backgroundColor());
    screen_->view()->layoutIfNeeded();
    const CGRect frame = label->frame();
    const CGRect bounds = screen_->view()->bounds();
    EXPECT_NEAR(CGRectGetMidX(frame), CGRectGetMidX(bounds), 1);
    EXPECT_NEAR(CGRectGetMidY(frame), CGRectGetMidY(bounds), 1);
    EXPECT_GE(frame.origin.x, 4);
    EXPECT_LE(CGRectGetMaxX(frame), bounds.size.width - 4);

    // A very long term wraps within the margins.
    type(std::string(300, 'w'));
    ASSERT_TRUE(runMainLoopUntil([&] { return label->text().size() > 300; }, kSearchWait));
    screen_->view()->layoutIfNeeded();
    EXPECT_GE(label->frame().origin.x, 4);
    EXPECT_LE(CGRectGetMaxX(label->frame()), screen_->view()->bounds().size.width - 4);
}

TEST_F(SearchScreen, SearchButtonForANewTermShowsTheSpinnerAtOnce) {
    const std::string term = host().catalogue().movies().back().title.substr(0, 4);
    type(term);
    screen_->searchBarSearchButtonClicked(nullptr);
    EXPECT_TRUE(screen_->loadingIndicator()->willOrIsAnimating());
    ASSERT_TRUE(runMainLoopUntil([&] { return screen_->searchTermForResultsShown() == term; }, kSearchWait));
    EXPECT_FALSE(screen_->loadingIndicator()->willOrIsAnimating());
}

// A request that fails (an error status, even with a body shaped like an empty answer; a host that
// is gone; a text that is no answer) is no answer: the screen never says "no results" for it, and
// the spinner stays, over the old results too, until the term changes.
TEST_F(SearchScreen, AFailedSearchShowsTheSpinnerNotNoResultsUntilTheTermChanges) {
    std::string gone;
    {
        TestHTTPServer stopped;
        gone = stopped.baseURL();
    }
    TestHTTPServer failing;
    failing.serve("/trailers/home/scripts/quickfind_ios.php", 503, R"({"results": []})", "application/json");
    TestHTTPServer junk;
    junk.serve("/trailers/home/scripts/quickfind_ios.php", 200, "<html>Service unavailable</html>", "text/html");
    const struct {
        const char* why;
        std::string root;
    } cases[] = {{"503 with an empty answer's body", failing.baseURL()},
                 {"a host that is gone", gone},
                 {"junk with 200", junk.baseURL()}};
    // Every list posted under the search's name, failures included.
    auto posts = std::make_shared<RecordingRetriever>();
    Manager::setupObserver_withName(posts, ThumbnailManager::kSearchName);
    const auto& movies = host().catalogue().movies();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].why);
        // The start of a title, as the screen keeps it (a space at its end is no part of the term).
        const std::string term = NSString::stringByTrimmingCharactersInSet(movies[i].title.substr(0, 4),
                                                                          NSCharacterSet::whitespaceAndNewlineCharacterSet());
        WebServicesAdaptor::instance()->setRootUrl(cases[i].root);
        const size_t before = posts->names.size();
        type(term);
        ASSERT_TRUE(runMainLoopUntil([&] { return posts->names.size() > before; }, kSearchWait));
        EXPECT_TRUE(posts->payloads.back().isNull()) << posts->payloads.back().description();
        // Past the spinner's delay: the old results (of the case before) gave way to the spinner.
        ASSERT_TRUE(runMainLoopUntil([&] { return screen_->collectionView()->movieSummaries().empty(); }, kSearchWait));
        runMainLoopUntil([] { return false; }, 2 * SearchViewController::kSpinnerDelaySeconds);
        EXPECT_TRUE(screen_->noResultsLabel()->isHidden()) << screen_->noResultsLabel()->text();
        EXPECT_TRUE(screen_->loadingIndicator()->willOrIsAnimating());
        EXPECT_NE(screen_->searchTermForResultsShown(), term);

        // The next change of the term, with the host answering, shows its movies.
        WebServicesAdaptor::instance()->setRootUrl(host().baseURL());
        type(movies[i].title);
        ASSERT_TRUE(runMainLoopUntil([&] { return shows(movies[i].title); }, kSearchWait));
        EXPECT_FALSE(screen_->loadingIndicator()->willOrIsAnimating());
        EXPECT_TRUE(screen_->noResultsLabel()->isHidden());
    }
}

// The term is what is typed or pasted less the spaces and line breaks at its ends; nothing else is
// no term, which asks nothing.
TEST_F(SearchScreen, TheTermIsTrimmedOfSpacesAndLineBreaksAtItsEnds) {
    const std::string title = host().catalogue().movies().front().title;
    for (const std::string& pasted : {title + "\n", " \t" + title + " \r\n", "\u00a0" + title + "\u2028"}) {
        type(pasted);
        ASSERT_TRUE(runMainLoopUntil([&] { return shows(title) && screen_->searchTermForResultsShown() == title; }, kSearchWait))
            << pasted;
        EXPECT_EQ(screen_->searchTerm(), title);
        type("");
        ASSERT_TRUE(runMainLoopUntil([&] { return screen_->collectionView()->movieSummaries().empty(); }, kSearchWait));
    }
    // The host logs each request just after answering it: all three are in the log first.
    ASSERT_TRUE(runMainLoopUntil([&] { return searches().size() >= 3; }, kSearchWait));
    const size_t asked = searches().size();
    type(" \n ");
    EXPECT_FALSE(screen_->searchTerm());
    runMainLoopUntil([] { return false; }, 2 * SearchViewController::kSearchDelaySeconds);
    EXPECT_TRUE(screen_->tapRecognizer()->isEnabled());
    EXPECT_EQ(searches().size(), asked);
    EXPECT_TRUE(screen_->noResultsLabel()->isHidden());
}

}  // namespace
