// Excerpts of an annotation: the selection with as much of the text before it as fits, for labels
// and popovers. Every index here counts UTF-16 units, as NSRange does.
#include <limits>

#include "Annotations/AEAnnotation.h"
#include "Annotations/NSString+AEAnnotationExtras.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSCharacterSet.h"
#include "Foundation/NSException.h"
#include "UIKit/NSAttributedString.h"

namespace {

using namespace NSString;

// The bundle's string table may supply its own ellipsis, with U+2026 as the fallback value, so
// callers measure the result rather than assume one unit.
std::string excerptEllipsis() {
    return NSBundle::mainBundle()->localizedStringForKey_value_table("Email_Ellipsis", "\u2026");
}

// The rest of `sentence` from `start`, trimmed, with the selection's place in it.
std::optional<std::string> cutFrom(const AEAnnotation& annotation, const std::string& sentence, size_t start, NSRange* highlightedRange) {
    // Trimming drops an unknown number of leading units, so the selection is searched for again in
    // the trimmed text instead of subtracting `start` from its old place. The search can end in
    // NSNotFound, for instance when the cut begins inside the selection, so callers must check the
    // range as well as the text.
    std::string answer = stringByTrimmingCharactersInSet(substringFromIndex(sentence, start),
                                                         NSCharacterSet::whitespaceAndNewlineCharacterSet());
    *highlightedRange = rangeOfString(answer, annotation.annotationSelectedText().value_or(""));
    return answer;
}

bool isExcerptBlank(char16_t c) { return NSCharacterSet::whitespaceAndNewlineCharacterSet().characterIsMember(c); }

}  // namespace

// Marks `range` of `string` with the style. A range that is NSNotFound or runs past the end leaves
// the text without the attribute; the result is still not null.
std::shared_ptr<NSAttributedString> AEAnnotation::annotatedAttributedStringWithString_annotationStyle_range(const std::string& string,
                                                                                                            int64_t style, NSRange range) {
    auto text = std::make_shared<NSAttributedString>(string);
    if (range.location == NSNotFound || NSMaxRange(range) > length(string)) return text;
    // The range counts UTF-16 units but the attribute is placed by byte offsets in the
    // std::string, so each end is converted by measuring the prefix before it. In "… cat" the
    // range {2, 3} becomes bytes 4 to 7, as the ellipsis is one unit but three UTF-8 bytes.
    const size_t begin = substringToIndex(string, range.location).size();
    const size_t end = substringToIndex(string, NSMaxRange(range)).size();
    text->addAttribute_value_range(kAEAnnotationStyleAttributeName, Value(style), {begin, end - begin});
    return text;
}

std::shared_ptr<NSAttributedString> AEAnnotation::annotatedAttributedString() const {
    // With no limit on length the cutting steps are never reached: the result is the whole
    // representative text if the selection can be placed in it, otherwise the selection alone.
    return annotatedAttributedStringForAnnotation_withPossibleLength(*this, std::numeric_limits<size_t>::max());
}

bool AEAnnotation::isSelectedTextRepeatedInRepresentativeTextForAnnotation(const AEAnnotation& annotation) {
    const auto selected = annotation.annotationSelectedText();
    const auto representative = annotation.annotationRepresentativeText();
    // A missing text counts as repeated, which makes the excerpt fall back to the selection alone.
    // No occurrence at all gives false, so the caller still has to handle a failed search.
    if (!selected || !representative) return true;
    return ae_occurrenceCountOfString(*representative, *selected) > 1;
}

// Cuts just after a punctuation mark. `highlightedRange` holds the selection's place in `sentence`
// on entry and its place in the returned text on success; with nullopt it is left untouched. The
// word and letter variants follow the same contract.
std::optional<std::string> AEAnnotation::clauseForSelectedTextForAnnotation_inSentence_possibleLength_highlightedRange(
    const AEAnnotation& annotation, const std::string& sentence, size_t possibleLength, NSRange* highlightedRange) {
    NSParameterAssert(highlightedRange);
    const std::u16string units = toUTF16(sentence);
    // Clamping to the text keeps `units[i]` in bounds.
    const size_t end = std::min(NSMaxRange(*highlightedRange), units.size());
    const NSCharacterSet punctuation = NSCharacterSet::punctuationCharacterSet();
    for (size_t i = 0; i < end; ++i) {
        if (!punctuation.characterIsMember(units[i])) continue;
        // Scanning from the left makes the first fit the longest one. The length is counted only
        // up to the selection's end; what follows the selection is kept but not counted. For
        // "Well, yes, the cat sat" with "cat" selected, `end` is 18; a limit of 10 rejects the
        // first comma (13 units left) and takes the second (8), giving "the cat sat" and {4, 3}.
        if (end - (i + 1) <= possibleLength) return cutFrom(annotation, sentence, i + 1, highlightedRange);
    }
    return std::nullopt;
}

std::optional<std::string> AEAnnotation::wordsForSelectedTextForAnnotation_inSentence_possibleLength_highlightedRange(
    const AEAnnotation& annotation, const std::string& sentence, size_t possibleLength, NSRange* highlightedRange) {
    NSParameterAssert(highlightedRange);
    const size_t end = std::min(NSMaxRange(*highlightedRange), length(sentence));
    std::optional<size_t> start;
    enumerateSubstringsInRange_options_usingBlock(sentence, NSMakeRange(0, end),
                                                  NSStringEnumerationByWords | NSStringEnumerationSubstringNotRequired,
                                                  [&](const std::string&, NSRange word, NSRange, bool& stop) {
                                                      // The first word close enough to the selection's end
                                                      // wins, keeping as many whole words as fit. In the
                                                      // same sentence a limit of 7 rules out both commas,
                                                      // but "the" starts at 11 and 18 - 11 fits exactly.
                                                      if (end - word.location <= possibleLength) start = word.location, stop = true;
                                                  });
    if (!start) return std::nullopt;
    return cutFrom(annotation, sentence, *start, highlightedRange);
}

std::optional<std::string> AEAnnotation::lettersForSelectedTextForAnnotation_inSentence_possibleLength_highlightedRange(
    const AEAnnotation& annotation, const std::string& sentence, size_t possibleLength, NSRange* highlightedRange) {
    NSParameterAssert(highlightedRange);
    const size_t end = NSMaxRange(*highlightedRange);
    // Nothing needs cutting when the text up to the selection's end already fits, and returning
    // here also keeps the unsigned subtraction below from wrapping.
    if (end <= possibleLength) return std::nullopt;
    // Cuts at exactly `possibleLength` units before the selection's end, even within a word:
    // "concatenate" with "cat" selected and a limit of 4 gives "ncatenate" and {1, 3}.
    return cutFrom(annotation, sentence, end - possibleLength, highlightedRange);
}

std::shared_ptr<NSAttributedString> AEAnnotation::annotatedAttributedStringForAnnotation_withPossibleLength(const AEAnnotation& annotation,
                                                                                                           size_t possibleLength) {
    const auto representative = annotation.annotationRepresentativeText();
    const auto selected = annotation.annotationSelectedText();
    // Both texts are flattened the same way so that the selection can be found in the
    // representative text and the lengths compared match what is shown.
    const std::optional<std::string> r = representative ? std::optional(flattenedAnnotationString(*representative)) : std::nullopt;
    const std::string s = flattenedAnnotationString(selected.value_or(""));
    const NSRange whole = NSMakeRange(0, length(s));
    std::string text = s;
    NSRange h = whole;

    // Context is added only if the selection leaves room for it and its place is unambiguous.
    // Otherwise `text` and `h` keep their starting values, the selection highlighted from end to
    // end.
    if (length(s) < possibleLength && !isSelectedTextRepeatedInRepresentativeTextForAnnotation(annotation) && r) {
        const NSRange found = rangeOfString(*r, s);
        if (found.location != NSNotFound && possibleLength >= NSMaxRange(found)) {
            text = *r, h = found;
        } else if (found.location != NSNotFound) {
            // The helpers use the range as both input and output, so each attempt starts again
            // from `found`. The order prefers a clean break to a longer excerpt: a clause start is
            // taken even where a word start would keep more text.
            NSRange cutRange = found;
            std::optional<std::string> cut =
                clauseForSelectedTextForAnnotation_inSentence_possibleLength_highlightedRange(annotation, *r, possibleLength, &cutRange);
            if (!cut) cutRange = found, cut = wordsForSelectedTextForAnnotation_inSentence_possibleLength_highlightedRange(annotation, *r, possibleLength, &cutRange);
            if (!cut) cutRange = found, cut = lettersForSelectedTextForAnnotation_inSentence_possibleLength_highlightedRange(annotation, *r, possibleLength, &cutRange);
            // If the selection was lost in the cut, the excerpt stays the plain selection.
            if (cut && cutRange.location != NSNotFound) {
                const std::string ellipsis = excerptEllipsis();
                text = ellipsis + *cut;
                // The ellipsis in front pushes the highlight right by its own length, which is not
                // counted against `possibleLength`.
                h = NSMakeRange(cutRange.location + length(ellipsis), cutRange.length);
            }
        }
    }
    // With no selected text to show, the whole representative text is used and highlighted; null
    // is returned only when that is missing or empty too.
    if (text.empty()) {
        if (!representative || representative->empty()) return nullptr;
        text = *representative;
        h = NSMakeRange(0, length(text));
    }
    // A carriage return is one line break, and keeps the string's length (and so the range).
    text = stringByReplacingOccurrencesOfString(text, "\r", "\n");
    // Underlining takes precedence over the annotation's own style.
    return annotatedAttributedStringWithString_annotationStyle_range(text, annotation.annotationIsUnderline() ? AEAnnotationStyleUnderline
                                                                                                              : annotation.annotationStyle(),
                                                                     h);
}

// Returns the selection with an ellipsis on each side where its sentence goes on. The stored range
// is preferred; searching is the fallback, and only for a selection that occurs exactly once and
// is not the whole text.
std::optional<std::string> AEAnnotation::contextAwareSelectedTextFromAnnotation(const AEAnnotation& annotation) {
    const std::string r = annotation.annotationRepresentativeText().value_or("");
    const auto selected = annotation.annotationSelectedText();
    const size_t rLength = length(r);
    std::optional<NSRange> range;
    const AEAnnotationTextRange stored = annotation.annotationSelectedTextRange();
    // A stored range that does not fit the text is as good as none.
    if (stored.location != NSNotFound && rLength > 0 && stored.location + stored.length <= rLength)
        range = NSMakeRange(stored.location, stored.length);
    else if (rLength > 0 && selected && *selected != r && ae_occurrenceCountOfString(r, *selected) == 1)
        range = rangeOfString(r, *selected);
    // Without a known place there is no context to judge by, so the selection is returned as it
    // is, possibly nullopt.
    if (!range) return selected;

    std::string answer = substringWithRange(r, *range);
    const std::u16string units = toUTF16(r);
    const std::string ellipsis = excerptEllipsis();
    std::string before, after;
    // The selection may span several sentences, so each piece is matched to the sentence of the
    // full text that holds its start. `before` and `after` persist across the pieces.
    enumerateSubstringsInRange_options_usingBlock(
        answer, NSMakeRange(0, length(answer)), NSStringEnumerationBySentences | NSStringEnumerationSubstringNotRequired,
        [&](const std::string&, NSRange piece, NSRange, bool&) {
            // Pieces are numbered within `answer`; adding the range's location turns them into
            // positions in `r`.
            const size_t start = range->location + piece.location, end = start + piece.length;
            enumerateSubstringsInRange_options_usingBlock(
                r, NSMakeRange(0, rLength), NSStringEnumerationBySentences | NSStringEnumerationSubstringNotRequired,
                [&](const std::string&, NSRange sentence, NSRange enclosing, bool& stop) {
                    if (start < enclosing.location || start >= NSMaxRange(enclosing)) return;
                    stop = true;
                    // Blanks are trimmed off the sentence's ends so that leaving out mere spaces
                    // or line breaks does not produce an ellipsis.
                    size_t first = sentence.location, last = NSMaxRange(sentence);
                    while (first < last && isExcerptBlank(units[first])) ++first;
                    while (last > first && isExcerptBlank(units[last - 1])) --last;
                    if (first == last) return;
                    if (first < start) before = ellipsis;
                    if (last > end) {
                        const char16_t c = units[last - 1];
                        // A single closing punctuation mark is restored instead of being replaced
                        // by an ellipsis. In "It rained. We left." selecting "We left" gives "We
                        // left.", "left" gives "…left." and "We" gives "We…".
                        after = (last - end == 1 && NSCharacterSet::punctuationCharacterSet().characterIsMember(c))
                                    ? substringWithRange(r, NSMakeRange(last - 1, 1))
                                    : ellipsis;
                    }
                });
        });
    return before + answer + after;
}
