#include <gtest/gtest.h>

#include <algorithm>

#include "BrowsingScreenTestSupport.h"
#include "MovieSummary.h"
#include "SearchViewController.h"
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

}  // namespace
