#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "Foundation/NSLocale.h"
#include "Support/MainBundleAt.h"
#include "MovieFavorites.h"
#include "MovieListTestSupport.h"
#include "MovieSummaryCollectionViewCell.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "UIKit/UICollectionView.h"
#include "UIKit/UILayoutEngine.h"

namespace {

using Cell = MovieSummaryCollectionViewCell;

class MovieSummaryCell : public MovieListTest {
protected:
    // A cell configured as the list does it, laid out in a window.
    std::shared_ptr<Cell> configured(const std::shared_ptr<MovieSummary>& summary, MovieSummaryCollectionViewStyle style,
                                     MovieSummaryCollectionViewOptions options, CGSize size, int64_t ordinal = 1) {
        auto cell = std::make_shared<Cell>(CGRectMake(0, 0, size.width, size.height));
        cell->setOrdinal(ordinal);
        cell->setStyle(style);
        cell->setOptions(options);
        cell->setTrailer(summary);
        cell->setSeparatorLeftInset(50);
        cell->updateLayout(true);
        fixture_.window->addSubview(cell);
        cell->layoutIfNeeded();
        return cell;
    }
    // Each named view of a reused cell shows as its counterpart in a fresh cell does: hidden alike
    // and, where shown, in the same frame (within `tolerance`).
    using ViewPairs = std::vector<std::tuple<const char*, UIViewRef, UIViewRef>>;
    static void expectShownAlike(const ViewPairs& views, double tolerance = 0) {
        for (const auto& [name, view, freshView] : views) {
            EXPECT_EQ(view->isHidden(), freshView->isHidden()) << name;
            if (view->isHidden()) continue;
            const CGRect a = view->frame(), b = freshView->frame();
            EXPECT_NEAR(a.origin.x, b.origin.x, tolerance) << name;
            EXPECT_NEAR(a.origin.y, b.origin.y, tolerance) << name;
            EXPECT_NEAR(a.size.width, b.size.width, tolerance) << name;
            EXPECT_NEAR(a.size.height, b.size.height, tolerance) << name;
        }
    }
    ViewFixture fixture_{{400, 300}};
};

TEST_F(MovieSummaryCell, PosterSizesAndItemHeightsByDeviceStyleAndOptions) {
    const struct {
        const char* what;
        UIUserInterfaceIdiom idiom;
        CGSize screen;
        CGSize grid, strip, calendar;
    } devices[] = {
        {"320-point phone", UIUserInterfaceIdiomPhone, {320, 568}, {104, 156}, {75, 114}, {0, 0}},
        {"375-point phone", UIUserInterfaceIdiomPhone, {375, 667}, {122, 183}, {88, 134}, {0, 0}},
        {"tablet", UIUserInterfaceIdiomPad, {768, 1024}, {135, 203}, {135, 194}, {104, 156}},
        {"big tablet", UIUserInterfaceIdiomPad, {1024, 1366}, {155, 233}, {135, 194}, {104, 156}},
    };
    for (const auto& d : devices) {
        SCOPED_TRACE(d.what);
        setScreen(d.idiom, d.screen);
        EXPECT_EQ(CGSizeMake(Cell::widthForGridPoster(), Cell::heightForGridPoster()), d.grid);
        EXPECT_EQ(CGSizeMake(Cell::widthForSwooshPoster(), Cell::heightForSwooshPoster()), d.strip);
        EXPECT_EQ(CGSizeMake(Cell::widthForCalendarPoster(), Cell::heightForCalendarPoster()), d.calendar);
        // Style 3 takes calendar-size posters; rows have none of their own.
        EXPECT_EQ(Cell::imageWidthForStyle(3), d.calendar.width);
        EXPECT_EQ(Cell::imageHeightForStyle(2), d.calendar.height);
        EXPECT_EQ(Cell::imageWidthForStyle(4), 0);
    }

    setScreen(UIUserInterfaceIdiomPhone, {320, 568});
    SummaryFixture plain;
    SummaryFixture exclusive;
    exclusive.exclusive = true;
    exclusive.criticsScore = 1;
    exclusive.releaseDate = NSDate::dateWithTimeIntervalSince1970(kNow1970);
    SummaryFixture untitled;
    untitled.title = "";
    const CGFloat line = Cell::heightForTitleLabel_withStyle(plain.make().get(), 0);
    EXPECT_GT(line, 8);
    EXPECT_LT(line, 16);
    SummaryFixture longTitle;
    longTitle.title = "The Extraordinarily Long Title Of A Film That Cannot Fit";
    const CGFloat twoLines = Cell::heightForTitleLabel_withStyle(longTitle.make().get(), 0);
    EXPECT_GT(twoLines, line);
    EXPECT_LE(twoLines, 30);
    const struct {
        const char* what;
        SummaryFixture summary;
        MovieSummaryCollectionViewStyle style;
        MovieSummaryCollectionViewOptions options;
        CGFloat height;
    } heights[] = {
        {"grid with a title", plain, 0, 0x10, 156 + 3 + line},
        {"grid, exclusive", exclusive, 0, 0x10, 156 + 3 + line + 9},
        {"grid, release date and score", exclusive, 0, 0x15, 156 + 3 + line + 9 + 11 + 12},
        {"grid without a title", plain, 0, 0, 156},
        {"grid, an untitled movie", untitled, 0, 0x10, 156 + 3},
        {"grid, no score to show", plain, 0, 0x4, 156},
        {"strip", plain, 1, 0x10, 114 + 3 + Cell::heightForTitleLabel_withStyle(plain.make().get(), 1)},
        {"row", exclusive, 4, 0x74, 70},
        {"large row", plain, 5, 0x74, 250},
        {"unknown style", plain, 9, 0x10, 0},
    };
    for (const auto& h : heights) {
        SCOPED_TRACE(h.what);
        EXPECT_NEAR(Cell::heightForSummary_withStyle_withOptions(h.summary.make().get(), h.style, h.options), h.height, 0.01);
    }
}

TEST_F(MovieSummaryCell, RowShowsTheMarksItsOptionsAndTheStoreCallFor) {
    setScreen(UIUserInterfaceIdiomPhone, {320, 568});
    const struct {
        const char* what;
        std::optional<StoreAvailability> store;
        int32_t score;
        std::optional<std::string> runtime;
        MovieSummaryCollectionViewOptions options;
        bool onBrivo, preorder, critics, runtimeShown;
    } cases[] = {
        {"in the store", StoreAvailabilityBuy, 87, "1 hr", 0x74, true, false, true, true},
        {"pre-order", StoreAvailabilityPreorder, 0, std::nullopt, 0x74, false, true, false, false},
        {"not in the store", std::nullopt, 1, "1 hr", 0x74, false, false, true, true},
        {"store marks not asked for", StoreAvailabilityBuy, 87, "1 hr", 0x10, false, false, false, true},
        {"pre-order not asked for", StoreAvailabilityPreorder, 87, "1 hr", 0x34, false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SummaryFixture f;
        f.store = c.store;
        f.criticsScore = c.score;
        f.runtime = c.runtime;
        auto cell = configured(f.make(), 4, c.options, {320, 70});
        EXPECT_EQ(cell->isOnBrivo(), c.onBrivo);
        EXPECT_EQ(cell->onBrivoLabel()->isHidden(), !c.onBrivo);
        EXPECT_EQ(cell->preorderLabel()->isHidden(), !c.preorder);
        EXPECT_EQ(cell->rottenTomatoes()->isHidden(), !c.critics);
        EXPECT_EQ(cell->runtimeLabel()->isHidden(), !c.runtimeShown);
        EXPECT_TRUE(cell->releaseDateLabel()->isHidden());
        EXPECT_TRUE(cell->ordinalLabel()->isHidden());
        EXPECT_TRUE(cell->exclusiveLabel()->isHidden());  // a first row makes it hidden for a plain movie
        EXPECT_FALSE(cell->actorsLabel()->isHidden());
        EXPECT_EQ(cell->titleLabel()->text(), "Up");
        EXPECT_EQ(cell->actorsLabel()->text(), "Ed Asner, Jordan Nagai");
        if (c.critics) {
            EXPECT_EQ(cell->rottenTomatoes()->percentage()->text(), std::to_string(c.score) + "%");
        }
        if (c.runtimeShown) {
            EXPECT_NE(cell->runtimeLabel()->text().find(*c.runtime), std::string::npos);
        }
        EXPECT_TRUE(fixture_.window->brokenConstraints().empty());
        cell->removeFromSuperview();
    }
}

TEST_F(MovieSummaryCell, RowConstraintsPlaceItsViews) {
    setScreen(UIUserInterfaceIdiomPhone, {320, 568});
    SummaryFixture f;
    f.store = StoreAvailabilityBuy;
    f.criticsScore = 75;
    f.exclusive = true;
    auto cell = configured(f.make(), 4, 0x74, {320, 70});
    const auto frame = [&](const std::shared_ptr<UIView>& v) { return v->frame(); };
    expectFrameNear(frame(cell->image()), CGRectMake(0, 5, 40, 60), "poster");
    EXPECT_NEAR(frame(cell->titleLabel()).origin.x, 50, 0.5);
    EXPECT_NEAR(frame(cell->titleLabel()).origin.y, 9, 0.5);
    EXPECT_NEAR(CGRectGetMaxX(frame(cell->titleLabel())), 305, 0.5);
    EXPECT_NEAR(frame(cell->ratingGlyph()).origin.x, 50, 0.5);
    EXPECT_NEAR(CGRectGetMaxX(frame(cell->rottenTomatoes())), 305, 0.5);
    EXPECT_NEAR(frame(cell->rottenTomatoes()).size.width, 40, 0.5);
    EXPECT_NEAR(frame(cell->genresLabel()).origin.x, 50, 0.5);
    EXPECT_NEAR(frame(cell->runtimeLabel()).origin.x, CGRectGetMaxX(frame(cell->genresLabel())), 0.5);
    // The store mark at the right edge, the exclusive mark 10 to its left, both under the cast line.
    EXPECT_NEAR(CGRectGetMaxX(frame(cell->onBrivoLabel())), 305, 0.5);
    EXPECT_NEAR(CGRectGetMaxX(frame(cell->exclusiveLabel())), frame(cell->onBrivoLabel()).origin.x - 10, 0.5);
    EXPECT_GE(frame(cell->onBrivoLabel()).origin.y, CGRectGetMaxY(frame(cell->actorsLabel())));
    expectFrameNear(frame(cell->separator()), CGRectMake(50, 69, 270, 0.5), "separator");
    EXPECT_TRUE(fixture_.window->brokenConstraints().empty());

    // Reused, it keeps its constraints until it is configured (they stay for the same marks); a
    // plain row laid out afterwards has no stale marks, and its own constraints.
    const auto markedConstraints = cell->contentView()->constraints();
    cell->prepareForReuse();
    EXPECT_EQ(cell->contentView()->constraints(), markedConstraints);
    EXPECT_FALSE(cell->trailer());
    EXPECT_FALSE(cell->image()->url());
    cell->setStyle(4);
    cell->setOptions(0x74);
    cell->setTrailer(SummaryFixture().make());
    cell->updateLayout(true);
    cell->layoutIfNeeded();
    EXPECT_TRUE(cell->onBrivoLabel()->isHidden());
    EXPECT_TRUE(cell->exclusiveLabel()->isHidden());
    EXPECT_TRUE(cell->rottenTomatoes()->isHidden());
    EXPECT_TRUE(fixture_.window->brokenConstraints().empty());
    EXPECT_NE(cell->contentView()->constraints(), markedConstraints);

    // A selected cell is not highlighted.
    cell->setSelected(true);
    EXPECT_FALSE(cell->backgroundColor());
}

TEST_F(MovieSummaryCell, ReusedRowPutsBackItsConstraintsOnlyForTheSameLayout) {
    // A reused row laid out with marks it showed before puts back the very constraints it made
    // then; marks it never showed make new ones. Either way it lays out as a row made afresh for the movie.
    setScreen(UIUserInterfaceIdiomPhone, {320, 568});
    SummaryFixture first;
    first.title = "A Short One";
    auto cell = configured(first.make(), 4, 0x7C, {320, 70});
    auto previous = cell->contentView()->constraints();
    const auto firstConstraints = previous;
    ASSERT_FALSE(previous.empty());
    SummaryFixture longer;
    longer.title = "A Title Long Enough To Be Cut Off Before The Edge";
    SummaryFixture exclusive = longer;
    exclusive.exclusive = true;
    SummaryFixture noRuntime;
    noRuntime.runtime = std::nullopt;
    SummaryFixture noRuntimeEither = noRuntime;
    noRuntimeEither.title = "Another";
    const struct {
        const char* what;
        SummaryFixture summary;
        bool same;
    } cases[] = {{"another title", longer, true}, {"exclusive", exclusive, false}, {"no runtime", noRuntime, false},
                 {"again without a runtime", noRuntimeEither, true}, {"back to the first", first, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cell->prepareForReuse();
        cell->setStyle(4);
        cell->setOptions(0x7C);
        cell->setTrailer(c.summary.make());
        cell->setSeparatorLeftInset(50);
        cell->updateLayout(true);
        cell->layoutIfNeeded();
        EXPECT_EQ(cell->contentView()->constraints() == previous, c.same);
        previous = cell->contentView()->constraints();
        auto fresh = configured(c.summary.make(), 4, 0x7C, {320, 70});
        expectShownAlike({{"title", cell->titleLabel(), fresh->titleLabel()},
                          {"actors", cell->actorsLabel(), fresh->actorsLabel()},
                          {"genres", cell->genresLabel(), fresh->genresLabel()},
                          {"runtime", cell->runtimeLabel(), fresh->runtimeLabel()},
                          {"exclusive", cell->exclusiveLabel(), fresh->exclusiveLabel()},
                          {"ordinal", cell->ordinalLabel(), fresh->ordinalLabel()}},
                         1e-6);
        EXPECT_EQ(cell->exclusiveLabel()->isHidden(), !c.summary.exclusive);
        fresh->removeFromSuperview();
    }
    // Layouts made before the last are kept too: back to the first marks, the first constraints.
    EXPECT_EQ(cell->contentView()->constraints(), firstConstraints);
    EXPECT_TRUE(fixture_.window->brokenConstraints().empty());
}

TEST_F(MovieSummaryCell, GridPlacesTitleBadgeAndOrdinalsByDevice) {
    setScreen(UIUserInterfaceIdiomPhone, {320, 568});
    SummaryFixture f;
    f.exclusive = true;
    f.criticsScore = 1;
    auto cell = configured(f.make(), 0, 0x1C, {104, 220}, 7);
    const CGFloat line = Cell::heightForTitleLabel_withStyle(cell->trailer().get(), 0);
    expectFrameNear(cell->image()->frame(), CGRectMake(0, 0, 104, 156), "poster");
    expectFrameNear(cell->exclusiveLabel()->frame(), CGRectMake(0, 156, 104, 9), "exclusive band");
    expectFrameNear(cell->titleLabel()->frame(), CGRectMake(6, 168, 92, line), "title");
    expectFrameNear(cell->rottenTomatoes()->frame(), CGRectMake((104 - 40) / 2.0 - 3, 168 + line, 40, 12), "badge");
    EXPECT_EQ(cell->titleLabel()->text(), "Up");
    EXPECT_EQ(cell->ordinalLabel()->text(), "7");
    EXPECT_FALSE(cell->hasMadeView("separator"));  // a grid cell makes no row views

    // A score of 0 shows no badge, even when a reused cell showed one.
    SummaryFixture unscored;
    cell->prepareForReuse();
    cell->setTrailer(unscored.make());
    cell->updateLayout(true);
    EXPECT_TRUE(cell->rottenTomatoes()->isHidden());

    // On a tablet the position goes into the title; the ordinal label stays as it was.
    setScreen(UIUserInterfaceIdiomPad, {768, 1024});
    auto tablet = configured(f.make(), 0, 0x18, {135, 260}, 3);
    EXPECT_EQ(tablet->titleLabel()->text(), "3. Up");
    EXPECT_FALSE(tablet->hasMadeView("ordinal"));
}

TEST_F(MovieSummaryCell, RowPutBackFromKeptLayoutsLaysOutAsAFreshRow) {
    // A list keeps each row layout it solved under what decides it; a row showing the same again
    // (movie, rank, marks, width) puts the frames back instead of measuring and solving, and must
    // lay out exactly as a row made afresh. A mark or a width it was not kept with solves again.
    setScreen(UIUserInterfaceIdiomPhone, {320, 568});
    const auto previousLookup = favoriteMovieLookup();
    setFavoriteMovieLookup([](std::string_view uid) { return uid == "fav"; });
    auto layouts = std::make_shared<MovieSummaryRowLayouts>();
    auto cell = std::make_shared<Cell>(CGRectMake(0, 0, 320, 70));
    fixture_.window->addSubview(cell);
    auto show = [&](const SummaryFixture& f, int64_t ordinal, MovieSummaryCollectionViewOptions options, CGFloat width) {
        cell->prepareForReuse();
        cell->setFrame(CGRectMake(0, 0, width, 70));
        cell->setOrdinal(ordinal);
        cell->setStyle(4);
        cell->setOptions(options);
        cell->setTrailer(f.make());
        cell->setSeparatorLeftInset(15);
        cell->setRowLayouts(layouts);
        cell->updateLayout(true);
        cell->layoutIfNeeded();
    };
    auto expectAsFresh = [&](const SummaryFixture& f, int64_t ordinal, MovieSummaryCollectionViewOptions options, CGFloat width) {
        auto fresh = configured(f.make(), 4, options, {width, 70}, ordinal);
        fresh->setSeparatorLeftInset(15);
        fresh->updateLayout(true);
        fresh->layoutIfNeeded();
        expectShownAlike({
            {"poster", cell->image(), fresh->image()},
            {"title", cell->titleLabel(), fresh->titleLabel()},
            {"ordinal", cell->ordinalLabel(), fresh->ordinalLabel()},
            {"favourite", cell->favoriteIcon(), fresh->favoriteIcon()},
            {"rating", cell->ratingGlyph(), fresh->ratingGlyph()},
            {"actors", cell->actorsLabel(), fresh->actorsLabel()},
            {"critics", cell->rottenTomatoes(), fresh->rottenTomatoes()},
            {"genres", cell->genresLabel(), fresh->genresLabel()},
            {"runtime", cell->runtimeLabel(), fresh->runtimeLabel()},
            {"store", cell->onBrivoLabel(), fresh->onBrivoLabel()},
            {"pre-order", cell->preorderLabel(), fresh->preorderLabel()},
            {"exclusive", cell->exclusiveLabel(), fresh->exclusiveLabel()},
            {"separator", cell->separator(), fresh->separator()}}, 1e-9);
        fresh->removeFromSuperview();
    };
    SummaryFixture plain;
    SummaryFixture scored = plain;
    scored.uid = "scored";
    scored.title = "A Title Long Enough To Be Cut Off Before The Edge";
    scored.criticsScore = 91;
    SummaryFixture inStore = plain;
    inStore.uid = "store";
    inStore.store = StoreAvailabilityBuy;
    inStore.runtime = std::nullopt;
    SummaryFixture preorder = inStore;
    preorder.uid = "preorder";
    preorder.store = StoreAvailabilityPreorder;
    preorder.exclusive = true;
    SummaryFixture favourite = scored;
    favourite.uid = "fav";
    const struct {
        const char* what;
        SummaryFixture summary;
        int64_t ordinal;
        MovieSummaryCollectionViewOptions options;
        CGFloat width;
    } cases[] = {
        {"plain", plain, 1, 0x7C, 320},
        {"critics score, long title", scored, 2, 0x7C, 320},
        {"in the store, no runtime", inStore, 3, 0x7C, 320},
        {"pre-order, exclusive", preorder, 4, 0x7C, 320},
        {"favourite", favourite, 5, 0x7C, 320},
        {"a rank of more digits", plain, 1234, 0x7C, 320},
        {"no ranks", scored, 2, 0x74, 320},
        {"wider", scored, 2, 0x7C, 375},
    };
    // First time round every row is solved and kept, each under its own key.
    size_t kept = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("solved: ") + c.what);
        show(c.summary, c.ordinal, c.options, c.width);
        EXPECT_TRUE(cell->layoutEngine()->isUpToDate());
        EXPECT_EQ(layouts->size(), ++kept);
        expectAsFresh(c.summary, c.ordinal, c.options, c.width);
    }
    // Again, in the other order: every row is put back (its engine left behind the frames it was
    // given), nothing new is kept, and each lays out as a fresh row.
    for (auto it = std::rbegin(cases); it != std::rend(cases); ++it) {
        SCOPED_TRACE(std::string("put back: ") + it->what);
        show(it->summary, it->ordinal, it->options, it->width);
        EXPECT_FALSE(cell->layoutEngine()->isUpToDate());
        EXPECT_EQ(layouts->size(), kept);
        expectAsFresh(it->summary, it->ordinal, it->options, it->width);
    }
    // A change after a put-back lays out as a fresh row would: the engine takes in the whole row.
    cell->titleLabel()->setText("Another Title");
    cell->layoutIfNeeded();
    EXPECT_TRUE(cell->layoutEngine()->isUpToDate());
    {
        auto fresh = configured(plain.make(), 4, 0x7C, {320, 70}, 1);
        fresh->titleLabel()->setText("Another Title");
        fresh->layoutIfNeeded();
        EXPECT_EQ(cell->titleLabel()->frame(), fresh->titleLabel()->frame());
        EXPECT_EQ(cell->actorsLabel()->frame(), fresh->actorsLabel()->frame());
        fresh->removeFromSuperview();
    }
    // A movie that becomes a favourite, or a width never seen, is solved again.
    setFavoriteMovieLookup([](std::string_view uid) { return uid == "fav" || uid == "m1"; });
    show(plain, 1, 0x7C, 320);
    EXPECT_TRUE(cell->layoutEngine()->isUpToDate());
    EXPECT_EQ(layouts->size(), ++kept);
    expectAsFresh(plain, 1, 0x7C, 320);
    show(plain, 1, 0x7C, 300);
    EXPECT_TRUE(cell->layoutEngine()->isUpToDate());
    EXPECT_EQ(layouts->size(), ++kept);
    expectAsFresh(plain, 1, 0x7C, 300);
    EXPECT_TRUE(fixture_.window->brokenConstraints().empty());
    setFavoriteMovieLookup(previousLookup);
}

TEST_F(MovieSummaryCell, ReusedRowKeepsItsConstraintsOnlyWhileItsMarksStayTheSame) {
    // A reused row whose marks are those it showed leaves its constraints in place (the same
    // objects), and one whose marks changed takes in the set for its new marks; either way it lays
    // out as a row made afresh. No kept row layouts here: every row is solved.
    setScreen(UIUserInterfaceIdiomPhone, {320, 568});
    auto cell = std::make_shared<Cell>(CGRectMake(0, 0, 320, 70));
    fixture_.window->addSubview(cell);
    auto show = [&](const SummaryFixture& f) {
        cell->prepareForReuse();
        cell->setOrdinal(3);
        cell->setStyle(4);
        cell->setOptions(0x7C);
        cell->setTrailer(f.make());
        cell->setSeparatorLeftInset(50);
        cell->updateLayout(true);
        cell->layoutIfNeeded();
        auto fresh = configured(f.make(), 4, 0x7C, {320, 70}, 3);
        expectShownAlike({{"title", cell->titleLabel(), fresh->titleLabel()},
                          {"actors", cell->actorsLabel(), fresh->actorsLabel()},
                          {"genres", cell->genresLabel(), fresh->genresLabel()},
                          {"runtime", cell->runtimeLabel(), fresh->runtimeLabel()},
                          {"critics", cell->rottenTomatoes(), fresh->rottenTomatoes()}});
        fresh->removeFromSuperview();
        return cell->contentView()->constraints();
    };
    SummaryFixture first;
    SummaryFixture second = first;
    second.uid = "m2";
    second.title = "A Much Longer Title For The Second Movie";
    SummaryFixture scored = first;
    scored.uid = "m3";
    scored.criticsScore = 74;
    const auto plainSet = show(first);
    ASSERT_FALSE(plainSet.empty());
    EXPECT_EQ(show(second), plainSet);  // another movie, the same marks: nothing taken out
    const auto scoredSet = show(scored);
    EXPECT_NE(scoredSet, plainSet);
    EXPECT_EQ(show(first), plainSet);  // back to the first marks: their kept set, not a mix
    EXPECT_TRUE(fixture_.window->brokenConstraints().empty());
}

TEST(MovieSummaryRowLayoutsTest, KeepsAFewThousandAndThenStartsAgain) {
    MovieSummaryRowLayouts layouts;
    MovieSummaryRowLayouts::Layout layout;
    layout.views.push_back({1, CGRectMake(1, 2, 3, 4)});
    const auto key = [](const std::string& text) {
        MovieSummaryRowLayouts::KeyBuilder builder;
        builder.addText(text);
        return builder.key();
    };
    for (size_t i = 0; i < MovieSummaryRowLayouts::kCapacity; ++i) layouts.keep(key("row " + std::to_string(i)), layout);
    EXPECT_EQ(layouts.size(), MovieSummaryRowLayouts::kCapacity);
    ASSERT_TRUE(layouts.find(key("row 7")));
    EXPECT_EQ(layouts.find(key("row 7"))->views.front().frame, CGRectMake(1, 2, 3, 4));
    layouts.keep(key("row 7"), layout);  // kept again: no room needed
    EXPECT_EQ(layouts.size(), MovieSummaryRowLayouts::kCapacity);
    layouts.keep(key("one more"), layout);
    EXPECT_EQ(layouts.size(), 1u);
    EXPECT_FALSE(layouts.find(key("row 7")));
    EXPECT_TRUE(layouts.find(key("one more")));
}

TEST(MovieSummaryRowLayoutsTest, KeysTellApartWhatDecidesALayout) {
    // The key is folded as it is read: inputs that differ only in where one text ends and the
    // next begins, in one bit of a number, or in their order must still give different keys.
    using Builder = MovieSummaryRowLayouts::KeyBuilder;
    const auto key = [](const std::function<void(Builder&)>& fill) {
        Builder builder;
        fill(builder);
        return builder.key();
    };
    const std::vector<std::pair<const char*, MovieSummaryRowLayouts::Key>> keys{
        {"ab + c", key([](Builder& b) { b.addText("ab"); b.addText("c"); })},
        {"a + bc", key([](Builder& b) { b.addText("a"); b.addText("bc"); })},
        {"abc", key([](Builder& b) { b.addText("abc"); })},
        {"abc + empty", key([](Builder& b) { b.addText("abc"); b.addText(""); })},
        {"a text of 8 bytes", key([](Builder& b) { b.addText("12345678"); })},
        {"the same with a NUL", key([](Builder& b) { b.addText(std::string("12345678\0", 9)); })},
        {"320 wide", key([](Builder& b) { b.addNumber(320); b.addNumber(70); })},
        {"320 and a bit wide", key([](Builder& b) { b.addNumber(std::nextafter(320.0, 400.0)); b.addNumber(70); })},
        {"70 then 320", key([](Builder& b) { b.addNumber(70); b.addNumber(320); })},
        {"a tag", key([](Builder& b) { b.addTag('l'); })},
        {"another tag", key([](Builder& b) { b.addTag('v'); })},
        {"nothing", key([](Builder&) {})},
    };
    for (size_t i = 0; i < keys.size(); ++i)
        for (size_t j = i + 1; j < keys.size(); ++j) {
            EXPECT_NE(keys[i].second.first, keys[j].second.first) << keys[i].first << " / " << keys[j].first;
            EXPECT_NE(keys[i].second.second, keys[j].second.second) << keys[i].first << " / " << keys[j].first;
        }
    EXPECT_EQ(key([](Builder& b) { b.addText("ab"); b.addNumber(1.5); }),
              key([](Builder& b) { b.addText(std::string("ab")); b.addNumber(1.5); }));
}

TEST_F(MovieSummaryCell, ReusedGridCellShowsWhatAFreshOneShows) {
    // A grid cell sets its title's and band's looks once and then only texts and frames; reused
    // for a row and then for a grid again, or for movies with and without the band, it must still
    // show what a cell made for the movie shows.
    setScreen(UIUserInterfaceIdiomPhone, {320, 568});
    SummaryFixture exclusive;
    exclusive.exclusive = true;
    exclusive.title = "The Extraordinarily Long Title Of A Film That Cannot Fit";
    SummaryFixture plain;
    auto cell = configured(exclusive.make(), 0, 0x1C, {104, 220});
    const struct {
        const char* what;
        MovieSummaryCollectionViewStyle style;
        MovieSummaryCollectionViewOptions options;
        SummaryFixture summary;
    } uses[] = {{"a row", 4, 0x74, exclusive}, {"a grid cell again", 0, 0x1C, exclusive}, {"a movie without the band", 0, 0x1C, plain},
                {"a strip cell", 1, 0x1C, exclusive}, {"a grid cell once more", 0, 0x1C, exclusive}};
    for (const auto& use : uses) {
        SCOPED_TRACE(use.what);
        cell->prepareForReuse();
        cell->setStyle(use.style);
        cell->setOptions(use.options);
        cell->setTrailer(use.summary.make());
        cell->updateLayout(true);
        cell->layoutIfNeeded();
        if (use.style == 4) continue;
        auto fresh = configured(use.summary.make(), use.style, use.options, {104, 220});
        const auto sameLabel = [](const UILabel& a, const UILabel& b, const char* name) {
            SCOPED_TRACE(name);
            EXPECT_EQ(a.text(), b.text());
            EXPECT_EQ(a.font(), b.font());
            EXPECT_TRUE(a.textColor()->isEqual(Value(b.textColor())));
            EXPECT_EQ(a.textAlignment(), b.textAlignment());
            EXPECT_EQ(a.numberOfLines(), b.numberOfLines());
            EXPECT_EQ(a.frame(), b.frame());
        };
        sameLabel(*cell->titleLabel(), *fresh->titleLabel(), "title");
        EXPECT_EQ(cell->exclusiveLabel()->isHidden(), !use.summary.exclusive);
        if (use.summary.exclusive) {
            sameLabel(*cell->exclusiveLabel(), *fresh->exclusiveLabel(), "band");
            ASSERT_TRUE(cell->exclusiveLabel()->backgroundColor());
            EXPECT_TRUE(cell->exclusiveLabel()->backgroundColor()->isEqual(Value(fresh->exclusiveLabel()->backgroundColor())));
        }
        EXPECT_EQ(cell->image()->frame(), fresh->image()->frame());
        fresh->removeFromSuperview();
    }
}

TEST_F(MovieSummaryCell, TitleHeightsAreKeptPerPosterWidth) {
    // The same title under a phone's and a tablet's poster: each width keeps its own answer.
    SummaryFixture f;
    f.title = "The Lantern's Frontier";  // about 105 points wide
    setScreen(UIUserInterfaceIdiomPhone, {320, 568});
    const CGFloat phone = Cell::heightForTitleLabel_withStyle(f.make().get(), 0);
    setScreen(UIUserInterfaceIdiomPad, {768, 1024});
    const CGFloat tablet = Cell::heightForTitleLabel_withStyle(f.make().get(), 0);
    EXPECT_GT(phone, tablet);  // two lines in a 320-point phone's 92 points, one in a tablet's
    setScreen(UIUserInterfaceIdiomPhone, {320, 568});
    EXPECT_EQ(Cell::heightForTitleLabel_withStyle(f.make().get(), 0), phone);
    setScreen(UIUserInterfaceIdiomPad, {768, 1024});
    EXPECT_EQ(Cell::heightForTitleLabel_withStyle(f.make().get(), 0), tablet);
}

TEST_F(MovieSummaryCell, RowPutBackWithOtherMarksSolvesWithItsOwnConstraintsAtItsNextChange) {
    // A row whose layout is put back takes its frames without putting in the constraints of its
    // new marks; the next change that makes it solve (a text, a width, a poster) must solve with
    // them, as a row made afresh for the movie would, and not with the last movie's.
    setScreen(UIUserInterfaceIdiomPhone, {320, 568});
    auto layouts = std::make_shared<MovieSummaryRowLayouts>();
    auto cell = std::make_shared<Cell>(CGRectMake(0, 0, 320, 70));
    fixture_.window->addSubview(cell);
    auto show = [&](const SummaryFixture& f) {
        cell->prepareForReuse();
        cell->setOrdinal(2);
        cell->setStyle(4);
        cell->setOptions(0x7C);
        cell->setTrailer(f.make());
        cell->setSeparatorLeftInset(15);
        cell->setRowLayouts(layouts);
        cell->updateLayout(true);
        cell->layoutIfNeeded();
    };
    SummaryFixture marked;
    marked.uid = "marked";
    marked.title = "A Title Long Enough To Be Cut Off Before The Edge";
    marked.criticsScore = 88;
    marked.exclusive = true;
    marked.store = StoreAvailabilityBuy;
    SummaryFixture plain;
    plain.runtime = std::nullopt;
    // A poster alone changes no frame (required constraints size it): the frames put back stand
    // until the change after it, which solves.
    const auto poster = [](Cell& c) { c.image()->setImage(Cell::placeholder()); };
    const struct {
        const char* what;
        std::function<void(Cell&)> change;
    } changes[] = {
        {"a new title", [](Cell& c) { c.titleLabel()->setText("Another Title"); }},
        {"a narrower row", [](Cell& c) { c.setFrame(CGRectMake(0, 0, 300, 70)); }},
        {"a poster, then a title", [&](Cell& c) {
             poster(c);
             c.layoutIfNeeded();
             if (c.layoutEngine()->holdsPutBackFrames() != (&c == cell.get())) ADD_FAILURE() << "only the reused row holds put-back frames";
             c.titleLabel()->setText("Another Title");
         }},
        // In one pass with another change, the poster's is not let go alone.
        {"a poster and a title", [&](Cell& c) {
             poster(c);
             c.titleLabel()->setText("Another Title");
         }},
    };
    for (const auto& [shown, other] : {std::pair{marked, plain}, std::pair{plain, marked}})
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(change.what) + (shown.exclusive ? ", marked row" : ", plain row"));
            cell->setFrame(CGRectMake(0, 0, 320, 70));
            show(shown);
            show(other);
            show(shown);  // put back, with the other movie's constraints still in
            ASSERT_TRUE(cell->layoutEngine()->holdsPutBackFrames());
            change.change(*cell);
            cell->layoutIfNeeded();
            EXPECT_TRUE(cell->layoutEngine()->isUpToDate());

            auto fresh = configured(shown.make(), 4, 0x7C, {320, 70}, 2);
            fresh->setSeparatorLeftInset(15);
            fresh->updateLayout(true);
            fresh->layoutIfNeeded();
            change.change(*fresh);
            fresh->layoutIfNeeded();
            EXPECT_EQ(cell->contentView()->constraints().size(), fresh->contentView()->constraints().size());
            expectShownAlike({{"title", cell->titleLabel(), fresh->titleLabel()},
                              {"actors", cell->actorsLabel(), fresh->actorsLabel()},
                              {"genres", cell->genresLabel(), fresh->genresLabel()},
                              {"critics", cell->rottenTomatoes(), fresh->rottenTomatoes()},
                              {"store", cell->onBrivoLabel(), fresh->onBrivoLabel()},
                              {"exclusive", cell->exclusiveLabel(), fresh->exclusiveLabel()},
                              {"separator", cell->separator(), fresh->separator()}});
            fresh->removeFromSuperview();
        }
    EXPECT_TRUE(fixture_.window->brokenConstraints().empty());
}

TEST_F(MovieSummaryCell, ReusedRowFollowsTheLocaleAndTheBundle) {
    // Rows resolve their localized texts once and keep them: a new locale or a new main bundle
    // must still reach a reused row (and a row whose layout was kept with the other texts), and
    // the row must lay out as one made afresh under them.
    setScreen(UIUserInterfaceIdiomPhone, {320, 568});
    TemporaryDirectory folder;
    const auto table = [&](const std::string& bundle, const std::string& language, const std::string& text) {
        std::filesystem::create_directories(folder.pathFor(bundle + "/" + language + ".lproj"));
        std::ofstream(folder.pathFor(bundle + "/" + language + ".lproj/Localizable.strings")) << text;
    };
    table("one", "en", R"("ExclusiveLabelMovieSummary" = "Exclusive"; "OnBrivo" = "On Brivo";
        "MovieSummaryAppendRuntimeFormat" = " · %@"; "MovieSummaryOrdinalFormat" = "%ld";)");
    table("one", "de", R"("ExclusiveLabelMovieSummary" = "Exklusiv"; "OnBrivo" = "Bei Brivo";
        "MovieSummaryAppendRuntimeFormat" = " – %@"; "MovieSummaryOrdinalFormat" = "Nr. %ld";)");
    table("two", "en", R"("ExclusiveLabelMovieSummary" = "Only Here"; "OnBrivo" = "In The Store";
        "MovieSummaryAppendRuntimeFormat" = ", %@"; "MovieSummaryOrdinalFormat" = "#%ld";)");
    SummaryFixture f;
    f.exclusive = true;
    f.store = StoreAvailabilityBuy;
    f.runtime = "1 hr";
    const auto layouts = std::make_shared<MovieSummaryRowLayouts>();
    auto cell = std::make_shared<Cell>(CGRectMake(0, 0, 320, 70));
    fixture_.window->addSubview(cell);
    const struct {
        const char* what;
        const char* bundle;
        const char* locale;
        const char* exclusive, *store, *runtime, *rank;
    } cases[] = {
        {"English", "one", "en_US", "Exclusive", "On Brivo", " · 1 hr", "12"},
        {"German", "one", "de_DE", "Exklusiv", "Bei Brivo", " – 1 hr", "Nr. 12"},
        {"English again", "one", "en_US", "Exclusive", "On Brivo", " · 1 hr", "12"},
        {"another bundle", "two", "en_US", "Only Here", "In The Store", ", 1 hr", "#12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MainBundleAt bundle(folder.pathFor(c.bundle));
        NSLocale::setCurrentLocaleIdentifier(c.locale);
        cell->prepareForReuse();
        cell->setOrdinal(12);
        cell->setStyle(4);
        cell->setOptions(0x7C);
        cell->setTrailer(f.make());
        cell->setSeparatorLeftInset(50);
        cell->setRowLayouts(layouts);
        cell->updateLayout(true);
        cell->layoutIfNeeded();
        EXPECT_EQ(cell->exclusiveLabel()->text(), c.exclusive);
        EXPECT_EQ(cell->onBrivoLabel()->text(), c.store);
        EXPECT_EQ(cell->runtimeLabel()->text(), c.runtime);
        EXPECT_EQ(cell->ordinalLabel()->text(), c.rank);
        auto fresh = configured(f.make(), 4, 0x7C, {320, 70}, 12);
        expectShownAlike({{"exclusive", cell->exclusiveLabel(), fresh->exclusiveLabel()},
                          {"store", cell->onBrivoLabel(), fresh->onBrivoLabel()},
                          {"runtime", cell->runtimeLabel(), fresh->runtimeLabel()},
                          {"rank", cell->ordinalLabel(), fresh->ordinalLabel()},
                          {"genres", cell->genresLabel(), fresh->genresLabel()}});
        fresh->removeFromSuperview();
    }
    NSLocale::setCurrentLocaleIdentifier({});
}

TEST_F(MovieSummaryCell, ReusedRowShowsWhatAFreshRowShowsAfterOtherStyles) {
    // A row sets its title's, mark's and score's looks once and keeps them while it shows rows;
    // reused for a grid or a large row in between, it must take the row's looks again.
    setScreen(UIUserInterfaceIdiomPhone, {320, 568});
    SummaryFixture f;
    f.exclusive = true;
    f.criticsScore = 64;
    auto cell = configured(f.make(), 4, 0x74, {320, 70});
    const struct {
        const char* what;
        MovieSummaryCollectionViewStyle style;
        MovieSummaryCollectionViewOptions options;
        CGSize size;
    } uses[] = {{"a grid cell", 0, 0x1C, {104, 220}}, {"a row again", 4, 0x74, {320, 70}}, {"a large row", 5, 0x74, {320, 250}},
                {"a row once more", 4, 0x74, {320, 70}}, {"a row after a row", 4, 0x74, {320, 70}}};
    for (const auto& use : uses) {
        SCOPED_TRACE(use.what);
        cell->prepareForReuse();
        cell->setFrame(CGRectMake(0, 0, use.size.width, use.size.height));
        cell->setStyle(use.style);
        cell->setOptions(use.options);
        cell->setTrailer(f.make());
        cell->setSeparatorLeftInset(50);
        cell->updateLayout(true);
        cell->layoutIfNeeded();
        if (use.style != 4) continue;
        auto fresh = configured(f.make(), 4, 0x74, use.size);
        const auto sameLabel = [](const UILabel& a, const UILabel& b, const char* name) {
            SCOPED_TRACE(name);
            EXPECT_EQ(a.text(), b.text());
            EXPECT_EQ(a.font(), b.font());
            EXPECT_TRUE(a.textColor()->isEqual(Value(b.textColor())));
            EXPECT_EQ(a.backgroundColor() == nullptr, b.backgroundColor() == nullptr);
            EXPECT_EQ(a.textAlignment(), b.textAlignment());
            EXPECT_EQ(a.numberOfLines(), b.numberOfLines());
            EXPECT_EQ(a.frame(), b.frame());
        };
        sameLabel(*cell->titleLabel(), *fresh->titleLabel(), "title");
        sameLabel(*cell->exclusiveLabel(), *fresh->exclusiveLabel(), "exclusive");
        sameLabel(*cell->rottenTomatoes()->percentage(), *fresh->rottenTomatoes()->percentage(), "critics");
        EXPECT_EQ(cell->image()->frame(), fresh->image()->frame());
        EXPECT_EQ(cell->image()->image(), fresh->image()->image());
        fresh->removeFromSuperview();
    }
}

TEST_F(MovieSummaryCell, ReusedCellShowsThePlaceholderUntilItsNewPosterLoads) {
    // The list starts poster loads only once its scrolling slows: a cell reused meanwhile for a
    // movie with a poster shows the placeholder, whatever it showed before, and not an empty frame.
    // A movie with no poster at all leaves the grid's frame empty.
    setScreen(UIUserInterfaceIdiomPhone, {320, 568});
    SummaryFixture withPoster;
    withPoster.posterURL = "http://127.0.0.1:9/posters/m1.jpg";
    SummaryFixture other = withPoster;
    other.uid = "m2";
    other.posterURL = "http://127.0.0.1:9/posters/m2.jpg";
    SummaryFixture without;
    const struct {
        const char* what;
        SummaryFixture before;
        bool beforeLoaded;
        MovieSummaryCollectionViewStyle style;
        SummaryFixture after;
        bool placeholderShown;
    } cases[] = {
        {"a poster shown before", withPoster, true, 0, other, true},
        {"a poster still loading before", withPoster, false, 0, other, true},
        {"no poster before", without, false, 0, other, true},
        {"a strip cell", withPoster, true, 1, other, true},
        {"the same movie again", withPoster, true, 0, withPoster, true},
        {"a movie without a poster", withPoster, true, 0, without, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto cell = configured(c.before.make(), c.style, 0x1C, {104, 220});
        if (c.beforeLoaded) {
            cell->image()->setImage(UIImage::imageNamed("favorite_star"));
            cell->image()->setLoaded(true);
        }
        cell->prepareForReuse();
        cell->setStyle(c.style);
        cell->setOptions(0x1C);
        cell->setTrailer(c.after.make());
        cell->updateLayout(true);
        cell->layoutIfNeeded();
        EXPECT_FALSE(cell->image()->loaded());
        EXPECT_EQ(cell->image()->image(), c.placeholderShown ? Cell::placeholder() : nullptr);
        cell->removeFromSuperview();
    }
}

}  // namespace
