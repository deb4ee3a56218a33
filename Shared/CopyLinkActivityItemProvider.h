#pragma once

#include "MovieActivityItemSource.h"

// The activity kind of the system's reminders editor, which takes the link as a URL.
inline constexpr char kRemindersEditorExtensionActivityType[] = "com.kestrum.reminders.RemindersEditorExtension";

// The movie's web link: its text for copying, the URL itself for the reminders editor, nothing for
// the other activities. Nothing at all for a movie without a link.
class CopyLinkActivityItemProvider : public MovieActivityItemSource {
public:
    using MovieActivityItemSource::MovieActivityItemSource;
    // The link's text.
    Value activityViewControllerPlaceholderItem(UIActivityViewController& controller) override;
    Value activityViewController_itemForActivityType(UIActivityViewController& controller,
                                                     const UIActivityType& type) override;
};
