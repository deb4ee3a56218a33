// UIButton: the application's tagged buttons speak the table's names; the when and where buttons
// speak what they show with a hint; the website link and the selected tab button carry their traits.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "PJAccessibilitySupport.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIImage.h"
#include "UIKit/UILabel.h"

namespace {

bool pjaxHasPrefix(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

// Identification prefixes and the table keys of their names, tested in this order.
constexpr std::pair<std::string_view, const char*> kPJButtonNames[] = {
    {"Share", "share.button"},
    {"Favorites", "favorites.button"},
    {"WatchAgain", "watchAgain.button"},
    {"ShowTimes", "showTimes.button"},
    {"Search", "search.button"},
    {"AddFavorite", "add.as.favorite"},
    {"PlayLatestTrailer", "play.latest.trailer"},
    {"FavoriteTheaters", "favorite.theaters"},
};

// Tries its rules from the most specific to the most general, and the first match wins. An empty
// string is still an answer, so a missing table entry gives a silent label; only nullopt sends the
// caller on to the inherited one.
std::optional<std::string> pjaxButtonLabel(const UIButton& button, const ObjCClass* holder) {
    const auto image = button.imageForState(UIControlStateNormal);
    // The image is tested before the button's tag, so a button showing a share image speaks as
    // share whatever its tag says.
    const Value imageIdentifier = qvaxValueForKey(image.get(), "accessibilityIdentifier");
    if (imageIdentifier.isString() && pjaxHasPrefix(*imageIdentifier.asString(), "shareNav"))
        return PJAXPlainLocString("share.button");
    const std::string identification = qvaxIdentification(&button);
    // No prefix in the table begins another one, so at most one entry can match. A new entry that
    // begins an existing prefix must come after it, or it would hide the longer one.
    for (const auto& [prefix, key] : kPJButtonNames)
        if (pjaxHasPrefix(identification, prefix)) return PJAXPlainLocString(key);
    const auto& subviews = button.subviews();
    if (pjaxHasPrefix(identification, "WhenButton")) {
        // A when button without a tagged label falls through to the general rules below, unlike a
        // where button, which is answered in its own branch.
        for (const auto& subview : subviews)
            if (qvaxIdentification(subview.get()) == "WhenLabel")
                return QVAXStringForVariables(
                    {subview->accessibilityLabel(),
                     objc::callSuper<&UIView::accessibilityLabel>(holder, "accessibilityLabel", button)});
    }
    if (pjaxHasPrefix(identification, "WhereButton")) {
        // Both parts are collected before joining, so the caption comes before the value whatever
        // the subview order. A missing part counts as an empty string.
        const UIView *where = nullptr, *value = nullptr;
        for (const auto& subview : subviews) {
            const std::string tag = qvaxIdentification(subview.get());
            if (tag == "WhereLabel") where = subview.get();
            if (tag == "WhereLabelValue") value = subview.get();
        }
        return QVAXStringForVariables({where ? where->accessibilityLabel() : std::string(),
                                       value ? value->accessibilityLabel() : std::string()});
    }
    // A label the button was given says what it does better than its drawn title (a back button
    // draws a chevron before the title it speaks).
    if (const std::string own = objc::callSuper<&UIView::accessibilityLabel>(holder, "accessibilityLabel", button);
        !own.empty() && own != button.currentTitle())
        return own;
    // The last resort covers a button whose only subview is a label; with more subviews it would
    // be unclear which one speaks for the button.
    if (subviews.size() == 1 && dynamic_cast<const UILabel*>(subviews.front().get()))
        return subviews.front()->accessibilityLabel();
    return std::nullopt;
}

}  // namespace

QVAX_SAFE_CATEGORY(PJUIButtonAccessibility, "UIButton") {
    const ObjCClass* holder = category.holder();
    category.method<&UIView::accessibilityLabel>("accessibilityLabel", [holder](const UIView& view) {
        // The holder is passed on because the rules also need the label that lies beneath this
        // override; asking the button itself would come back here and recurse.
        if (auto* button = dynamic_cast<const UIButton*>(&view))
            if (auto label = pjaxButtonLabel(*button, holder)) return *label;
        return objc::callSuper<&UIView::accessibilityLabel>(holder, "accessibilityLabel", view);
    });
    category.method<&UIView::accessibilityHint>("accessibilityHint", [holder](const UIView& view) {
        const std::string identification = qvaxIdentification(&view);
        // The same prefixes choose the label rules above, so a tag renamed in one place must be
        // renamed in both.
        if (pjaxHasPrefix(identification, "WhereButton")) return PJAXPlainLocString("change.where.hint");
        if (pjaxHasPrefix(identification, "WhenButton")) return PJAXPlainLocString("change.when.hint");
        return objc::callSuper<&UIView::accessibilityHint>(holder, "accessibilityHint", view);
    });
    category.method<&UIView::accessibilityTraits>("accessibilityTraits", [holder](const UIView& view) {
        const std::string identification = qvaxIdentification(&view);
        // Replaces the inherited traits entirely, so the link is not announced as a button too,
        // whereas the selected tab below adds its trait to those it already has.
        if (identification == "WebsiteLinkButton") return UIAccessibilityTraitLink;
        const UIAccessibilityTraits traits =
            objc::callSuper<&UIView::accessibilityTraits>(holder, "accessibilityTraits", view);
        return identification == "TabBarButtonSelected" ? traits | UIAccessibilityTraitSelected : traits;
    });
    category.method<&UIView::accessibilityFrame>("accessibilityFrame", [holder](const UIView& view) {
        // The reader's outline follows the underlined text instead of the whole button. The class
        // is found by name at run time; if it or such a subview is absent, the inherited frame is
        // used.
        if (qvaxIdentification(&view) == "WebsiteLinkButton")
            if (const ObjCClass* underlined = NSClassFromString("UnderlinedLabel"))
                for (const auto& subview : view.subviews())
                    if (subview->isKindOfClass(underlined)) return subview->accessibilityFrame();
        return objc::callSuper<&UIView::accessibilityFrame>(holder, "accessibilityFrame", view);
    });
}
