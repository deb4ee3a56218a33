/*
 * Tests the list of towns directly, for its contents, searching and parsing, and then the geocoder
 * that answers with placemarks for them. Geocoding is asynchronous: a request is given a handler
 * that writes into an Answer, the test runs the main loop until the answer has arrived, and only
 * then looks at placemarks or error. A geocoder handles one request at a time, and a newer one
 * cancels the one still pending.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CoreLocation/CLGazetteer.h"
#include "CoreLocation/CLGeocoder.h"
#include "Support/RunLoopTestSupport.h"

namespace {

// What one geocoding answer delivered.
struct Answer {
    // Set for successes and failures alike, so tests wait on this and not on placemarks or error,
    // either of which may stay empty.
    bool arrived = false;
    std::vector<std::shared_ptr<CLPlacemark>> placemarks;
    std::optional<NSError> error;

    // The handler keeps a pointer to this Answer, so the Answer must stay alive and in place until
    // the request has been answered.
    CLGeocodeCompletionHandler handler() {
        return [this](const std::vector<std::shared_ptr<CLPlacemark>>& p, const std::optional<NSError>& e) {
            arrived = true;
            placemarks = p;
            error = e;
        };
    }
};

TEST(CLGazetteerTest, TheShippedListHoldsTheSampleTownsAndRealOnes) {
    const auto gazetteer = CLGazetteer::shared();
    // A lower bound, so towns can be added to the list without touching this test.
    ASSERT_GE(gazetteer->places().size(), 250u);
    const auto vantor = gazetteer->search("Vantor City");
    // A search by name gives one match for the town, not one for each of its four postal codes.
    ASSERT_EQ(vantor.size(), 1u);
    EXPECT_EQ(vantor[0].place->postalCodes.size(), 4u);
    EXPECT_EQ(gazetteer->search("95014").at(0).place->locality, "Cupertino");
    // Each postal code belongs to one town only.
    std::set<std::string> codes;
    // insert reports false for a code already seen, so this catches a code repeated within one
    // town as well as one shared by two.
    for (const auto& place : gazetteer->places())
        for (const auto& code : place.postalCodes) EXPECT_TRUE(codes.insert(code).second) << code;
}

TEST(CLGazetteerTest, SearchByNameStateAndPostalCode) {
    const auto gazetteer = CLGazetteer::shared();
    struct Case {
        const char* text;
        std::vector<std::string> expected;  // "locality ST postal code" of each match, in order
    };
    // Case, extra spaces and the comma do not matter, and a state after the name narrows the
    // result: the bare name finds three towns, with MO only one. Text made up only of separators
    // must find nothing, not the whole list.
    const Case cases[] = {
        {"Springfield", {"Springfield IL 62701", "Springfield MA 01103", "Springfield MO 65806"}},
        {"springfield, mo", {"Springfield MO 65806"}},
        {"  SPRINGFIELD  IL ", {"Springfield IL 62701"}},
        // Pasted with a line break or a no-break space at an end: trimmed as every search field trims.
        {"springfield, mo\n", {"Springfield MO 65806"}},
        {"\u00a0Springfield, MO\u00a0", {"Springfield MO 65806"}},
        {"95402\r\n", {"Vantor City CA 95402"}},
        {"\u00a095402\u2028", {"Vantor City CA 95402"}},
        {"st. louis", {"St. Louis MO 63101"}},
        {"coeur d'alene", {"Coeur d'Alene ID 83814"}},
        {"95402", {"Vantor City CA 95402"}},  // a town's second code
        {"san fr", {"San Francisco CA 94102"}},  // the start of a name
        {"00000", {}},
        {"Atlantis", {}},
        {"", {}},
        {",,,", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> found;
        for (const auto& m : gazetteer->search(c.text))
            found.push_back(m.place->locality + " " + m.place->administrativeArea + " " + m.postalCode);
        EXPECT_EQ(found, c.expected) << c.text;
    }
}

TEST(CLGazetteerTest, BrokenListsAreRejectedWithTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"# header\nA,B,CA,12345,1,2\nA,B,CA,12345,1\n", "line 3: expected 6 fields, found 5"},
        {"A,B,CA,1234,1,2", "line 1: bad postal code \"1234\""},
        {"A,B,CA,,1,2", "line 1: no postal code"},
        {"A,B,CA,12345,95,2", "line 1: bad coordinate"},
        {"A,B,CA,12345,x,2", "line 1: bad coordinate"},
        {",B,CA,12345,1,2", "line 1: no locality or state"},
    };
    for (const Case& c : cases) {
        std::string error;
        // One bad line rejects the whole list; the first case holds a valid entry too and still
        // gives null, never a partial list.
        EXPECT_EQ(CLGazetteer::parse(c.text, &error), nullptr) << c.text;
        EXPECT_EQ(error, c.error);
    }
    // Blank and comment lines are skipped, the error argument may be left out, and several postal
    // codes share one field, separated by spaces.
    const auto ok = CLGazetteer::parse("\n# only comments\nTown,County,ST,12345 12346,1.5,-2.5\n");
    ASSERT_NE(ok, nullptr);
    ASSERT_EQ(ok->places().size(), 1u);
    EXPECT_EQ(ok->places()[0].postalCodes, (std::vector<std::string>{"12345", "12346"}));
}

TEST(CLGeocoderTest, ReverseGeocodingNamesTheNearestTownAtTheGivenPosition) {
    auto geocoder = std::make_shared<CLGeocoder>();
    // A few miles from Cupertino's centre, nearer to it than to any other town of the list.
    const auto position = CLLocation::initWithLatitude_longitude(37.3100, -122.0450);
    Answer answer;
    geocoder->reverseGeocodeLocation_completionHandler(position, answer.handler());
    // The request counts as running as soon as the call returns, before the main loop has turned.
    EXPECT_TRUE(geocoder->isGeocoding());
    EXPECT_FALSE(answer.arrived) << "answers come through the main loop";
    ASSERT_TRUE(runMainLoopUntil([&] { return answer.arrived; }));
    EXPECT_FALSE(geocoder->isGeocoding());
    ASSERT_EQ(answer.placemarks.size(), 1u);
    const CLPlacemark& place = *answer.placemarks[0];
    // The names come from the nearest town in the list, while the location checked below is the
    // one asked about, not the town's centre.
    EXPECT_EQ(place.locality(), "Cupertino");
    EXPECT_EQ(place.subAdministrativeArea(), "Santa Clara County");
    EXPECT_EQ(place.administrativeArea(), "CA");
    EXPECT_EQ(place.postalCode(), "95014");
    EXPECT_EQ(place.ISOcountryCode(), "US");
    EXPECT_EQ(place.location(), position) << "distances from the placemark stay those of the position";
    EXPECT_FALSE(answer.error);
}

TEST(CLGeocoderTest, NothingNearbyIsANoResultError) {
    auto geocoder = std::make_shared<CLGeocoder>();
    Answer answer;
    // A point far out in the Pacific: the nearest town is too distant to be an answer, so the
    // request fails instead of naming it.
    geocoder->reverseGeocodeLocation_completionHandler(CLLocation::initWithLatitude_longitude(30.0, -140.0),
                                                       answer.handler());
    ASSERT_TRUE(runMainLoopUntil([&] { return answer.arrived; }));
    EXPECT_TRUE(answer.placemarks.empty());
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->domain, kCLErrorDomain);
    EXPECT_EQ(answer.error->code, kCLErrorGeocodeFoundNoResult);
}

TEST(CLGeocoderTest, ANewRequestOrCancelTellsThePendingOneItWasCancelled) {
    auto geocoder = std::make_shared<CLGeocoder>();
    Answer first, second, third;
    geocoder->reverseGeocodeLocation_completionHandler(CLLocation::initWithLatitude_longitude(40.71, -74.0),
                                                       first.handler());
    // Asked while the first request is still pending, which replaces it. The first handler is
    // still called, with the cancelled error, so no caller is left waiting.
    geocoder->geocodeAddressString_completionHandler("60601", second.handler());
    // Waits for both answers, so the test does not depend on which handler is called first.
    ASSERT_TRUE(runMainLoopUntil([&] { return first.arrived && second.arrived; }));
    ASSERT_TRUE(first.error);
    EXPECT_EQ(first.error->code, kCLErrorGeocodeCanceled);
    ASSERT_EQ(second.placemarks.size(), 1u);
    // For a postal code the placemark's name is the code, and the town is found in its locality.
    EXPECT_EQ(second.placemarks[0]->name(), "60601");
    EXPECT_EQ(second.placemarks[0]->locality(), "Chicago");

    // The same geocoder takes a new request after an earlier one was cancelled and another
    // answered.
    geocoder->geocodeAddressString_completionHandler("Boston", third.handler());
    geocoder->cancelGeocode();
    // Cancelling ends the running state at once; the handler's error is still collected through
    // the main loop.
    EXPECT_FALSE(geocoder->isGeocoding());
    ASSERT_TRUE(runMainLoopUntil([&] { return third.arrived; }));
    ASSERT_TRUE(third.error);
    EXPECT_EQ(third.error->code, kCLErrorGeocodeCanceled);
    EXPECT_TRUE(third.placemarks.empty());
}

}  // namespace
