/*
 * Keeps a UTF-8 string beside a list of attribute runs, and edits, cuts, compares, measures and
 * draws the two together. The runs stand in text order, cover the string without gaps or overlaps,
 * and neighbours differ in their attributes; an empty string has no runs. Attribute edits split
 * runs at the edges of their range, change those between and merge again. Measuring and drawing
 * build a new TextLayout per call, so an edit has no layout to invalidate.
 */
#include "UIKit/NSAttributedString.h"

#include <algorithm>

#include "UIKit/TextLayout.h"
#include "UIKit/UIGraphics.h"

NSAttributedString::NSAttributedString(std::string string, NSAttributes attributes) : string_(std::move(string)) {
    if (!string_.empty()) runs_.push_back({{0, string_.size()}, std::move(attributes)});
}

// One pass, with covered as the end of the text described so far. Where runs overlap the earlier
// keeps the shared bytes, and gaps get runs without attributes. For 10 bytes and runs {2,3} and
// {4,4}, the list before merging is {0,2}, {2,3}, {5,3}, {8,2}.
NSAttributedString::NSAttributedString(std::string string, const std::vector<Run>& runs) : string_(std::move(string)) {
    size_t covered = 0;
    for (const Run& run : runs) {
        const size_t location = std::min(run.range.location, string_.size());
        const size_t end = location + std::min(run.range.length, string_.size() - location);
        if (end <= covered) continue;
        const size_t start = std::max(location, covered);
        if (start > covered) runs_.push_back({{covered, start - covered}, {}});
        runs_.push_back({{start, end - start}, run.attributes});
        covered = end;
    }
    if (covered < string_.size()) runs_.push_back({{covered, string_.size() - covered}, {}});
    merge();
}

NSAttributes NSAttributedString::attributesAtIndex_effectiveRange(size_t index, Range* effectiveRange) const {
    for (const Run& run : runs_)
        if (index >= run.range.location && index < run.range.location + run.range.length) {
            if (effectiveRange) *effectiveRange = run.range;
            return run.attributes;
        }
    if (effectiveRange) *effectiveRange = {index, 0};
    return {};
}

// Makes index a run boundary; does nothing when it is one already or lies outside the text.
// Splitting {0,10} at 4 leaves {0,4} and {4,6} with equal attributes, so callers finish with
// merge().
void NSAttributedString::splitAt(size_t index) {
    for (size_t i = 0; i < runs_.size(); ++i) {
        Run& run = runs_[i];
        if (index > run.range.location && index < run.range.location + run.range.length) {
            Run tail{{index, run.range.location + run.range.length - index}, run.attributes};
            run.range.length = index - run.range.location;
            // The insertion may move the vector's storage, so run must not be used after it.
            runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
            return;
        }
    }
}

// Adds up lengths without looking at locations, which is right only while the runs are contiguous
// and in order.
void NSAttributedString::merge() {
    std::vector<Run> merged;
    for (Run& run : runs_) {
        if (!merged.empty() && merged.back().attributes == run.attributes) merged.back().range.length += run.range.length;
        else merged.push_back(std::move(run));
    }
    runs_ = std::move(merged);
}

void NSAttributedString::addAttribute_value_range(const std::string& name, Value value, Range range) {
    NSAttributes attributes;
    attributes.set(name, std::move(value));
    addAttributes_range(attributes, range);
}

void NSAttributedString::addAttributes_range(const NSAttributes& attributes, Range range) {
    // A location past the end leaves a length of 0 and the call does nothing; otherwise both split
    // points lie within the string.
    range.length = std::min(range.length, string_.size() - std::min(range.location, string_.size()));
    if (range.length == 0) return;
    splitAt(range.location);
    splitAt(range.location + range.length);
    // After the two splits each run lies wholly inside or outside the range, so testing its start
    // is enough. Keys not named in attributes keep their values.
    for (Run& run : runs_)
        if (run.range.location >= range.location && run.range.location < range.location + range.length)
            for (const auto& [key, value] : attributes) run.attributes.set(key, value);
    merge();
}

void NSAttributedString::setAttributes_range(const NSAttributes& attributes, Range range) {
    range.length = std::min(range.length, string_.size() - std::min(range.location, string_.size()));
    if (range.length == 0) return;
    splitAt(range.location);
    splitAt(range.location + range.length);
    // Here the whole dictionary is replaced: keys missing from attributes are dropped, and an
    // empty one clears the range.
    for (Run& run : runs_)
        if (run.range.location >= range.location && run.range.location < range.location + range.length)
            run.attributes = attributes;
    merge();
}

void NSAttributedString::appendAttributedString(const NSAttributedString& other) {
    const size_t offset = string_.size();
    string_ += other.string_;
    for (const Run& run : other.runs_) runs_.push_back({{run.range.location + offset, run.range.length}, run.attributes});
    merge();
}

std::shared_ptr<NSAttributedString> NSAttributedString::attributedSubstringFromRange(Range range) const {
    range.location = std::min(range.location, string_.size());
    range.length = std::min(range.length, string_.size() - range.location);
    auto part = std::make_shared<NSAttributedString>();
    part->string_ = string_.substr(range.location, range.length);
    const size_t end = range.location + range.length;
    for (const Run& run : runs_) {
        const size_t from = std::max(run.range.location, range.location);
        const size_t to = std::min(run.range.location + run.range.length, end);
        // Keeps the overlap, shifted to the part's own start: run {2,5} cut by range {4,6} gives
        // {0,3}.
        if (from < to) part->runs_.push_back({{from - range.location, to - from}, run.attributes});
    }
    return part;
}

void NSAttributedString::replaceCharactersInRange_withAttributedString(Range range, const NSAttributedString& other) {
    range.location = std::min(range.location, string_.size());
    range.length = std::min(range.length, string_.size() - range.location);
    // Built apart and moved in at the end, so other may be this same object. Replacing {2,3} of
    // "abcdef" with "X" joins "ab", "X" and "f"; the tail's length is too large on purpose and
    // gets clamped.
    auto result = attributedSubstringFromRange({0, range.location});
    result->appendAttributedString(other);
    result->appendAttributedString(*attributedSubstringFromRange({range.location + range.length, string_.size()}));
    string_ = std::move(result->string_);
    runs_ = std::move(result->runs_);
}

CGSize NSAttributedString::size() const { return TextLayout(*this, {0, 0}, true, 0).size(); }

CGRect NSAttributedString::boundingRectWithSize_options_context(CGSize size, NSStringDrawingOptions options,
                                                                NSStringDrawingContext* context) const {
    // The other option bits are not read here. Without a context there is no line limit; a given
    // one also receives the result in totalBounds.
    const bool multiline = options & NSStringDrawingUsesLineFragmentOrigin;
    TextLayout layout(*this, size, multiline, context ? context->maximumNumberOfLines : 0);
    const CGRect r = {{0, 0}, layout.size()};
    if (context) context->totalBounds = r;
    return r;
}

void NSAttributedString::drawAtPoint(CGPoint point) const {
    TextLayout(*this, {0, 0}, true, 0).draw(UIGraphicsGetCurrentContext(), point);
}

void NSAttributedString::drawInRect(CGRect rect) const {
    drawWithRect_options_context(rect, NSStringDrawingUsesLineFragmentOrigin, nullptr);
}

void NSAttributedString::drawWithRect_options_context(CGRect rect, NSStringDrawingOptions options,
                                                      NSStringDrawingContext* context) const {
    const bool multiline = options & NSStringDrawingUsesLineFragmentOrigin;
    TextLayout(*this, rect.size, multiline, context ? context->maximumNumberOfLines : 0)
        .draw(UIGraphicsGetCurrentContext(), rect.origin);
}

bool NSAttributedString::isEqual(const Value& other) const {
    auto text = other.asObject<NSAttributedString>();
    // Comparing run by run is enough because merged runs divide the same attributed text in just
    // one way.
    if (!text || text->string_ != string_ || text->runs_.size() != runs_.size()) return false;
    for (size_t i = 0; i < runs_.size(); ++i)
        if (runs_[i].range.location != text->runs_[i].range.location ||
            runs_[i].range.length != text->runs_[i].range.length || !(runs_[i].attributes == text->runs_[i].attributes))
            return false;
    return true;
}
