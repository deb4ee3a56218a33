#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Annotations/AEAnnotationPopoverViewController.h"
#include "Annotations/AENoteLinesView.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UITextView.h"

class AENoteEditorController;

class AENoteEditorControllerDelegate : public AEAnnotationPopoverViewControllerDelegate {
public:
    // Sent whenever editing ends, with the text as it stands.
    virtual void editorController_editedAnnotation_toText(AENoteEditorController* editor, const AEAnnotationRef& annotation,
                                                         const std::string& text) = 0;
};

// The popover in which a note is read and edited: a rounded card in the annotation theme's colours,
// ruled lines behind the text that scroll with it, fading edges, an arrow at the passage, a pop-in
// scale, a shadow, and a shift upwards when the keyboard would cover it. A change that would take
// the note past kMaximumNoteLength is refused, and a notice across the card's foot says so (and is
// announced) until a change is made or the editor closes: a paste is never dropped without a word.
class AENoteEditorController : public AEAnnotationPopoverViewController, public UITextViewDelegate {
public:
    static constexpr CGFloat kLineHeight = 29;
    static constexpr size_t kMaximumNoteLength = 100000;
    static constexpr CGFloat kCornerRadius = 9;
    // The card's size; the arrow hangs below it.
    static constexpr CGSize kCardSize{290, 196};
    static constexpr CGSize kArrowSize{28, 14};

    AENoteEditorController();
    ~AENoteEditorController() override;

    void loadView() override;
    void viewDidLoad() override;
    void presentFromRect_view(CGRect rect, const std::shared_ptr<UIView>& view) override;
    bool canPresentInPosition(int position) const override { return position == 0 || position == 1; }
    void didShow() override;
    void willHide() override;
    void releaseOutlets() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void textViewDidEndEditing(UITextView* textView) override;
    bool textView_shouldChangeTextInRange_replacementText(UITextView* textView, NSRange range, const std::string& text) override;
    void textViewDidChange(UITextView* textView) override;
    void scrollViewDidScroll(UIScrollView* scrollView) override;

    // Whether an edit replacing `range` of a note `length` characters long with `replacement`
    // characters keeps it within kMaximumNoteLength.
    static bool noteStaysWithinLimit(size_t length, NSRange range, size_t replacement);
    // What the notice says when a change was refused for the length.
    static std::string limitNoticeText();
    CGRect p_currentLinesLayerFrame() const;
    void p_adjustNoteLinesPosition();
    void p_keyboardWillChangeFrame(const NSNotification& notification);
    UIImageRef p_backgroundImageForAnnotation_theme(const AEAnnotationTheme& theme) const;
    UIImageRef p_arrowImageForAnnotation_theme(const AEAnnotationTheme& theme) const;
    UIImageRef p_topGradientImageForAnnotation_theme(const AEAnnotationTheme& theme) const;
    UIImageRef p_bottomGradientImageForAnnotation_theme(const AEAnnotationTheme& theme) const;

    AENoteEditorControllerDelegate* editorDelegate() const { return dynamic_cast<AENoteEditorControllerDelegate*>(delegate()); }
    const std::shared_ptr<UITextView>& textView() const { return textView_; }
    bool editsOnLaunch() const { return editsOnLaunch_; }
    void setEditsOnLaunch(bool on) { editsOnLaunch_ = on; }
    const std::shared_ptr<UIImageView>& arrowView() const { return arrowView_; }
    const std::shared_ptr<UIImageView>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<UIImageView>& topGradientView() const { return topGradientView_; }
    const std::shared_ptr<UIImageView>& bottomGradientView() const { return bottomGradientView_; }
    const AENoteLinesViewRef& noteLinesView() const { return noteLinesView_; }
    // Hidden unless a change was refused for the length.
    const std::shared_ptr<UILabel>& limitNotice() const { return limitNotice_; }
    CGRect desiredViewRect() const { return desiredViewRect_; }

private:
    void stopObservingKeyboard();
    AEAnnotationThemeRef currentTheme() const;

    std::shared_ptr<UITextView> textView_;
    bool editsOnLaunch_ = false;
    std::shared_ptr<UIImageView> arrowView_;
    std::shared_ptr<UIImageView> backgroundView_;
    std::shared_ptr<UIImageView> topGradientView_;
    std::shared_ptr<UIImageView> bottomGradientView_;
    std::shared_ptr<UILabel> limitNotice_;
    AENoteLinesViewRef noteLinesView_;
    CGRect desiredViewRect_{};
    std::vector<std::shared_ptr<NSObject>> keyboardObservers_;
};
using AENoteEditorControllerRef = std::shared_ptr<AENoteEditorController>;
