#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DataObject.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSURL.h"
#include "MovieSummary.h"
#include "Showtime.h"

class Theater;

// One movie at one theater on the requested day: its ticketing identifiers, its format label and its
// showtimes. The uid is the feed's film id.
class MovieShowing : public DataObject {
public:
    // The ticketing partner's affiliate code, sent with every ticket link.
    static constexpr char kTicketingAffiliateCode[] = "09174";
    // The partner application's link scheme.
    static constexpr char kTicketingAppScheme[] = "fandangobuyshowtimev1";

    bool closedCaptioning() const { return closedCaptioning_; }
    void setClosedCaptioning(bool v) { closedCaptioning_ = v; }
    const std::vector<std::string>& tms_id() const { return tmsId_; }
    void setTms_id(std::vector<std::string> v) { tmsId_ = std::move(v); }
    // The partner's movie id; none for a copy.
    const std::optional<std::string>& fandango_id() const { return fandangoId_; }
    void setFandango_id(std::optional<std::string> v) { fandangoId_ = std::move(v); }
    // The partner's theater code.
    const std::string& aa_code() const { return aaCode_; }
    void setAa_code(std::string v) { aaCode_ = std::move(v); }
    const std::string& mtickets_id() const { return mticketsId_; }
    void setMtickets_id(std::string v) { mticketsId_ = std::move(v); }
    const std::optional<std::string>& flavor() const { return flavor_; }
    void setFlavor(std::optional<std::string> v) { flavor_ = std::move(v); }
    // "IMAX 3D", "IMAX", "XD 3D", "XD", "3D", "Digital" or "Standard".
    const std::string& specialNotes() const { return specialNotes_; }
    void setSpecialNotes(std::string v) { specialNotes_ = std::move(v); }
    // Earliest first; showtimes without a start last.
    const std::vector<std::shared_ptr<Showtime>>& times() const { return times_; }
    void setTimes(std::vector<std::shared_ptr<Showtime>> v) { times_ = std::move(v); }
    // The days on which the theater shows the movie.
    const std::vector<NSDate>& dates() const { return dates_; }
    void setDates(std::vector<NSDate> v) { dates_ = std::move(v); }
    const std::shared_ptr<MovieSummary>& summary() const { return summary_; }
    void setSummary(std::shared_ptr<MovieSummary> v) { summary_ = std::move(v); }
    std::shared_ptr<Theater> theater() const { return theater_.lock(); }
    void setTheater(const std::shared_ptr<Theater>& v) { theater_ = v; }

    // The movie's title; empty without a summary.
    std::string title() const;
    // Tickets can be bought through the partner: a partner theater code other than "" and "0".
    bool hasFandagoUrl() const;
    // The ticket link for a show starting at showTime: the partner application's link when the
    // application can open it, else the partner's web redirect page; nullptr without hasFandagoUrl.
    std::shared_ptr<NSURL> fandangoUrlForDate(NSDate showTime) const;
    // The two candidate links of fandangoUrlForDate.
    std::string fandangoAppLinkForDate(NSDate showTime) const;
    std::string fandangoWebLinkForDate(NSDate showTime) const;

    // The starts of the showtimes that have one, in order.
    std::vector<NSDate> showtimes() const;
    // The showtimes without repeats (equal starts), first occurrence kept, in order.
    std::vector<std::shared_ptr<Showtime>> uniqueTimes() const;

    // A new showing with the same uid, summary, times, partner theater code, mtickets id, flavor and
    // format label (not the TMS id, partner movie id, dates, closed captions or theater).
    std::shared_ptr<MovieShowing> copy() const;

    // Against a showing: equal uids and equal showtimes. Against a string: the uid. Otherwise false.
    bool isEqual(const Value& other) const override;
    // The hash of the showtimes, so that equal showings hash alike.
    size_t hash() const override;
    // "Movie Showing. UID <uid>. Flavor <last TMS id>."
    std::string description() const override;

private:
    bool closedCaptioning_ = false;
    std::vector<std::string> tmsId_;
    std::optional<std::string> fandangoId_;
    std::string aaCode_;
    std::string mticketsId_;
    std::optional<std::string> flavor_;
    std::string specialNotes_;
    std::vector<std::shared_ptr<Showtime>> times_;
    std::vector<NSDate> dates_;
    std::shared_ptr<MovieSummary> summary_;
    std::weak_ptr<Theater> theater_;
};
