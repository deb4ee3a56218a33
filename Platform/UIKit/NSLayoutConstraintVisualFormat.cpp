// The visual format language of NSLayoutConstraint.

#include <cctype>
#include <cstdlib>

#include "Foundation/NSException.h"
#include "UIKit/NSLayoutConstraint.h"
#include "UIKit/UIView.h"

namespace {

constexpr CGFloat standardSpacing = 8;
constexpr CGFloat standardSuperviewSpacing = 20;

// One condition on a size or a gap. When view is set, constant stays 0; view can be set just for
// sizes, since gaps are parsed with view names turned off.
struct Predicate {
    NSLayoutRelation relation = NSLayoutRelationEqual;
    CGFloat constant = 0;
    std::shared_ptr<UIView> view;  // a view's size relative to another view's
    UILayoutPriority priority = UILayoutPriorityRequired;
};

// One of three shapes: nothing written (flush), a bare "-" (standard), or explicit predicates with
// both flags false.
struct Connection {
    bool flush = true;      // nothing between: 0
    bool standard = false;  // a bare "-"
    std::vector<Predicate> predicates;
};

struct Element {
    std::shared_ptr<UIView> view;
    std::vector<Predicate> sizes;
    size_t position = 0;
};

// A recursive-descent reader with one cursor, pos_, which the reading methods move forward. It
// keeps references to the format and both dictionaries, so these must outlive it. The text is read
// to its end before constraints are made, so a syntax error yields none.
class Parser {
public:
    Parser(const std::string& format, const Value& metrics, const Value& views)
        : format_(format), metrics_(metrics), views_(views) {}

    std::vector<NSLayoutConstraintRef> parse(NSLayoutFormatOptions options);

private:
    // The caret line is indented by `at` bytes to sit under the problem: "[a" fails at 2, just
    // past the "a". Because this does not return, callers may use what they checked without
    // another branch.
    [[noreturn]] void fail(const std::string& message, size_t at) const {
        std::string marker(at, ' ');
        NSException::raise(NSInvalidArgumentException,
                           "Unable to parse constraint format: \n" + message + " \n" + format_ + " \n" + marker + "^");
    }
    bool atEnd() const { return pos_ >= format_.size(); }
    // The NUL for the end lets callers compare characters without a bounds check.
    char peek() const { return atEnd() ? '\0' : format_[pos_]; }
    void skipSpaces() {
        while (!atEnd() && std::isspace(static_cast<unsigned char>(format_[pos_]))) ++pos_;
    }
    // On a mismatch the character stays unread, but the spaces before it have been passed.
    bool take(char c) {
        skipSpaces();
        if (peek() != c) return false;
        ++pos_;
        return true;
    }
    void expect(char c, const char* what) {
        if (!take(c)) fail(std::string("Expected ") + what, pos_);
    }
    std::string name();
    bool number(CGFloat& value, bool signAllowed);
    CGFloat metric(const std::string& key, size_t at) const;
    Connection connection();
    std::vector<Predicate> predicateList(bool views);
    Predicate predicate(bool views);
    Element element();
    std::shared_ptr<UIView> superviewOf(const Element& e, size_t at) const;

    const std::string& format_;
    const Value& metrics_;
    const Value& views_;
    size_t pos_ = 0;
};

// An empty result means that no name starts here, and the caller reports the error. A digit cannot
// begin a name, which keeps numbers and metrics apart.
std::string Parser::name() {
    skipSpaces();
    const size_t start = pos_;
    if (!atEnd() && (std::isalpha(static_cast<unsigned char>(peek())) || peek() == '_')) {
        ++pos_;
        while (!atEnd() && (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '_')) ++pos_;
    }
    return format_.substr(start, pos_ - start);
}

// Returns false, with value untouched, when no digit or dot follows. The span is found before
// strtod sees it, so exponents are not read: "1e5" gives 1 and leaves "e5".
bool Parser::number(CGFloat& value, bool signAllowed) {
    skipSpaces();
    size_t end = pos_;
    if (signAllowed && end < format_.size() && (format_[end] == '-' || format_[end] == '+')) ++end;
    const size_t digits = end;
    while (end < format_.size() && (std::isdigit(static_cast<unsigned char>(format_[end])) || format_[end] == '.')) ++end;
    if (end == digits) return false;
    const std::string text = format_.substr(pos_, end - pos_);
    char* stop = nullptr;
    value = std::strtod(text.c_str(), &stop);
    // Catches spans that are not one number, such as "1.2.3", where strtod stops at the second
    // dot.
    if (stop != text.c_str() + text.size()) fail("Expected a number", pos_);
    pos_ = end;
    return true;
}

CGFloat Parser::metric(const std::string& key, size_t at) const {
    const Value& v = metrics_[key];
    if (!v.isNumber()) fail(v.isNull() ? key + " is not a key in the metrics dictionary." : "The metric " + key + " is not a number.", at);
    return v.doubleValue();
}

// Reads an optional relation, a value and an optional priority: ">=10@500" gives greater-or-equal,
// 10 and 500. `views` is true inside a view's brackets, where the value may also name a view.
Predicate Parser::predicate(bool views) {
    Predicate p;
    skipSpaces();
    const size_t start = pos_;
    // compare() accepts a position equal to the length, so the end of the text is simply no match.
    // The last branch refuses half-written relations such as "=10".
    if (format_.compare(pos_, 2, "==") == 0)
        pos_ += 2;
    else if (format_.compare(pos_, 2, "<=") == 0)
        p.relation = NSLayoutRelationLessThanOrEqual, pos_ += 2;
    else if (format_.compare(pos_, 2, ">=") == 0)
        p.relation = NSLayoutRelationGreaterThanOrEqual, pos_ += 2;
    else if (peek() == '=' || peek() == '<' || peek() == '>')
        fail("Expected a relation: ==, <= or >=", start);
    if (!number(p.constant, true)) {
        skipSpaces();
        const size_t at = pos_;
        const std::string key = name();
        if (key.empty()) fail(views ? "Expected a number, a metric or a view name" : "Expected a number or a metric name", at);
        // A metric wins over a view of the same name. Where views are not allowed, metric() is
        // called even for an unknown key, so that it raises the error.
        if (!metrics_[key].isNull() || !views) {
            p.constant = metric(key, at);
        } else {
            p.view = views_[key].asObject<UIView>();
            if (!p.view) fail(key + " is not a key in the views dictionary.", at);
        }
    }
    if (take('@')) {
        CGFloat priority = 0;
        skipSpaces();
        const size_t at = pos_;
        if (!number(priority, false)) {
            const std::string key = name();
            if (key.empty()) fail("Expected a priority: a number or a metric name", at);
            priority = metric(key, at);
        }
        // Checked here because setPriority would quietly clamp 1200 to 1000 instead of reporting
        // it.
        if (priority < 1 || priority > 1000) fail("A priority must be between 1 and 1000", at);
        p.priority = static_cast<UILayoutPriority>(priority);
    }
    return p;
}

// At least one predicate is required, so "()" raises. "(>=10,<=30)" gives two, which later become
// two separate constraints.
std::vector<Predicate> Parser::predicateList(bool views) {
    std::vector<Predicate> list;
    expect('(', "a '(' to open the predicate list");
    do {
        list.push_back(predicate(views));
    } while (take(','));
    expect(')', "a ')' to close the predicate list, or a ',' before the next predicate");
    return list;
}

// Without a "-" this returns a flush connection and leaves the next character to the caller.
// Otherwise it ends with the cursor on "[" or "|".
Connection Parser::connection() {
    Connection c;
    skipSpaces();
    if (peek() != '-') return c;
    ++pos_;
    c.flush = false;
    skipSpaces();
    if (peek() == '[' || peek() == '|') {
        c.standard = true;
        return c;
    }
    if (peek() == '(') {
        c.predicates = predicateList(false);
    } else {
        // A bare number or metric.
        Predicate p;
        const size_t at = pos_;
        // No sign is accepted here, as "-" already delimits the connection. A negative gap needs
        // parentheses: "-(-8)-" overlaps two views by 8.
        if (!number(p.constant, false)) {
            const std::string key = name();
            if (key.empty()) fail("Expected a number, a metric name or '(' after '-'", at);
            p.constant = metric(key, at);
        }
        // A bare value means equal and required; "-10@500-" fails at the "@", since priorities and
        // relations need parentheses.
        c.predicates.push_back(p);
    }
    expect('-', "a '-' to end the connection");
    skipSpaces();
    if (peek() != '[' && peek() != '|') fail("Expected a view or '|' after the connection", pos_);
    return c;
}

Element Parser::element() {
    Element e;
    skipSpaces();
    e.position = pos_;
    expect('[', "a view in brackets ('[')");
    const size_t at = pos_;
    const std::string key = name();
    if (key.empty()) fail("Expected a view name", at);
    e.view = views_[key].asObject<UIView>();
    if (!e.view) fail(key + " is not a key in the views dictionary.", at);
    skipSpaces();
    if (peek() == '(') e.sizes = predicateList(true);
    expect(']', "a ']' to close the view");
    return e;
}

// The view beside the "|" supplies the superview, so it must have been added to one before the
// format is used.
std::shared_ptr<UIView> Parser::superviewOf(const Element& e, size_t at) const {
    UIView* s = e.view->superview();
    if (!s) fail("Unable to interpret '|' character, because the related view doesn't have a superview", at);
    return s->sharedView();
}

std::vector<NSLayoutConstraintRef> Parser::parse(NSLayoutFormatOptions options) {
    bool vertical = false;
    // The prefix must be the very first characters; after a leading space "V:" would be taken for
    // a missing view.
    if (format_.compare(0, 2, "V:") == 0)
        vertical = true, pos_ = 2;
    else if (format_.compare(0, 2, "H:") == 0)
        pos_ = 2;

    // Direction options have no effect on a vertical format, which runs from top to bottom.
    const bool rightToLeft = !vertical && (options & NSLayoutFormatDirectionMask) == NSLayoutFormatDirectionRightToLeft;
    const bool leftToRight = !vertical && (options & NSLayoutFormatDirectionMask) == NSLayoutFormatDirectionLeftToRight;
    const NSLayoutAttribute start = vertical      ? NSLayoutAttributeTop
                                    : rightToLeft ? NSLayoutAttributeRight
                                    : leftToRight ? NSLayoutAttributeLeft
                                                  : NSLayoutAttributeLeading;
    const NSLayoutAttribute end = vertical      ? NSLayoutAttributeBottom
                                  : rightToLeft ? NSLayoutAttributeLeft
                                  : leftToRight ? NSLayoutAttributeRight
                                                : NSLayoutAttributeTrailing;
    const NSLayoutAttribute size = vertical ? NSLayoutAttributeHeight : NSLayoutAttributeWidth;

    const NSLayoutFormatOptions alignment = options & NSLayoutFormatAlignmentMask;
    // An attribute's enum value is its bit number in the mask, so walking the attributes walks the
    // options.
    for (int a = NSLayoutAttributeLeft; a <= NSLayoutAttributeFirstBaseline; ++a) {
        if (!(alignment & (1ul << a))) continue;
        const bool horizontalEdge = a == NSLayoutAttributeTop || a == NSLayoutAttributeBottom || a == NSLayoutAttributeCenterY ||
                                    a == NSLayoutAttributeLastBaseline || a == NSLayoutAttributeFirstBaseline;
        // Alignment must be across the format's direction: top suits a horizontal format (true
        // against false) but raises in a vertical one (true against true).
        if (a == NSLayoutAttributeWidth || a == NSLayoutAttributeHeight || horizontalEdge == vertical)
            NSException::raise(NSInvalidArgumentException,
                               std::string("Options mask required views to be aligned on ") +
                                   (vertical ? "a vertical edge" : "a horizontal edge") +
                                   ", which is not allowed for layout that is also " + (vertical ? "vertical." : "horizontal."));
    }

    std::vector<NSLayoutConstraintRef> out;
    auto make = [&](const std::shared_ptr<UIView>& a, NSLayoutAttribute aa, NSLayoutRelation r, const std::shared_ptr<UIView>& b,
                    NSLayoutAttribute ba, CGFloat constant, UILayoutPriority priority) {
        // The constraints are left inactive, so setting the priority triggers no layout;
        // activating them is up to the caller.
        auto c = NSLayoutConstraint::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(a, aa, r, b, ba, 1, constant);
        c->setPriority(priority);
        out.push_back(std::move(c));
    };
    // `after` follows `before` in the format, `spacing` apart along it.
    auto gap = [&](const std::shared_ptr<UIView>& before, NSLayoutAttribute beforeAttribute, const std::shared_ptr<UIView>& after,
                   NSLayoutAttribute afterAttribute, const Connection& c, CGFloat standard) {
        std::vector<Predicate> predicates = c.predicates;
        // These two shapes carry no predicates, so one required equality stands in: 0 when flush,
        // else the standard distance passed in.
        if (c.flush || c.standard) predicates = {Predicate{NSLayoutRelationEqual, c.flush ? 0 : standard, nullptr, UILayoutPriorityRequired}};
        for (const Predicate& p : predicates) {
            // From right to left `after` lies to the left of `before`, so the sides swap to keep
            // the constant a positive distance: before.left == after.right + 8. The relation keeps
            // its sense too, and ">=10" still means at least 10 apart.
            if (rightToLeft)
                make(before, beforeAttribute, p.relation, after, afterAttribute, p.constant, p.priority);
            else
                make(after, afterAttribute, p.relation, before, beforeAttribute, p.constant, p.priority);
        }
    };

    skipSpaces();
    bool leadingEdge = false;
    size_t leadingAt = 0;
    Connection leading;
    if (peek() == '|') {
        // The offset is kept because a missing superview is found only after parsing, and the
        // error must still point at this "|".
        leadingEdge = true, leadingAt = pos_++;
        leading = connection();
    }
    std::vector<Element> elements;
    std::vector<Connection> between;
    bool trailingEdge = false;
    size_t trailingAt = 0;
    Connection trailing;
    // Each round reads a view and then what follows it. A connection is stored just when another
    // view must come next, so `between` ends up one shorter than `elements`, as the gap loop below
    // relies on.
    for (;;) {
        skipSpaces();
        if (peek() != '[') fail(elements.empty() ? "Expected a view" : "Expected a view or '|'", pos_);
        elements.push_back(element());
        skipSpaces();
        if (atEnd()) break;
        Connection c = connection();
        skipSpaces();
        if (peek() == '|') {
            trailingEdge = true, trailingAt = pos_++;
            trailing = c;
            skipSpaces();
            if (!atEnd()) fail("Expected the end of the format after '|'", pos_);
            break;
        }
        between.push_back(std::move(c));
    }

    // "[a(==b)]" becomes a.width == b.width. With a plain number there is no second item, so the
    // attribute must be the empty one.
    for (const Element& e : elements)
        for (const Predicate& p : e.sizes)
            make(e.view, size, p.relation, p.view, p.view ? size : NSLayoutAttributeNotAnAttribute, p.view ? 0 : p.constant, p.priority);
    if (leadingEdge) gap(superviewOf(elements.front(), leadingAt), start, elements.front().view, start, leading, standardSuperviewSpacing);
    for (size_t i = 0; i + 1 < elements.size(); ++i)
        gap(elements[i].view, end, elements[i + 1].view, start, between[i], standardSpacing);
    if (trailingEdge) gap(elements.back().view, end, superviewOf(elements.back(), trailingAt), end, trailing, standardSuperviewSpacing);
    // Each view is tied to the one before it, so three views get two constraints per option and a
    // single view none.
    for (int a = NSLayoutAttributeLeft; a <= NSLayoutAttributeFirstBaseline; ++a) {
        if (!(alignment & (1ul << a))) continue;
        for (size_t i = 1; i < elements.size(); ++i)
            make(elements[i].view, NSLayoutAttribute(a), NSLayoutRelationEqual, elements[i - 1].view, NSLayoutAttribute(a), 0,
                 UILayoutPriorityRequired);
    }
    return out;
}

} // namespace

std::vector<std::shared_ptr<NSLayoutConstraint>> NSLayoutConstraint::constraintsWithVisualFormat_options_metrics_views(
    const std::string& format, NSLayoutFormatOptions options, const Value& metrics, const Value& views) {
    // The constraints hold their views weakly, so the caller must keep the views alive.
    return Parser(format, metrics, views).parse(options);
}
