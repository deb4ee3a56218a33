#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

inline constexpr char NSUserActivityContentUserActionPlay[] = "play";
// Option of the initializer with options: YES lets the activity be continued while the application
// is in the background.
inline constexpr char UserActivityBackgroundEligibleKey[] = "UserActivityBackgroundEligible";

// What the user is doing, advertised so that it can be continued later or elsewhere: a type, a
// title and subtitle, and user info. Nothing here hands it to another device; holders read it back.
// Thread-safe.
class NSUserActivity : public NSObject {
public:
    explicit NSUserActivity(std::string activityType) : type_(std::move(activityType)) {}
    // With the action it suggests to whoever continues it and its options (a dictionary).
    NSUserActivity(std::string activityType, int suggestedActionType, const Value& options);

    // The application's identifier, prefix of activity types: $MB_BUNDLE_IDENTIFIER, else
    // "movie-browser".
    static std::string applicationBundleIdentifier();

    const std::string& activityType() const { return type_; }
    std::string title() const;
    void setTitle(std::string title);
    std::string subtitle() const;
    void setSubtitle(std::string subtitle);
    std::string contentUserAction() const;
    void setContentUserAction(std::string action);
    int suggestedActionType() const { return suggestedActionType_; }
    // Whether it can be continued while the application is in the background: only when the options
    // said so.
    bool isEligibleForBackground() const { return backgroundEligible_; }
    Value userInfo() const;
    void setUserInfo(Value info);
    void addUserInfoEntriesFromDictionary(const Value& entries);
    bool needsSave() const;
    void setNeedsSave(bool needs);

    // A non-null value joins the user info (and the activity needs saving); null changes nothing.
    void setValue_forKey(const Value& value, std::string_view key) override;
    Value valueForKey(std::string_view key) const override;

private:
    const std::string type_;
    mutable std::mutex mutex_;
    std::string title_, subtitle_, action_;
    Value userInfo_ = Value(Value::Dictionary{});
    bool needsSave_ = false;
    int suggestedActionType_ = 0;
    bool backgroundEligible_ = false;
};
