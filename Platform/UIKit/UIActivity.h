#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

class UIImage;
class UIViewController;

// The kind of an activity of the share sheet: text with an identity, as the platform's string
// objects have. The system's kinds are the process-wide arrays below, so a kind handed out by the
// share sheet compares with them by identity (isIdenticalTo) as well as by text (==). A kind made at
// run time from text (withText) is a new object: equal to the constant of the same text, never
// identical to it. A kind made from an array or literal refers to it: only arrays that live as long
// as the process (constants, literals) may be used that way.
class UIActivityType {
public:
    // No kind (the platform's nil).
    UIActivityType() = default;
    template <size_t N>
    constexpr UIActivityType(const char (&constant)[N]) : text_(constant), size_(N - 1) {}
    // A new object holding a copy of the text.
    static UIActivityType withText(std::string_view text);

    bool isNil() const { return text_ == nullptr; }
    explicit operator bool() const { return !isNil(); }
    std::string_view text() const { return {text_ ? text_ : "", size_}; }
    std::string string() const { return std::string(text()); }
    // The same object (two nil kinds are identical).
    bool isIdenticalTo(const UIActivityType& other) const { return text_ == other.text_; }
    // The same text (nil equals only nil).
    friend bool operator==(const UIActivityType& a, const UIActivityType& b) {
        return a.isNil() == b.isNil() && a.text() == b.text();
    }

private:
    std::shared_ptr<const std::string> owned_;
    const char* text_ = nullptr;
    size_t size_ = 0;
};

// The system's activity kinds. Each text is the constant's own name.
inline constexpr char UIActivityTypePostToFacebook[] = "UIActivityTypePostToFacebook";
inline constexpr char UIActivityTypePostToTwitter[] = "UIActivityTypePostToTwitter";
inline constexpr char UIActivityTypePostToWeibo[] = "UIActivityTypePostToWeibo";
inline constexpr char UIActivityTypePostToTencentWeibo[] = "UIActivityTypePostToTencentWeibo";
inline constexpr char UIActivityTypeMessage[] = "UIActivityTypeMessage";
inline constexpr char UIActivityTypeMail[] = "UIActivityTypeMail";
inline constexpr char UIActivityTypePrint[] = "UIActivityTypePrint";
inline constexpr char UIActivityTypeCopyToPasteboard[] = "UIActivityTypeCopyToPasteboard";
inline constexpr char UIActivityTypeAssignToContact[] = "UIActivityTypeAssignToContact";
inline constexpr char UIActivityTypeSaveToCameraRoll[] = "UIActivityTypeSaveToCameraRoll";
inline constexpr char UIActivityTypeAddToReadingList[] = "UIActivityTypeAddToReadingList";
inline constexpr char UIActivityTypePostToFlickr[] = "UIActivityTypePostToFlickr";
inline constexpr char UIActivityTypePostToVimeo[] = "UIActivityTypePostToVimeo";
inline constexpr char UIActivityTypeAirDrop[] = "UIActivityTypeAirDrop";

enum UIActivityCategory : int64_t {
    UIActivityCategoryAction = 0,
    UIActivityCategoryShare = 1,
};

// An activity the application offers in the share sheet (subclass it). The sheet asks
// canPerformWithActivityItems with the items' placeholders when it is built; when the user chooses
// the activity, the sheet goes away and the activity gets prepareWithActivityItems with the items
// for its kind, then either its own screen is presented (activityViewController) or performActivity
// runs. Either way the activity ends with activityDidFinish, from any thread; the sheet's completion
// handler then runs on the main thread.
class UIActivity : public NSObject {
public:
    // The kind: by default a new kind named after the class.
    virtual UIActivityType activityType() const;
    virtual std::string activityTitle() const { return {}; }
    virtual std::shared_ptr<UIImage> activityImage() const { return nullptr; }
    // The row of the sheet the activity shows in (the platform asks the class; here the instance).
    virtual UIActivityCategory activityCategory() const { return UIActivityCategoryAction; }
    virtual bool canPerformWithActivityItems(const std::vector<Value>& /*items*/) { return false; }
    virtual void prepareWithActivityItems(const std::vector<Value>& /*items*/) {}
    // A screen of the activity's own, presented in place of performActivity; nullptr for none.
    virtual std::shared_ptr<UIViewController> activityViewController() { return nullptr; }
    // By default finishes at once, not completed.
    virtual void performActivity() { activityDidFinish(false); }
    // Tells the sheet that performed the activity; later calls, and calls while no sheet performs it,
    // do nothing.
    void activityDidFinish(bool completed);

private:
    friend class UIActivityViewController;
    std::function<void(bool)> finished_;
};
using UIActivityRef = std::shared_ptr<UIActivity>;
