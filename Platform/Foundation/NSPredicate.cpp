/*
 * Builds, evaluates, prints and parses conditions on objects. A predicate is a tree of shared
 * nodes: the factories create them, evaluateWithObject() walks them and sends each leaf to
 * compareValues(), and predicateFormat() turns them back into text. PredicateParser descends from
 * OR through AND and NOT to single comparisons, taking format arguments from left to right as it
 * meets them. A comparison of two constants is settled while parsing by the same compareValues(),
 * so both routes follow one set of rules.
 */
#include "Foundation/NSPredicate.h"

#include <cmath>
#include <regex>

#include "Foundation/NSException.h"
#include "Foundation/NSSortDescriptor.h"
#include "Foundation/NSStringFolding.h"

// One struct serves all kinds: value belongs to Constant, children to And, Or and Not, and the
// remaining fields to Comparison. Fields that a kind does not use keep these defaults, which
// operator== relies on because it compares them all.
struct NSPredicate::Node {
    Kind kind = Kind::Constant;
    bool value = true;
    std::string keyPath;
    NSPredicateOperatorType op = NSEqualToPredicateOperatorType;
    unsigned options = 0;
    Value constant;
    std::vector<NSPredicate> children;
};

NSPredicate NSPredicate::predicateWithValue(bool value) {
    auto n = std::make_shared<Node>();
    n->value = value;
    return NSPredicate(std::move(n));
}

NSPredicate NSPredicate::comparison(std::string keyPath, NSPredicateOperatorType op, Value constant, unsigned options) {
    auto n = std::make_shared<Node>();
    n->kind = Kind::Comparison;
    n->keyPath = std::move(keyPath);
    n->op = op;
    // Other bits are dropped here, so printing and equality see only the two options that have an
    // effect.
    n->options = options & (NSCaseInsensitivePredicateOption | NSDiacriticInsensitivePredicateOption);
    n->constant = std::move(constant);
    return NSPredicate(std::move(n));
}

namespace {
// Node and Kind are template parameters so that this free function need not name the nested types
// of NSPredicate; the factories below supply them.
template <class Node, class Kind>
std::shared_ptr<Node> compound(Kind kind, std::vector<NSPredicate> children) {
    auto n = std::make_shared<Node>();
    n->kind = kind;
    n->children = std::move(children);
    return n;
}

NSStringCompareOptions stringOptions(unsigned options) {
    NSStringCompareOptions out = 0;
    if (options & NSCaseInsensitivePredicateOption) out |= NSCaseInsensitiveSearch;
    if (options & NSDiacriticInsensitivePredicateOption) out |= NSDiacriticInsensitiveSearch;
    return out;
}

// Decodes UTF-8 so that "?" in a LIKE pattern stands for a character and not for a byte. The lead
// byte tells how many bytes follow: for C3 A9, C3 >> 5 is 6, so one follows, and (C3 & 1F) << 6 |
// 29 gives E9.
std::u32string codePoints(std::string_view s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // Also catches a sequence cut off by the end of the text, which would otherwise be read
        // past the end.
        if (extra < 0 || i + size_t(extra) >= s.size()) {
            out.push_back(c);  // a stray byte counts as one character
            ++i;
            continue;
        }
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
        out.push_back(cp);
        i += size_t(extra) + 1;
    }
    return out;
}

// "*" matches any run of characters, "?" one character; a backslash takes the next one literally.
bool likeMatch(std::string_view text, std::string_view pattern) {
    const std::u32string t = codePoints(text), p = codePoints(pattern);
    // starP and starT remember the last "*" and where its run ends. On a mismatch that run grows
    // by one character and matching resumes behind the star. For "abcbd" and "a*bd", the star
    // first takes nothing, "b" fits, "d" fails on "c", and the run grows until it is "bc" and "bd"
    // fits. Earlier stars need no second try, so there is no recursion.
    size_t ti = 0, pi = 0, starP = std::u32string::npos, starT = 0;
    while (ti < t.size()) {
        if (pi < p.size() && p[pi] == U'*') {
            starP = pi++;
            starT = ti;
            continue;
        }
        if (pi < p.size()) {
            // A backslash at the very end has nothing to escape and matches itself.
            const bool escaped = p[pi] == U'\\' && pi + 1 < p.size();
            const char32_t want = escaped ? p[pi + 1] : p[pi];
            if ((!escaped && want == U'?') || want == t[ti]) {
                pi += escaped ? 2 : 1;
                ++ti;
                continue;
            }
        }
        // Without a star to widen, a mismatch is final.
        if (starP == std::u32string::npos) return false;
        pi = starP + 1;
        ti = ++starT;
    }
    while (pi < p.size() && p[pi] == U'*') ++pi;
    // The text is used up, so the pattern may have had only stars left: "ab" matches "ab*" but not
    // "ab?".
    return pi == p.size();
}

// The whole text must match, not a part of it. A malformed pattern makes the comparison false at
// evaluation; the parser does not check patterns.
bool regexMatch(const std::string& text, const std::string& pattern) {
    try {
        return std::regex_match(text, std::regex(pattern, std::regex::ECMAScript));
    } catch (const std::regex_error&) {
        return false;
    }
}

// True for two numbers, two strings or two dates. Null is comparable with nothing, so ordering
// tests on a missing value are false.
bool comparable(const Value& a, const Value& b) {
    return !a.isNull() && !b.isNull() && a.isNumber() == b.isNumber() && a.isString() == b.isString() && a.isDate() == b.isDate() &&
           (a.isNumber() || a.isString() || a.isDate());
}
}  // namespace

NSPredicate NSPredicate::andPredicateWithSubpredicates(std::vector<NSPredicate> subpredicates) {
    return NSPredicate(compound<Node>(Kind::And, std::move(subpredicates)));
}
NSPredicate NSPredicate::orPredicateWithSubpredicates(std::vector<NSPredicate> subpredicates) {
    return NSPredicate(compound<Node>(Kind::Or, std::move(subpredicates)));
}
NSPredicate NSPredicate::notPredicateWithSubpredicate(NSPredicate subpredicate) {
    // A Not node gets exactly one child here, which evaluateWithObject() needs when it calls
    // front().
    return NSPredicate(compound<Node>(Kind::Not, std::vector<NSPredicate>{std::move(subpredicate)}));
}

// These accessors read the node whatever its kind, so check kind() first: the key path of an And
// node, for example, is just the empty default.
NSPredicate::Kind NSPredicate::kind() const { return node_->kind; }
bool NSPredicate::constantTruth() const { return node_->value; }
const std::string& NSPredicate::keyPath() const { return node_->keyPath; }
NSPredicateOperatorType NSPredicate::predicateOperatorType() const { return node_->op; }
unsigned NSPredicate::options() const { return node_->options; }
const Value& NSPredicate::constantValue() const { return node_->constant; }
const std::vector<NSPredicate>& NSPredicate::subpredicates() const { return node_->children; }

// Operators with rules of their own return from the first switch; the four orderings leave it and
// share one three-way comparison below. Not-equal, contains, in and between call back into this
// function, so the options apply inside arrays and to bounds as well.
bool NSPredicate::compareValues(const Value& value, NSPredicateOperatorType op, const Value& constant, unsigned options) {
    const NSStringCompareOptions fold = stringOptions(options);
    const bool strings = value.isString() && constant.isString();
    // Dereferences the string, so it may be called only once both values are known to be strings.
    auto folded = [&](const Value& v) { return NSString::foldedString(*v.asString(), fold); };
    switch (op) {
    case NSEqualToPredicateOperatorType:
        if (strings && fold) return folded(value) == folded(constant);
        return value == constant;
    // Defined as the negation, so exactly one of == and != holds for a given pair. The orderings
    // differ: "<" and ">=" are both false when the values are not comparable.
    case NSNotEqualToPredicateOperatorType: return !compareValues(value, NSEqualToPredicateOperatorType, constant, options);
    case NSBeginsWithPredicateOperatorType: return strings && folded(value).starts_with(folded(constant));
    case NSEndsWithPredicateOperatorType: return strings && folded(value).ends_with(folded(constant));
    case NSContainsPredicateOperatorType:
        // An array contains an element only by equality, while a string contains any substring:
        // {"abc"} CONTAINS "b" is false, "abc" CONTAINS "b" is true.
        if (const auto* items = value.asArray()) {
            for (const auto& item : *items)
                if (compareValues(item, NSEqualToPredicateOperatorType, constant, options)) return true;
            return false;
        }
        return strings && folded(value).find(folded(constant)) != std::string::npos;
    case NSLikePredicateOperatorType: return strings && likeMatch(folded(value), folded(constant));
    case NSMatchesPredicateOperatorType: return strings && regexMatch(folded(value), folded(constant));
    case NSInPredicateOperatorType:
        // The mirror image of CONTAINS, with the collection on the constant's side.
        if (const auto* items = constant.asArray()) {
            for (const auto& item : *items)
                if (compareValues(value, NSEqualToPredicateOperatorType, item, options)) return true;
            return false;
        }
        // A string constant: substring.
        return strings && folded(constant).find(folded(value)) != std::string::npos;
    case NSBetweenPredicateOperatorType:
        // Both bounds are included: for {1, 5}, 5 passes and 6 does not. Reversed bounds such as
        // {5, 1} match no number. The count is tested first so that at() is reached only with two
        // elements.
        return constant.count() == 2 && compareValues(value, NSGreaterThanOrEqualToPredicateOperatorType, constant.at(0), options) &&
               compareValues(value, NSLessThanOrEqualToPredicateOperatorType, constant.at(1), options);
    default: break;
    }
    // Ordering needs two values of one comparable kind.
    if (!comparable(value, constant)) return false;
    NSComparisonResult r;
    // With options set, the folded strings are ordered by their bytes; without them the order is
    // the one sort descriptors use.
    if (strings && fold) {
        const std::string a = folded(value), b = folded(constant);
        r = a < b ? NSOrderedAscending : (b < a ? NSOrderedDescending : NSOrderedSame);
    } else {
        r = NSSortDescriptor::compareValues(value, constant);
    }
    // Only comparable values get this far, so "<=" can safely be read as "not descending" and ">="
    // as "not ascending".
    switch (op) {
    case NSLessThanPredicateOperatorType: return r == NSOrderedAscending;
    case NSLessThanOrEqualToPredicateOperatorType: return r != NSOrderedDescending;
    case NSGreaterThanPredicateOperatorType: return r == NSOrderedDescending;
    case NSGreaterThanOrEqualToPredicateOperatorType: return r != NSOrderedAscending;
    default: return false;
    }
}

// And stops at the first false child and Or at the first true one. With no children, And is true
// and Or is false, which predicateFormat() mirrors.
bool NSPredicate::evaluateWithObject(const NSObject& object) const {
    const Node& n = *node_;
    switch (n.kind) {
    case Kind::Constant: return n.value;
    case Kind::And:
        for (const auto& c : n.children)
            if (!c.evaluateWithObject(object)) return false;
        return true;
    case Kind::Or:
        for (const auto& c : n.children)
            if (c.evaluateWithObject(object)) return true;
        return false;
    case Kind::Not: return !n.children.front().evaluateWithObject(object);
    case Kind::Comparison: break;
    }
    Value value;
    // SELF compares the object itself. shared_from_this() requires that a shared_ptr already owns
    // the object, and the const_cast is there because Value takes the pointer as non-const.
    if (n.keyPath == "SELF")
        value = Value(const_cast<NSObject&>(object).shared_from_this());
    else
        value = object.valueForKeyPathIfPresent(n.keyPath).value_or(Value());
    // A key path without a value arrives here as null, so it can still be tested against nil.
    return compareValues(value, n.op, n.constant, n.options);
}

namespace {
// Writes a constant in the syntax that parseConstant() reads: nil, YES and NO as words, arrays in
// braces.
std::string constantFormat(const Value& v) {
    if (v.isNull()) return "nil";
    if (v.isString()) {
        std::string out = "\"";
        const std::string_view text = *v.asString();
        for (char c : text) {
            // Escapes the two characters that would end or alter the literal; parseString() takes
            // any other escaped character as itself, which undoes this.
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    }
    if (const auto* items = v.asArray()) {
        std::string out = "{";
        for (size_t i = 0; i < items->size(); ++i) out += (i ? ", " : "") + constantFormat((*items)[i]);
        return out + "}";
    }
    if (v.isBool()) return v.boolValue() ? "YES" : "NO";
    return v.description();
}
}  // namespace

std::string NSPredicate::predicateFormat() const {
    const Node& n = *node_;
    // Only compound parts are put in parentheses: the text then nests no deeper than the text the
    // predicate was parsed from, so it always parses again within the nesting bound.
    auto join = [&](const char* glue) {
        std::string out;
        for (const auto& c : n.children) {
            if (!out.empty()) out += glue;
            const Kind kind = c.node_->kind;
            // An empty And or Or prints as a single word and needs no parentheses. An Or inside an
            // And does: a == 1 AND (b == 2 OR c == 3).
            const bool compound = (kind == Kind::And || kind == Kind::Or) && !c.node_->children.empty();
            out += compound ? "(" + c.predicateFormat() + ")" : c.predicateFormat();
        }
        return out;
    };
    switch (n.kind) {
    case Kind::Constant: return n.value ? "TRUEPREDICATE" : "FALSEPREDICATE";
    case Kind::And: return n.children.empty() ? "TRUEPREDICATE" : join(" AND ");
    case Kind::Or: return n.children.empty() ? "FALSEPREDICATE" : join(" OR ");
    // There is one child, so the glue goes unused; join() is called for its parentheses.
    case Kind::Not: return "NOT " + join("");
    case Kind::Comparison: break;
    }
    const char* op = "==";
    switch (n.op) {
    case NSLessThanPredicateOperatorType: op = "<"; break;
    case NSLessThanOrEqualToPredicateOperatorType: op = "<="; break;
    case NSGreaterThanPredicateOperatorType: op = ">"; break;
    case NSGreaterThanOrEqualToPredicateOperatorType: op = ">="; break;
    case NSEqualToPredicateOperatorType: op = "=="; break;
    case NSNotEqualToPredicateOperatorType: op = "!="; break;
    case NSMatchesPredicateOperatorType: op = "MATCHES"; break;
    case NSLikePredicateOperatorType: op = "LIKE"; break;
    case NSBeginsWithPredicateOperatorType: op = "BEGINSWITH"; break;
    case NSEndsWithPredicateOperatorType: op = "ENDSWITH"; break;
    case NSInPredicateOperatorType: op = "IN"; break;
    case NSContainsPredicateOperatorType: op = "CONTAINS"; break;
    case NSBetweenPredicateOperatorType: op = "BETWEEN"; break;
    }
    std::string options;
    if (n.options) {
        options = "[";
        if (n.options & NSCaseInsensitivePredicateOption) options += "c";
        if (n.options & NSDiacriticInsensitivePredicateOption) options += "d";
        options += "]";
    }
    // Options follow the operator without a space, because parseOptions() looks for the bracket
    // right there: name CONTAINS[cd] "x".
    return n.keyPath + " " + op + options + " " + constantFormat(n.constant);
}

bool NSPredicate::operator==(const NSPredicate& other) const {
    // A shared node is equal without a walk. Otherwise the trees are compared field by field and
    // children in order, so "a AND b" differs from "b AND a" although both give the same answers.
    if (node_ == other.node_) return true;
    const Node& a = *node_;
    const Node& b = *other.node_;
    return a.kind == b.kind && a.value == b.value && a.keyPath == b.keyPath && a.op == b.op && a.options == b.options &&
           a.constant == b.constant && a.children == b.children;
}

// ---- The format parser ---------------------------------------------------------------------------

namespace {

// A recursive-descent reader of the predicate language. Nesting is bounded so that hostile input
// cannot exhaust the stack.
class PredicateParser {
public:
    // Keeps a view and a reference, not copies, so the text and the arguments must outlive the
    // parser.
    PredicateParser(std::string_view text, const Value::Array& arguments) : text_(text), arguments_(arguments) {}

    std::optional<NSPredicate> run(std::string* error) {
        auto result = parseOr();
        skipSpace();
        // A complete predicate followed by more text is an error: the grammar must use up the
        // whole input.
        if (result && pos_ != text_.size()) fail("unexpected text at " + std::to_string(pos_));
        // The recorded error decides, not the result, because some steps such as parseOptions()
        // report only through error_.
        if (!error_.empty()) {
            if (error) *error = error_;
            return std::nullopt;
        }
        return result;
    }

private:
    // Applies to depth_, which counts parentheses and NOT together, and separately to the nesting
    // of array literals.
    static constexpr int kMaxDepth = 100;

    void fail(std::string message) {
        // The first message is kept, since it names the place where parsing went wrong.
        if (error_.empty()) error_ = std::move(message);
    }
    void skipSpace() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }
    bool atEnd() {
        skipSpace();
        return pos_ >= text_.size();
    }
    // Shared by key paths and the end test of keywords, so a property called "order" is not read
    // as OR followed by "der".
    static bool wordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#'; }
    // A keyword, case-insensitive and whole-word.
    bool keyword(std::string_view word) {
        // The word passed in must be upper case, because only the text is converted. When there is
        // no match, nothing but leading space has been consumed, so the callers can try one word
        // after another.
        skipSpace();
        // pos_ never exceeds the text's size, so this subtraction cannot wrap.
        if (text_.size() - pos_ < word.size()) return false;
        for (size_t i = 0; i < word.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(text_[pos_ + i])) != word[i]) return false;
        if (pos_ + word.size() < text_.size() && wordChar(text_[pos_ + word.size()])) return false;
        pos_ += word.size();
        return true;
    }
    bool symbol(std::string_view s) {
        skipSpace();
        // No boundary test as for keywords: "a<5" needs no spaces, but a short symbol also matches
        // the start of a longer one.
        if (text_.substr(pos_).starts_with(s)) {
            pos_ += s.size();
            return true;
        }
        return false;
    }

    // OR binds loosest, so a == 1 OR b == 2 AND c == 3 becomes Or(a, And(b, c)). Each parenthesis
    // comes back through here, which is why depth is counted at this level.
    std::optional<NSPredicate> parseOr() {
        if (++depth_ > kMaxDepth) {
            fail("nesting too deep");
            return std::nullopt;
        }
        auto first = parseAnd();
        std::vector<NSPredicate> parts;
        if (first) parts.push_back(*first);
        while (first && (keyword("OR") || symbol("||"))) {
            auto next = parseAnd();
            if (!next) return std::nullopt;
            parts.push_back(*next);
        }
        // Failed parses return without this step; that does no harm, as the first failure ends the
        // whole parse.
        --depth_;
        if (!first) return std::nullopt;
        // A chain such as a OR b OR c becomes one node with three children, and a single part is
        // returned without a wrapper.
        return parts.size() == 1 ? parts.front() : NSPredicate::orPredicateWithSubpredicates(std::move(parts));
    }
    // Does not count depth: a chain of ANDs is a loop, and deeper recursion passes through
    // parseNot() or parseOr().
    std::optional<NSPredicate> parseAnd() {
        auto first = parseNot();
        std::vector<NSPredicate> parts;
        if (first) parts.push_back(*first);
        while (first && (keyword("AND") || symbol("&&"))) {
            auto next = parseNot();
            if (!next) return std::nullopt;
            parts.push_back(*next);
        }
        if (!first) return std::nullopt;
        return parts.size() == 1 ? parts.front() : NSPredicate::andPredicateWithSubpredicates(std::move(parts));
    }
    std::optional<NSPredicate> parseNot() {
        // NOT binds tighter than AND: NOT a == 1 AND b == 2 negates only the first comparison. A
        // "!" directly followed by "=" is not taken as a negation.
        if (keyword("NOT") || (symbol("!") && (pos_ >= text_.size() || text_[pos_] != '='))) {
            // parseNot() calls itself, so a long run of "!" must count toward the bound as
            // parentheses do.
            if (++depth_ > kMaxDepth) {
                fail("nesting too deep");
                return std::nullopt;
            }
            auto inner = parseNot();
            --depth_;
            if (!inner) return std::nullopt;
            return NSPredicate::notPredicateWithSubpredicate(*inner);
        }
        return parsePrimary();
    }
    std::optional<NSPredicate> parsePrimary() {
        // A parenthesis always opens a group of predicates; lists of values use braces.
        if (symbol("(")) {
            auto inner = parseOr();
            if (!inner) return std::nullopt;
            if (!symbol(")")) {
                fail("missing )");
                return std::nullopt;
            }
            return inner;
        }
        if (keyword("TRUEPREDICATE")) return NSPredicate::predicateWithValue(true);
        if (keyword("FALSEPREDICATE")) return NSPredicate::predicateWithValue(false);
        return parseComparison();
    }

    std::optional<std::string> parseKeyPath() {
        skipSpace();
        // Takes the path from the arguments as it stands, so it may hold characters that the scan
        // below would stop at.
        if (symbol("%K")) {
            const Value* argument = nextArgument();
            if (!argument || !argument->isString() || argument->asString()->empty()) {
                fail("%K needs a key path string");
                return std::nullopt;
            }
            return std::string(*argument->asString());
        }
        const size_t start = pos_;
        while (pos_ < text_.size() && (wordChar(text_[pos_]) || text_[pos_] == '.' || text_[pos_] == '@')) ++pos_;
        if (pos_ == start) {
            fail("expected a key path at " + std::to_string(start));
            return std::nullopt;
        }
        std::string path(text_.substr(start, pos_ - start));
        // evaluateWithObject() tests for exactly "SELF", so the accepted spellings are reduced to
        // it.
        if (path == "self" || path == "SELF" || path == "Self") path = "SELF";
        return path;
    }

    const Value* nextArgument() {
        if (argumentIndex_ >= arguments_.size()) {
            fail("too few arguments for the format");
            return nullptr;
        }
        // %K and the value specifiers share this index: "%K == %@" takes its path from the first
        // argument and its value from the second.
        return &arguments_[argumentIndex_++];
    }

    std::optional<NSPredicateOperatorType> parseOperator() {
        skipSpace();
        struct Op {
            std::string_view text;
            NSPredicateOperatorType type;
            bool word;
        };
        static constexpr Op kOps[] = {
            {"==", NSEqualToPredicateOperatorType, false},      {"!=", NSNotEqualToPredicateOperatorType, false},
            {"<>", NSNotEqualToPredicateOperatorType, false},   {"<=", NSLessThanOrEqualToPredicateOperatorType, false},
            {"=<", NSLessThanOrEqualToPredicateOperatorType, false}, {">=", NSGreaterThanOrEqualToPredicateOperatorType, false},
            {"=>", NSGreaterThanOrEqualToPredicateOperatorType, false}, {"<", NSLessThanPredicateOperatorType, false},
            {">", NSGreaterThanPredicateOperatorType, false},   {"=", NSEqualToPredicateOperatorType, false},
            {"BEGINSWITH", NSBeginsWithPredicateOperatorType, true}, {"ENDSWITH", NSEndsWithPredicateOperatorType, true},
            {"CONTAINS", NSContainsPredicateOperatorType, true}, {"LIKE", NSLikePredicateOperatorType, true},
            {"MATCHES", NSMatchesPredicateOperatorType, true},   {"IN", NSInPredicateOperatorType, true},
            {"BETWEEN", NSBetweenPredicateOperatorType, true},
        };
        // The first entry that fits wins, so longer symbols must stand before their prefixes: with
        // "<" ahead of "<=", the text "<= 5" would leave "= 5" behind.
        for (const auto& op : kOps)
            if (op.word ? keyword(op.text) : symbol(op.text)) return op.type;
        fail("expected an operator at " + std::to_string(pos_));
        return std::nullopt;
    }

    unsigned parseOptions() {
        // The bracket must follow the operator directly. After a space it is not seen here, and
        // parseConstant() then rejects it.
        if (pos_ >= text_.size() || text_[pos_] != '[') return 0;
        const size_t close = text_.find(']', pos_);
        if (close == std::string_view::npos) {
            fail("unclosed option list");
            // Zero also means "no options", so callers have to look at error_ to notice a failure.
            return 0;
        }
        unsigned options = 0;
        for (size_t i = pos_ + 1; i < close; ++i) {
            switch (std::tolower(static_cast<unsigned char>(text_[i]))) {
            case 'c': options |= NSCaseInsensitivePredicateOption; break;
            case 'd': options |= NSDiacriticInsensitivePredicateOption; break;
            case 'n': break;  // normalized: strings are compared as stored
            default: fail("unknown comparison option"); return 0;
            }
        }
        pos_ = close + 1;
        return options;
    }

    // Whether a value, not a key path, stands at the reading position ("1 == %d", "%@ == nil").
    bool atConstant() {
        skipSpace();
        if (pos_ >= text_.size()) return false;
        const char c = text_[pos_];
        // Every specifier but %K stands for a value.
        if (c == '%') return pos_ + 1 >= text_.size() || text_[pos_ + 1] != 'K';
        if (c == '"' || c == '\'' || c == '{' || c == '-' || c == '+' || c == '.' || std::isdigit(static_cast<unsigned char>(c)))
            return true;
        // The keywords are tried only to look ahead; the position is put back so that
        // parseConstant() can read the word itself.
        const size_t start = pos_;
        const bool word = keyword("NIL") || keyword("NULL") || keyword("TRUE") || keyword("YES") || keyword("FALSE") || keyword("NO");
        pos_ = start;
        return word;
    }

    std::optional<NSPredicate> parseComparison() {
        if (atConstant()) {
            // Two values: the comparison is decided here, once, and is true or false for every object.
            // (Read as a key path, "1" would name a property no object has.)
            auto left = parseConstant(0);
            if (!left || !error_.empty()) return std::nullopt;
            auto op = parseOperator();
            if (!op) return std::nullopt;
            const unsigned options = parseOptions();
            auto right = parseConstant(0);
            if (!right || !error_.empty()) return std::nullopt;
            // Checked while parsing so that a wrong bound list is reported; compareValues() would
            // just answer false.
            if (*op == NSBetweenPredicateOperatorType && right->count() != 2) {
                fail("BETWEEN needs two bounds");
                return std::nullopt;
            }
            // "1 == 1" thus becomes the same node as TRUEPREDICATE, and the original comparison is
            // not kept.
            return NSPredicate::predicateWithValue(NSPredicate::compareValues(*left, *op, *right, options));
        }
        auto keyPath = parseKeyPath();
        if (!keyPath) return std::nullopt;
        auto op = parseOperator();
        if (!op) return std::nullopt;
        const unsigned options = parseOptions();
        // The right side is always a value: "a == b" with two key paths fails here, and so does "5
        // < a" above.
        auto constant = parseConstant(0);
        if (!constant || !error_.empty()) return std::nullopt;
        if (*op == NSBetweenPredicateOperatorType && constant->count() != 2) {
            fail("BETWEEN needs two bounds");
            return std::nullopt;
        }
        return NSPredicate::comparison(std::move(*keyPath), *op, std::move(*constant), options);
    }

    std::optional<Value> parseConstant(int depth) {
        skipSpace();
        // Counts array nesting only, apart from depth_, so {{1}} reaches depth 2 for the innermost
        // value.
        if (depth > kMaxDepth) {
            fail("nesting too deep");
            return std::nullopt;
        }
        if (pos_ >= text_.size()) {
            fail("expected a value at the end");
            return std::nullopt;
        }
        const char c = text_[pos_];
        if (c == '%') return parseArgument();
        if (c == '"' || c == '\'') return parseString(c);
        if (c == '{') {
            ++pos_;
            Value::Array items;
            if (symbol("}")) return Value(std::move(items));
            for (;;) {
                // A comma must be followed by another value, so {1,} is an error while {} is an
                // empty array.
                auto item = parseConstant(depth + 1);
                if (!item) return std::nullopt;
                items.push_back(std::move(*item));
                if (symbol("}")) return Value(std::move(items));
                if (!symbol(",")) {
                    fail("expected , or } in an array");
                    return std::nullopt;
                }
            }
        }
        if (keyword("NIL") || keyword("NULL")) return Value();
        if (keyword("TRUE") || keyword("YES")) return Value(true);
        if (keyword("FALSE") || keyword("NO")) return Value(false);
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') return parseNumber();
        fail("expected a value at " + std::to_string(pos_));
        return std::nullopt;
    }

    std::optional<Value> parseNumber() {
        const size_t start = pos_;
        if (text_[pos_] == '-' || text_[pos_] == '+') ++pos_;
        bool real = false;
        // A sign belongs to the number only right after "e": "1e-3" is read whole, while "1-3"
        // stops after the 1.
        while (pos_ < text_.size() &&
               (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E' ||
                ((text_[pos_] == '-' || text_[pos_] == '+') && (text_[pos_ - 1] == 'e' || text_[pos_ - 1] == 'E')))) {
            if (!std::isdigit(static_cast<unsigned char>(text_[pos_]))) real = true;
            ++pos_;
        }
        // Copied because strtoll and strtod need a terminated string, which a view does not
        // promise.
        const std::string number(text_.substr(start, pos_ - start));
        char* end = nullptr;
        if (!real) {
            errno = 0;
            const long long v = std::strtoll(number.c_str(), &end, 10);
            // An integer too large for 64 bits is read again as a double: 9223372036854775808 is
            // accepted with the precision a double has.
            if (end != number.c_str() + number.size() || errno == ERANGE) real = true;
            else return Value(int64_t(v));
        }
        const double d = std::strtod(number.c_str(), &end);
        // The scan above is loose, so this is the real check: "1.2.3" and a lone "-" are not used
        // up by strtod, and "1e999" is not finite.
        if (end != number.c_str() + number.size() || number.empty() || !std::isfinite(d)) {
            fail("malformed number at " + std::to_string(start));
            return std::nullopt;
        }
        return Value(d);
    }

    std::optional<Value> parseString(char quote) {
        ++pos_;
        std::string out;
        while (pos_ < text_.size() && text_[pos_] != quote) {
            char c = text_[pos_++];
            if (c == '\\' && pos_ < text_.size()) {
                const char e = text_[pos_++];
                switch (e) {
                case 'n': c = '\n'; break;
                case 't': c = '\t'; break;
                case 'r': c = '\r'; break;
                case '0': c = '\0'; break;
                // An unknown escape gives the character itself. To pass a backslash on to LIKE or
                // MATCHES, the text must therefore double it: "a\\*" reaches likeMatch() as a\*
                // and matches a literal star.
                default: c = e; break;
                }
            }
            out += c;
        }
        // The loop ended without meeting the closing quote.
        if (pos_ >= text_.size()) {
            fail("unterminated string");
            return std::nullopt;
        }
        ++pos_;
        return Value(std::move(out));
    }

    std::optional<Value> parseArgument() {
        ++pos_;  // '%'
        // Length modifiers are skipped, so %ld and %lld are read like %d.
        size_t end = pos_;
        while (end < text_.size() && (text_[end] == 'l' || text_[end] == 'h' || text_[end] == 'q')) ++end;
        if (end >= text_.size()) {
            fail("incomplete format specifier");
            return std::nullopt;
        }
        const char spec = text_[end];
        pos_ = end + 1;
        if (spec == '%') {
            fail("%% is not a value");
            return std::nullopt;
        }
        const Value* argument = nextArgument();
        if (!argument) return std::nullopt;
        switch (spec) {
        // Passes the argument on unchanged, so it can also supply an array for IN or BETWEEN, or
        // null.
        case '@': return *argument;
        case 'd':
        case 'i':
        case 'u':
            // Leaving the switch leads to the "does not fit" error below; a string is not
            // converted to a number.
            if (!argument->isNumber()) break;
            return Value(argument->integerValue());
        case 'f':
        case 'g':
        case 'e':
            if (!argument->isNumber()) break;
            return Value(argument->doubleValue());
        case 's':
            if (!argument->isString()) break;
            return *argument;
        default: fail(std::string("unknown format specifier %") + spec); return std::nullopt;
        }
        fail(std::string("argument does not fit %") + spec);
        return std::nullopt;
    }

    std::string_view text_;
    const Value::Array& arguments_;
    size_t argumentIndex_ = 0;
    size_t pos_ = 0;
    int depth_ = 0;
    // Empty as long as nothing has failed.
    std::string error_;
};

}  // namespace

// Reports failure through the empty result. The message is written only on failure, and error may
// be null.
std::optional<NSPredicate> NSPredicate::parse(std::string_view format, const Value::Array& arguments, std::string* error) {
    return PredicateParser(format, arguments).run(error);
}

NSPredicate NSPredicate::predicateWithFormat(std::string_view format, const Value::Array& arguments) {
    std::string error;
    auto predicate = parse(format, arguments, &error);
    // The dereference below relies on raise() not returning.
    if (!predicate) NSException::raise(NSInvalidArgumentException, "Unable to parse the format string \"" + std::string(format) + "\": " + error);
    return *predicate;
}
