#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSOperation.h"
#include "Foundation/Value.h"
#include "UIKit/UIActivity.h"

class UIActivityViewController;

// An item of the share sheet that answers for each kind of activity (an NSObject that also derives
// from this). The placeholder stands for the item while the sheet is built: its kind (text, URL,
// image) decides which system activities are offered. The other questions are asked for the one
// kind the user chose, on a worker thread of the sheet's, so an answer may take its time; a null
// item leaves the source out for that kind.
class UIActivityItemSource {
public:
    virtual ~UIActivityItemSource() = default;
    virtual Value activityViewControllerPlaceholderItem(UIActivityViewController& controller) = 0;
    virtual Value activityViewController_itemForActivityType(UIActivityViewController& controller,
                                                             const UIActivityType& type) = 0;
    // The subject of a mail; empty for none.
    virtual std::string activityViewController_subjectForActivityType(UIActivityViewController& /*controller*/,
                                                                      const UIActivityType& /*type*/) {
        return {};
    }
    // The item as plain text where the item for that kind is markup (an HTML mail): what the sheet
    // hands over in its place where only text is carried (the body of a mailto: or sms: link).
    // nullopt: the item as it is.
    virtual std::optional<std::string> activityViewController_plainTextItemForActivityType(
        UIActivityViewController& /*controller*/, const UIActivityType& /*type*/) {
        return std::nullopt;
    }
    virtual std::shared_ptr<UIImage> activityViewController_thumbnailImageForActivityType_suggestedSize(
        UIActivityViewController& /*controller*/, const UIActivityType& /*type*/, CGSize /*size*/) {
        return nullptr;
    }
};

// An item source whose item is worked out when asked (subclass it and override item()): the
// placeholder is given at creation, and activityType() tells item() which kind it works for.
class UIActivityItemProvider : public NSOperation, public UIActivityItemSource {
public:
    explicit UIActivityItemProvider(Value placeholderItem) : placeholder_(std::move(placeholderItem)) {}

    const Value& placeholderItem() const { return placeholder_; }
    // The kind being asked for while item() runs; nil otherwise.
    UIActivityType activityType() const;
    // By default the placeholder.
    virtual Value item() { return placeholder_; }

    void main() override;
    Value activityViewControllerPlaceholderItem(UIActivityViewController& controller) override;
    Value activityViewController_itemForActivityType(UIActivityViewController& controller,
                                                     const UIActivityType& type) override;

private:
    Value placeholder_;
    mutable std::mutex mutex_;
    UIActivityType type_;
    Value produced_;
};
