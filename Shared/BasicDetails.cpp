#include "BasicDetails.h"

#include <map>
#include <unordered_map>

#include "BuilderSettings.h"
#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSTimeZone.h"
#include "ObjC/ObjCClass.h"
#include "System/PerThread.h"

OBJC_REGISTER_CLASS(BasicDetails, NSObject);
OBJC_REGISTER_CLASS(FullDetails, BasicDetails);

namespace {

// What a movie without run-time texts answers; never destroyed, as threads outliving main read it.
const std::optional<std::string>& noRuntimeText() {
    static const auto& none = *new std::optional<std::string>();
    return none;
}

// What a movie without genres answers; never destroyed, for the same reason.
const BasicDetails::Genres& noGenres() {
    static const auto& none = *new BasicDetails::Genres();
    return none;
}

}  // namespace

const BasicDetails::Genres& BasicDetails::genres() const { return genres_ ? *genres_ : noGenres(); }

void BasicDetails::setGenres(Genres v) { genres_ = v ? std::make_shared<const Genres>(std::move(v)) : nullptr; }

const std::optional<std::string>& BasicDetails::runtimeString() const {
    return runtimeTexts_ ? runtimeTexts_->text : noRuntimeText();
}

const std::optional<std::string>& BasicDetails::runtimeAccessibilityLabel() const {
    return runtimeTexts_ ? runtimeTexts_->spoken : noRuntimeText();
}

// Setting one text alone makes the pair the movie's own: the shared one is never written.
void BasicDetails::setRuntimeString(std::optional<std::string> v) {
    auto texts = std::make_shared<RuntimeTexts>(runtimeTexts_ ? *runtimeTexts_ : RuntimeTexts{});
    texts->text = std::move(v);
    runtimeTexts_ = std::move(texts);
}

void BasicDetails::setRuntimeAccessibilityLabel(std::optional<std::string> v) {
    auto texts = std::make_shared<RuntimeTexts>(runtimeTexts_ ? *runtimeTexts_ : RuntimeTexts{});
    texts->spoken = std::move(v);
    runtimeTexts_ = std::move(texts);
}

const std::shared_ptr<NSURL>& BasicDetails::RodudIrl() const {
    if (rodudMade_.load(std::memory_order_acquire)) return rodudIrl_;
    std::lock_guard lock(rodudMutex_);
    if (!rodudMade_.load(std::memory_order_relaxed)) {
        rodudIrl_ = NSURL::URLWithString(rodudLink_);
        rodudMade_.store(true, std::memory_order_release);
    }
    return rodudIrl_;
}

void BasicDetails::setRodudIrl(std::shared_ptr<NSURL> v) {
    std::lock_guard lock(rodudMutex_);
    rodudLink_.clear();
    rodudIrl_ = std::move(v);
    rodudMade_.store(true, std::memory_order_release);
}

void BasicDetails::setRodudLink(std::string_view link) {
    std::lock_guard lock(rodudMutex_);
    rodudLink_.assign(link);
    rodudIrl_ = nullptr;
    rodudMade_.store(link.empty(), std::memory_order_release);
}

namespace {

// The texts are written by this thread's formatter for the pattern, kept in step with the device's
// locale and time zone: the same text a new formatter would write, without building one per movie.
// Each text is also kept for its date until the locale or time zone changes, since the movies of a
// list share few release days.
struct DateWriter {
    static constexpr size_t kLimit = 4096;
    std::shared_ptr<NSDateFormatter> formatter;
    std::string localeIdentifier;  // the formatter's
    std::unordered_map<double, std::string> texts;
};

std::optional<std::string> formatted(const std::optional<NSDate>& date, const char* pattern) {
    if (!date) return std::nullopt;
    MB_PER_THREAD(thread_local std::map<std::string, DateWriter, std::less<>> writers;)
    auto found = writers.find(std::string_view(pattern));
    if (found == writers.end()) found = writers.emplace(pattern, DateWriter()).first;
    DateWriter& writer = found->second;
    auto& formatter = writer.formatter;
    if (!formatter) {
        formatter = std::make_shared<NSDateFormatter>();
        formatter->setTimeStyle(NSDateFormatterNoStyle);
        formatter->setDateFormat(pattern);
    }
    const BuilderSettings::Values& settings = BuilderSettings::current();
    if (!formatter->locale() || writer.localeIdentifier != settings.localeIdentifier) {
        formatter->setLocale(NSLocale::localeWithLocaleIdentifier(settings.localeIdentifier));
        writer.localeIdentifier = settings.localeIdentifier;
        writer.texts.clear();
    }
    if (formatter->timeZone() != settings.timeZone) {
        formatter->setTimeZone(settings.timeZone);
        writer.texts.clear();
    }
    const double seconds = date->timeIntervalSince1970();
    if (auto text = writer.texts.find(seconds); text != writer.texts.end()) return text->second;
    if (writer.texts.size() >= DateWriter::kLimit) writer.texts.clear();
    return writer.texts.emplace(seconds, formatter->stringFromDate(*date)).first->second;
}

}  // namespace

void BasicDetails::setReleaseDate(std::optional<NSDate> date) {
    releaseDate_ = date;
    releaseDateStringShort_ = formatted(date, "MMM dd, yyyy");
}

bool BasicDetails::isComingSoon() const { return !releaseDate_ || releaseDate_->timeIntervalSince1970() == 0; }

std::optional<std::string> BasicDetails::genreString() const {
    const Genres& names = genres();
    if (!names || names->empty()) return std::nullopt;
    return names->front();
}

std::string BasicDetails::releaseDateString() const {
    if (isComingSoon()) return "Coming Soon";
    return formatted(releaseDate_, "MMM dd, yyyy").value_or("");
}

std::optional<std::string> BasicDetails::releaseDateYear() const { return formatted(releaseDate_, "yyyy"); }
