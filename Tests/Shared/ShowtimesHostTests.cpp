#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "AppSettings.h"
#include "ContentHost/MovieFeedWriter.h"
#include "Foundation/NSDateFormatter.h"
#include "MovieShowingBuilder.h"
#include "Support/ContentHostFixture.h"
#include "TheaterBuilder.h"
#include "TheaterShowingsCommand.h"
#include "WebServicesAdaptor.h"
#include "Utilities/NSString+HTMLEscaping.h"

using NSString_HTMLEscaping::stringByEscapingHTML;

namespace {

// The showtimes builders against the theaters documents the sample content host serves: every
// theater, showing and showtime of its catalogue comes through.
class ShowtimesFromHost : public ContentHostTest {
protected:
    void SetUp() override {
        ContentHostTest::SetUp();
        if (HasFatalFailure()) return;  // no host to point at
        AppSettings::reloadFromEnvironment();
        adaptor_ = std::make_shared<WebServicesAdaptor>();
        adaptor_->setRootUrl(host().baseURL());
    }
    void TearDown() override {
        adaptor_.reset();
        ContentHostTest::TearDown();
    }

    static std::string text(const WebServicesResponse& response) {
        EXPECT_EQ(response.statusCode, 200);
        return response.text.value_or("");
    }

    // The postal code of the first theater, which has at least that theater within 30 miles.
    std::string busiestPostalCode() { return host().catalogue().theaters().front().postalCode; }

    // Checks a built theater against the catalogue's theater and programme of today.
    void expectTheater(const Theater& theater) {
        const CatalogueTheater* t = host().catalogue().theaterWithId(theater.uid());
        ASSERT_NE(t, nullptr) << theater.uid();
        SCOPED_TRACE(t->id);
        EXPECT_EQ(theater.name(), t->name);
        EXPECT_EQ(theater.screensTotal(), t->screens);
        EXPECT_EQ(theater.telephoneNumber(), t->telephone);
        EXPECT_EQ(theater.ticketType() == "FAN", t->partnerTickets);
        EXPECT_TRUE(theater.url());
        EXPECT_TRUE(theater.ticketURL());
        EXPECT_TRUE(theater.telephoneAsUrl());
        EXPECT_EQ(theater.address()->streetAddress(), t->street + (t->streetExt.empty() ? "" : " " + t->streetExt));
        EXPECT_EQ(theater.zipcode(), t->postalCode);
        EXPECT_NEAR(theater.latitude(), t->latitude, 1e-6);
        EXPECT_NEAR(theater.longitude(), t->longitude, 1e-6);
        EXPECT_FALSE(theater.formattedAddress().empty());

        const auto programme = host().catalogue().programme(*t, 0);
        // One film shown with the same times in two formats counts once.
        std::set<std::pair<std::string, std::vector<int>>> distinct;
        for (const CatalogueShowing& s : programme) {
            std::vector<int> minutes;
            for (int m : s.minutes) {
                if (m < 25 * 60) minutes.push_back(m);
            }
            distinct.emplace(s.movie->uid, minutes);
        }
        ASSERT_TRUE(theater.nowShowing());
        EXPECT_EQ(theater.nowShowing()->count(), distinct.size());

        NSDateFormatter formatter;
        formatter.setDateFormat("yyyy-MM-dd HH:mm");
        for (const auto& showing : theater.nowShowing()->showings()) {
            SCOPED_TRACE(showing->description());
            EXPECT_EQ(showing->theater().get(), &theater);
            EXPECT_EQ(showing->hasFandagoUrl(), t->aaCode != "0");
            EXPECT_EQ(showing->aa_code(), t->aaCode);
            const CatalogueShowing* source = nullptr;
            for (const CatalogueShowing& s : programme) {
                if (s.movie->uid == showing->uid() && s.flavor->tmsId == showing->tms_id().front()) source = &s;
            }
            ASSERT_NE(source, nullptr);
            EXPECT_EQ(showing->specialNotes(),
                      MovieShowingBuilder::formatLabel(source->flavor->quals, source->movie->title));
            EXPECT_EQ(showing->fandango_id(), source->movie->fandangoId);
            EXPECT_EQ(showing->dates().size(), source->days.size());
            // Every time reads, on today's date, late shows (written "12:xx AM") after midnight.
            std::vector<std::string> expected, built;
            for (int m : source->minutes) {
                if (m >= 25 * 60) continue;
                const int day = 15 + m / (24 * 60);
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, "2026-06-%02d %02d:%02d", day, (m / 60) % 24, m % 60);
                expected.push_back(buffer);
            }
            for (const auto& s : showing->times()) {
                ASSERT_TRUE(s->time());
                built.push_back(formatter.stringFromDate(*s->time()));
            }
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(built, expected);
        }
    }

    std::shared_ptr<WebServicesAdaptor> adaptor_;
};

TEST_F(ShowtimesFromHost, TheatersNearAPlace) {
    const std::string where = WebServicesAdaptor::getLocationStringForZipcode(busiestPostalCode());
    const auto theaters =
        TheaterBuilder::buildTheaters_limit_sort(text(adaptor_->getTheatersWithLocation_forDate_limit(where, NSDate::date(), 0)), 0, true);
    ASSERT_FALSE(theaters.empty());
    for (const auto& theater : theaters) expectTheater(*theater);

    const auto two = TheaterBuilder::buildTheaters_limit_sort(
        text(adaptor_->getTheatersWithLocation_forDate_limit(where, NSDate::date(), 2)), 2, false);
    EXPECT_EQ(two.size(), std::min<size_t>(2, theaters.size()));
}

TEST_F(ShowtimesFromHost, OneTheaterById) {
    const CatalogueTheater& wanted = host().catalogue().theaters().back();
    const auto found =
        TheaterBuilder::buildTheater_withId(text(adaptor_->getTheater_forDate(wanted.id, NSDate::date())), wanted.id);
    ASSERT_EQ(found.size(), 1u);
    expectTheater(*found[0]);
}

TEST_F(ShowtimesFromHost, TheatersShowingAMovie) {
    // A movie some theater near the busiest place shows today.
    const std::string where = WebServicesAdaptor::getLocationStringForZipcode(busiestPostalCode());
    const auto near =
        TheaterBuilder::buildTheaters_limit_sort(text(adaptor_->getTheatersWithLocation_forDate_limit(where, NSDate::date(), 0)), 0, false);
    ASSERT_FALSE(near.empty());
    ASSERT_GT(near[0]->nowShowing()->count(), 0u);
    const std::string uid = *near[0]->nowShowing()->showings()[0]->uid();

    const auto theaters = TheaterBuilder::buildTheaters_forMovie(
        text(adaptor_->getTheatersForMovie_withIDType_withLocation_forDate(uid, "movie_id", where, NSDate::date())), uid);
    ASSERT_FALSE(theaters.empty());
    EXPECT_LE(theaters.size(), 15u);
    for (const auto& theater : theaters) {
        for (const auto& showing : theater->nowShowing()->showings()) EXPECT_EQ(showing->uid(), uid);
    }
}

// The theater of that id in a parsed theaters document ([{"pages": [[theater, ...], ...]}]).
const Value* findTheaterObject(const Value& document, const std::string& theaterId) {
    const auto* top = document.asArray();
    const auto* pages = top && !top->empty() ? top->front()["pages"].asArray() : nullptr;
    if (!pages) return nullptr;
    for (const Value& page : *pages) {
        const auto* theaters = page.asArray();
        if (!theaters) continue;
        for (const Value& candidate : *theaters) {
            if (const auto id = Builder::textFor(candidate, "id"); id && *id == theaterId) return &candidate;
        }
    }
    return nullptr;
}

// Records what a showings command hands over, and on which thread.
class RecordingShowingsDelegate : public TheaterShowingsCommandDelegate {
public:
    void receiveMovieShowings(std::shared_ptr<MovieShowings> showings) override {
        received.push_back(std::move(showings));
        thread = std::this_thread::get_id();
    }
    std::vector<std::shared_ptr<MovieShowings>> received;
    std::thread::id thread;
};

// A theater's showings built by the command from the host's own document are those the theater
// builder makes from it: every showing of the catalogue's programme, with its times and codes.
TEST_F(ShowtimesFromHost, ShowingsCommandBuildsATheatersProgrammeFromTheHostsDocument) {
    const CatalogueTheater& wanted = host().catalogue().theaters().front();
    const std::string body = text(adaptor_->getTheater_forDate(wanted.id, NSDate::date()));
    const auto document = Builder::parse(body);
    ASSERT_TRUE(document);
    const Value* object = findTheaterObject(*document, wanted.id);
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE((*object)["show_date"].isString());

    auto command = std::make_shared<TheaterShowingsCommand>();
    command->setData((*object)["now_showing"]);
    command->setDate(std::string(*(*object)["show_date"].asString()));
    // No delegate: nothing is built or handed over.
    EXPECT_TRUE(command->runCommandAndReturnContent().isNull());

    auto delegate = std::make_shared<RecordingShowingsDelegate>();
    command->setDelegate(delegate);
    std::thread worker([&] { EXPECT_TRUE(command->runCommandAndReturnContent().isNull()); });
    const auto workerId = worker.get_id();
    worker.join();
    ASSERT_EQ(delegate->received.size(), 1u);
    EXPECT_EQ(delegate->thread, workerId);  // handed over on the thread that ran it
    const auto& built = delegate->received.front();
    ASSERT_TRUE(built);

    // The same programme, checked against the catalogue, once the showings belong to a theater.
    const auto reference = TheaterBuilder::buildTheater_withId(body, wanted.id);
    ASSERT_EQ(reference.size(), 1u);
    EXPECT_EQ(built->count(), reference[0]->nowShowing()->count());
    for (const auto& showing : built->showings()) {
        EXPECT_TRUE(std::any_of(reference[0]->nowShowing()->showings().begin(),
                                reference[0]->nowShowing()->showings().end(),
                                [&](const auto& r) { return r->isEqual(Value(showing)); }))
            << showing->description();
    }
    reference[0]->setNowShowing(built);
    expectTheater(*reference[0]);

    // A delegate that went away is not called, and nothing keeps it alive.
    std::weak_ptr<RecordingShowingsDelegate> gone = delegate;
    delegate.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_TRUE(command->runCommandAndReturnContent().isNull());
}

// A theater of the host's document without its showings gets them from its command, on demand.
TEST_F(ShowtimesFromHost, TheaterSetsUpItsShowingsThroughItsCommand) {
    const CatalogueTheater& wanted = host().catalogue().theaters().back();
    const std::string body = text(adaptor_->getTheater_forDate(wanted.id, NSDate::date()));
    auto built = TheaterBuilder::buildTheater_withId(body, wanted.id);
    ASSERT_EQ(built.size(), 1u);
    auto theater = std::move(built[0]);
    built.clear();
    const size_t expected = theater->nowShowing()->count();
    ASSERT_GT(expected, 0u);

    const auto document = Builder::parse(body);
    ASSERT_TRUE(document);
    const Value* object = findTheaterObject(*document, wanted.id);
    ASSERT_NE(object, nullptr);
    auto command = std::make_shared<TheaterShowingsCommand>();
    command->setData((*object)["now_showing"]);
    command->setDate((*object)["show_date"].stringValue());
    theater->setNowShowing(nullptr);
    theater->setCommand(command);
    theater->setupMovieShowingsSynchronously();
    EXPECT_FALSE(theater->command());  // done with once the showings came
    ASSERT_TRUE(theater->nowShowing());
    EXPECT_EQ(theater->nowShowing()->count(), expected);
    expectTheater(*theater);
    EXPECT_EQ(command->delegate(), theater);

    std::weak_ptr<Theater> weak = theater;
    const auto showing = theater->nowShowing()->showings().front();
    theater.reset();
    EXPECT_TRUE(weak.expired());  // the command only knows the theater weakly
    EXPECT_FALSE(command->delegate());
    EXPECT_FALSE(showing->theater());
}

// Get Tickets without the partner's application opens the partner's redirect page, and the host is
// the partner's web host by default: the link the application builds for a showing of a partner
// theater opens a page of the host naming that showing.
TEST_F(ShowtimesFromHost, GetTicketsOpensAPageTheHostAnswers) {
    ASSERT_TRUE(AppSettings::setTicketingHost(host().baseURL()));
    const CatalogueTheater* partner = nullptr;
    for (const CatalogueTheater& t : host().catalogue().theaters()) {
        if (t.partnerTickets && !partner) partner = &t;
    }
    ASSERT_NE(partner, nullptr);
    const auto found =
        TheaterBuilder::buildTheater_withId(text(adaptor_->getTheater_forDate(partner->id, NSDate::date())), partner->id);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_TRUE(found[0]->nowShowing());
    const auto& showings = found[0]->nowShowing()->showings();
    ASSERT_FALSE(showings.empty());
    const auto& showing = showings.front();
    const auto times = showing->showtimes();
    ASSERT_FALSE(times.empty());

    const auto link = found[0]->ticketURLForShowing_forDate(*showing, times.front());
    ASSERT_TRUE(link);
    const std::string url = link->absoluteString();
    const std::string page = host().baseURL() + "/redirect.aspx?";
    ASSERT_EQ(url.substr(0, page.size()), page) << url;
    const Fetched answer = fetch(url.substr(host().baseURL().size()));
    EXPECT_EQ(answer.status, 200) << url << "\n" << answer.body;
    ASSERT_TRUE(showing->uid());
    const CatalogueMovie* movie = host().catalogue().movieWithUid(*showing->uid());
    ASSERT_NE(movie, nullptr);
    EXPECT_NE(answer.body.find(stringByEscapingHTML(movie->title)), std::string::npos) << answer.body;
    EXPECT_NE(answer.body.find(stringByEscapingHTML(partner->name)), std::string::npos) << answer.body;
    EXPECT_NE(answer.body.find("sells no tickets"), std::string::npos) << answer.body;
}

}  // namespace
