/*
 * Feeds damaged JSON to the builders that turn feeds into model objects and checks that they
 * survive it. A fixture is parsed, forEachVariant changes one position at a time, and each variant
 * goes to the whole list of builders, as text or as a value, whichever feed they were written for.
 * What they build is thrown away: getting to the end is the test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "CalendarThumbBuilder.h"
#include "FeaturedBuilder.h"
#include "Foundation/NSJSONSerialization.h"
#include "GalleryBuilder.h"
#include "ModelTestSupport.h"
#include "MovieBuilder.h"
#include "MovieBuilderServices.h"
#include "MovieSummaryBuilder.h"
#include "RottenTomatoBuilder.h"

namespace {

// Every builder, given each fixture with each one of its values replaced by a value of every other
// kind, answers without fault (the sanitizer builds check the memory side of it).
class OddFeedValues : public ModelTest {
protected:
    void TearDown() override {
        // The installed services hold references to locals of the test body, which are gone by
        // now, so they are dropped before the rest of the teardown runs.
        MovieBuilderServices::set({});
        ModelTest::TearDown();
    }
};

std::string oddFeedFixture(const std::string& name) {
    std::ifstream in(std::string(MB_TEST_DATA_DIR) + "/Feeds/" + name, std::ios::binary);
    // A file that cannot be opened raises no error here and gives an empty string.
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const Value kOddValues[] = {
    Value(),
    Value(0),
    Value(-1),
    Value(1e300),
    Value(true),
    Value(""),
    Value("/"),
    Value("&amp;&#x;&#99999999999;&"),
    Value("http://"),
    Value(Value::Array{}),
    Value::array({Value(), Value("x"), Value(Value::Array{})}),
    Value(Value::Dictionary{}),
};

// Calls visit with the document once for each value position replaced by each odd value.
void forEachVariant(const Value& document, const std::function<void(const Value&)>& visit) {
    // The node is a reference into one working copy, so emit sees the whole document with a single
    // change in it. For {"a":[1]} there are three positions, the root, the array and the 1, and
    // with 12 odd values that makes 36 visits.
    std::function<void(Value&, const std::function<void()>&)> walk = [&](Value& node, const std::function<void()>& emit) {
        const Value original = node;
        for (const Value& odd : kOddValues) {
            node = odd;
            emit();
        }
        // The original has to be back before the descent: the last odd value is an empty
        // dictionary, which has no children to walk. It also leaves the document whole for the
        // next position.
        node = original;
        if (node.isArray()) {
            for (size_t i = 0; i < node.count(); ++i) walk(node.mutableArray()[i], emit);
        } else if (node.isDictionary()) {
            // The keys are copied first so that no iterator into the dictionary is held while its
            // values are being replaced.
            std::vector<std::string> keys;
            for (const auto& [key, value] : *node.asDictionary()) keys.push_back(key);
            for (const std::string& key : keys) walk(node.mutableDictionary()[key], emit);
        }
    };
    Value copy = document;
    walk(copy, [&] { visit(copy); });
}

TEST_F(OddFeedValues, BuildersAnswerWhateverTheFeedHolds) {
    const std::string gallery = oddFeedFixture("gallery.json");
    const Value tomatoes = NSJSONSerialization::JSONObjectWithData_options_error(oddFeedFixture("tomatoes.json")).value();
    MovieBuilderServices services;
    // The lookups answer with intact data for whatever argument they get, so a variant differs
    // from its fixture only in the one replaced value.
    services.galleryText = [&gallery](const std::string&) { return std::optional<std::string>(gallery); };
    services.tomatoes = [&tomatoes](const std::string&) { return RottenTomatoBuilder::build(tomatoes); };
    MovieBuilderServices::set(services);

    const NSDate now = NSDate::date();
    size_t variants = 0;
    for (UIUserInterfaceIdiom idiom : {UIUserInterfaceIdiomPhone, UIUserInterfaceIdiomPad}) {
        setDevice(idiom, 2);
        for (const char* name : {"movie.json", "odd_entries.json", "genre_list.json", "most_pop.json", "gallery.json",
                                 "tomatoes.json", "featured_items.json"}) {
            const Value document = NSJSONSerialization::JSONObjectWithData_options_error(oddFeedFixture(name)).value();
            forEachVariant(document, [&](const Value& variant) {
                ++variants;
                // The root itself is replaced too, by a bare number or string for example, and
                // JSON writing accepts those only with fragments allowed. A variant that cannot be
                // written becomes empty text, which is one more odd input.
                const std::string text =
                    NSJSONSerialization::stringWithJSONObject_options_error(variant, NSJSONSerialization::NSJSONWritingFragmentsAllowed)
                        .value_or("");
                MovieBuilder::build(text);
                MovieSummaryBuilder::buildThumbnails(text);
                MovieSummaryBuilder::buildThumbnailsFromSearchResponse(text);
                MovieSummaryBuilder::buildMostPopular(text);
                MovieSummaryBuilder::buildThumbnails_forGenre(variant, "Drama");
                MovieSummaryBuilder::buildRelatedTrailers_forGenre_excludingMovies_forAmount(variant, "Drama", {}, 3);
                GalleryBuilder::build(variant["gallery"]);
                RottenTomatoBuilder::build(variant);
                FeaturedBuilder::buildFeatured(text);
                CalendarThumbBuilder::buildCalendar_withStartDate_withEndDate(text, now, now);
            });
        }
    }
    // Guards against a walk that quietly covers nothing: if only the roots were replaced, 12
    // values, 7 fixtures and 2 devices would give just 168 variants.
    EXPECT_GT(variants, 1000u);
}

}  // namespace
