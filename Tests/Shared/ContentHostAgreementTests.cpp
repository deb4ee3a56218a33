/*
 * Feeds the output of the content host's writers straight into the model builders and compares the
 * resulting models with the catalogue entries they came from. The fixture generates a catalogue,
 * picks a serve day and joins both in a context, in that order, since the context is made from the
 * other two. One test builds every movie page and answers the gallery and review lookups from
 * memory; the other builds the lists, a genre's selection and the popularity chart.
 */
#include <gtest/gtest.h>

#include <map>

#include "ContentHost/CatalogueGenerator.h"
#include "ContentHost/ContentHostOptions.h"
#include "ContentHost/ListFeedWriter.h"
#include "ContentHost/MovieFeedWriter.h"
#include "AppSettings.h"
#include "ModelTestSupport.h"
#include "MovieBuilder.h"
#include "MovieBuilderServices.h"
#include "MovieSummaryBuilder.h"
#include "RottenTomatoBuilder.h"

namespace {

// Builds every movie page and list of a small sample catalogue from the documents the sample
// content host serves (written in-process, without HTTP), to show that the two agree.
class ContentHostAgreement : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        std::string error;
        auto source = CatalogueSource::load(ContentHostOptions::defaultRoot() + "/data", &error);
        // A fatal failure in SetUp keeps the test body from running, so the tests can dereference
        // catalogue_ and context_ without checking them.
        ASSERT_TRUE(source) << error;
        catalogue_.emplace(CatalogueGenerator(*source).generate(40, 6));
        // The context is for the current date, so expectations are derived from the catalogue
        // entry instead of being written as constants.
        day_ = ServeDay::forDate(NSDate::date());
        context_.emplace(FeedContext{*catalogue_, *day_, AppSettings::contentHostRoot()});
    }
    void TearDown() override {
        // The page test installs lookups that capture its local variables by reference. They are
        // replaced here because those variables are gone once the test body returns.
        MovieBuilderServices::set({});
        ModelTest::TearDown();
    }

    // Filled in SetUp, once the source has loaded. Members are destroyed in reverse order, so the
    // context goes before the catalogue and the day it was made from.
    std::optional<Catalogue> catalogue_;
    std::shared_ptr<const ServeDay> day_;
    std::optional<FeedContext> context_;
};

TEST_F(ContentHostAgreement, EveryMoviePageBuilds) {
    const FeedContext& context = *context_;
    std::map<std::string, std::string> galleries;  // URL -> feed text
    std::map<std::string, const CatalogueMovie*> byUid;
    for (const CatalogueMovie& m : catalogue_->movies()) {
        // The key has to match the URL the builder asks for character by character. On a mismatch
        // the lookup below finds nothing and the gallery count check fails.
        galleries[context.url(catalogue_->pagePath(m)) + "gallery/data.json"] =
            FeedJSON(MovieFeedWriter::gallery(context, m));
        byUid[m.uid] = &m;
    }
    int reviewRequests = 0;
    MovieBuilderServices services;
    services.galleryText = [&](const std::string& url) -> std::optional<std::string> {
        auto found = galleries.find(url);
        if (found == galleries.end()) return std::nullopt;
        return found->second;
    };
    // A movie without reviews gives null, whereas a uid outside the catalogue makes at() throw, so
    // the two cases are not confused.
    services.tomatoes = [&](const std::string& uid) -> std::shared_ptr<RottenTomatoes> {
        ++reviewRequests;
        auto reviews = MovieFeedWriter::reviews(context, *byUid.at(uid));
        return reviews ? RottenTomatoBuilder::build(*reviews) : nullptr;
    };
    MovieBuilderServices::set(services);

    size_t withGallery = 0, withReviews = 0;
    for (const CatalogueMovie& m : catalogue_->movies()) {
        SCOPED_TRACE(m.uid);
        auto movie = MovieBuilder::build(FeedJSON(MovieFeedWriter::moviePage(context, m)));
        ASSERT_TRUE(movie);
        EXPECT_EQ(movie->uid(), m.uid);
        EXPECT_EQ(movie->title(), m.title);
        EXPECT_EQ(movie->trailers().size(), m.trailers.size());
        // A movie without flavors still comes out with one: 0 in the catalogue gives 1, 3 gives 3.
        EXPECT_EQ(movie->flavors().size(), std::max<size_t>(1, m.flavors.size()));
        EXPECT_EQ(movie->relatedContent().size(), m.storeItems.size());
        EXPECT_EQ(movie->galleryImages().size(), static_cast<size_t>(m.galleryCount));
        // Both sides are yes/no answers, so this fails when an NR movie gets a rating and also
        // when a rated one reads as unrated.
        EXPECT_EQ(movie->details()->rating() == MovieRatingNotYetRated, m.rating == "NR");
        EXPECT_EQ(movie->details()->isComingSoon(), !m.releaseDay.has_value());
        EXPECT_EQ(movie->isInTheaters(), m.inTheatersOn(0));
        EXPECT_TRUE(movie->shareLink());
        EXPECT_TRUE(movie->splashPage());
        EXPECT_FALSE(movie->details()->synopsis().empty());
        for (const auto& trailer : movie->trailers()) EXPECT_TRUE(trailer->videos()->videoURLForConnection(true));
        if (m.hasReviews) {
            ASSERT_TRUE(movie->tomatoes());
            EXPECT_EQ(movie->rottenTomatoesRating(), m.tomatometer);
            EXPECT_EQ(movie->tomatoes()->reviews().size(), m.reviews.size());
        }
        withGallery += movie->hasGallery() ? 1 : 0;
        withReviews += movie->tomatoes() ? 1 : 0;
    }
    // Without these three checks the loop could pass on a catalogue with no galleries or reviews,
    // merely comparing zero with zero.
    EXPECT_GT(withGallery, 0u);
    EXPECT_GT(withReviews, 0u);
    EXPECT_GT(reviewRequests, 0);
}

TEST_F(ContentHostAgreement, EveryListBuilds) {
    const FeedContext& context = *context_;
    // The search answer wraps its list in "results"; the other five are passed on as the writer
    // returns them.
    const Value lists[] = {ListFeedWriter::justAdded(context), ListFeedWriter::exclusive(context),
                           ListFeedWriter::genres(context), ListFeedWriter::calendar(context),
                           ListFeedWriter::justHD(context), ListFeedWriter::search(context, "the")["results"]};
    for (const Value& list : lists) {
        const auto summaries = MovieSummaryBuilder::buildThumbnails(FeedJSON(list));
        // The builder stops at 100 entries: a list of 140 gives 100 summaries, one of 40 gives 40.
        // It is an ASSERT because the loop below pairs summaries and entries by index.
        ASSERT_EQ(summaries.size(), std::min<size_t>(list.count(), 100));
        for (size_t i = 0; i < summaries.size(); ++i) {
            EXPECT_EQ(summaries[i]->uid(), *list.at(i)["id"].asString());
            EXPECT_TRUE(summaries[i]->posters()->getPosterForSize(PosterSizeLarge));
            EXPECT_GT(summaries[i]->details()->runtimeMinutes(), 0);
        }
    }
    // Exclusive entries read as exclusive.
    for (const auto& s : MovieSummaryBuilder::buildThumbnails(FeedJSON(ListFeedWriter::exclusive(context)))) {
        EXPECT_TRUE(s->isExclusive()) << *s->uid();
    }
    // Every genre's list holds only its own movies.
    const Value genres = ListFeedWriter::genres(context);
    const std::string genre = catalogue_->movies().front().genres.front();
    for (const auto& s : MovieSummaryBuilder::buildThumbnails_forGenre(genres, genre)) {
        const auto& names = *s->details()->genres();
        EXPECT_NE(std::find(names.begin(), names.end(), genre), names.end());
    }
    const Value chart = MovieSummaryBuilder::buildMostPopular(FeedJSON(ListFeedWriter::mostPopular(context)));
    ASSERT_EQ(chart.count(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_GT(chart.at(i)["content"].count(), 0u);
}

}  // namespace
