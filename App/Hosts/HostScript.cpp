/*
 * Turns the text of a host script into a list of actions, or into the first error with its line
 * number. HostScript::parse cuts the source into lines, refuses lines that are not plain text, and
 * hands the rest to splitActions, which cuts at semicolons outside quotes. Each piece that is not
 * blank gets its own LineParser, which reads the verb and lets that verb's method take the
 * arguments off the same cursor. Methods answer false with a message as soon as something does not
 * fit, and that ends the whole parse, so a caller gets either the complete script or none of it.
 */
#include "Hosts/HostScript.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "Foundation/NSString.h"

namespace {

// Longest accepted number or seconds: a script that waits longer is certainly a mistake.
constexpr double kMaxWaitSeconds = 3600;
// How long `ax wait` waits for its label when the script does not say.
constexpr double kDefaultAxWaitSeconds = 10;
// Bounds the absolute value of x and of y in every pair; the limit itself still passes.
constexpr double kMaxCoordinate = 1e6;
// How long `press` holds when the script does not say: longer than a long press needs.
constexpr double kDefaultPressSeconds = 0.6;

bool isQuote(char c) { return c == '"' || c == '\''; }

// Reads a single action through a cursor that only moves forward. Each helper starts where the
// last one stopped, so the order of calls in a verb's method is the grammar of that verb. An
// object serves for one parse, as nothing sets the cursor back.
class LineParser {
public:
    LineParser(std::string_view text, int line) : text_(text), line_(line) {}

    // Fills in the action as it goes, so after a false return the action may be half set and must
    // be dropped. The verb must match exactly: "Tap" or "tap10,20" is an unknown action.
    bool parse(HostAction& action, std::string& error) {
        action.line = line_;
        std::string_view verb = word();
        if (verb == "tap") return tap(action, error);
        if (verb == "swipe") return swipe(action, error);
        if (verb == "scroll") return scroll(action, error);
        if (verb == "wait") return wait(action, error);
        if (verb == "snapshot") return snapshot(action, error);
        if (verb == "ax") return accessibility(action, error);
        if (verb == "type") return type(action, error);
        if (verb == "key") return key(action, error);
        if (verb == "drag") return drag(action, error);
        if (verb == "press") return press(action, error);
        error = "unknown action \"" + std::string(verb) + "\" (expected tap, press, drag, swipe, scroll, wait, snapshot, ax, type or key)";
        return false;
    }

private:
    // The carriage return counts as a space so that scripts with CRLF line ends parse like those
    // with plain newlines.
    void skipSpaces() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r')) ++pos_;
    }
    // Moves the cursor past spaces as a side effect, which finish() relies on to quote the
    // leftover text from its first visible character.
    bool atEnd() {
        skipSpaces();
        return pos_ >= text_.size();
    }
    // Answers an empty view at the end of the text, which matches no keyword, so the callers that
    // compare the result need no check of their own for a missing word. Only white space ends a
    // word; commas and quotes stay inside it.
    std::string_view word() {
        skipSpaces();
        const size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] != ' ' && text_[pos_] != '\t' && text_[pos_] != '\r') ++pos_;
        return text_.substr(start, pos_ - start);
    }
    // Reads as much as forms a number and leaves the cursor right behind it: on "10,20" it takes
    // 10 and stops at the comma. On failure the cursor stays at the start of the number.
    bool number(double& out) {
        skipSpaces();
        const char* begin = text_.data() + pos_;
        const char* end = text_.data() + text_.size();
        if (begin < end && *begin == '+') ++begin;  // from_chars takes no plus sign
        auto [ptr, ec] = std::from_chars(begin, end, out);
        // from_chars also reads "inf" and "nan". NaN has to be refused here because it would slip
        // through the range checks of the callers: it is neither below 0 nor above 3600.
        if (ec != std::errc() || !std::isfinite(out)) return false;
        pos_ = static_cast<size_t>(ptr - text_.data());
        return true;
    }
    // Takes "x,y" with optional spaces on both sides of the comma, so "10 , 20" is the same as
    // "10,20". The output is written only once both numbers have passed the range check.
    bool pair(CGPoint& out, std::string& error, const char* what) {
        double x = 0, y = 0;
        // Once one part has failed, ok stays false and the short circuits skip the remaining
        // parts, so a single message covers every way to get the pair wrong.
        bool ok = number(x);
        skipSpaces();
        ok = ok && pos_ < text_.size() && text_[pos_] == ',';
        if (ok) ++pos_;
        ok = ok && number(y);
        if (!ok) {
            error = std::string("expected ") + what + " as two numbers \"x,y\"";
            return false;
        }
        if (std::fabs(x) > kMaxCoordinate || std::fabs(y) > kMaxCoordinate) {
            error = std::string(what) + " is out of range";
            return false;
        }
        out = CGPointMake(x, y);
        return true;
    }
    // Looks at the cursor's character as it is, so spaces must have been skipped before the call.
    bool atQuote() const { return pos_ < text_.size() && isQuote(text_[pos_]); }
    // A string in double or single quotes with backslash escapes, or one bare word.
    bool string(std::string& out, std::string& error, const char* what) {
        skipSpaces();
        out.clear();
        if (atQuote()) {
            const char quote = text_[pos_++];
            while (pos_ < text_.size() && text_[pos_] != quote) {
                char c = text_[pos_++];
                // The character after a backslash is taken literally, whatever it is: \" gives a
                // quote, and \n gives the letter n, not a new line.
                if (c == '\\' && pos_ < text_.size()) c = text_[pos_++];
                out.push_back(c);
            }
            // The loop ended at the end of the text and not at a closing quote.
            if (pos_ >= text_.size()) {
                error = std::string("unterminated quoted ") + what;
                return false;
            }
            ++pos_;
        } else {
            out = std::string(word());
        }
        // Catches a missing argument and also an explicit "", so no label, path or typed text read
        // here is ever empty.
        if (out.empty()) {
            error = std::string("expected ") + what;
            return false;
        }
        return true;
    }
    // Called last by a verb whose arguments are complete: anything but spaces after them is an
    // error, so a stray extra argument is reported and not ignored.
    bool finish(std::string& error) {
        if (atEnd()) return true;
        error = "unexpected \"" + std::string(text_.substr(pos_)) + "\" at the end of the action";
        return false;
    }

    // The first character decides the form: a quote means a label, anything else must be a point.
    // A label therefore needs its quotes even when it is one word; a bare word fails as a
    // malformed point.
    bool tap(HostAction& action, std::string& error) {
        skipSpaces();
        if (atQuote()) {
            action.kind = HostAction::Kind::TapLabel;
            return string(action.text, error, "accessibility label") && finish(error);
        }
        if (atEnd()) {
            error = "tap needs a point \"x,y\" or a quoted accessibility label";
            return false;
        }
        action.kind = HostAction::Kind::TapPoint;
        action.hasPoint = true;
        return pair(action.point, error, "the point") && finish(error);
    }
    // Reads one direction word for swipe and ax scroll; the verb's name passed in only serves the
    // message.
    bool direction(HostAction& action, std::string& error, const char* what) {
        const std::string_view dir = word();
        if (dir == "left") action.direction = HostAction::Direction::Left;
        else if (dir == "right") action.direction = HostAction::Direction::Right;
        else if (dir == "up") action.direction = HostAction::Direction::Up;
        else if (dir == "down") action.direction = HostAction::Direction::Down;
        else {
            error = std::string(what) + " needs a direction: left, right, up or down";
            return false;
        }
        return true;
    }
    // Without "from x,y" hasPoint stays false, which tells the action's user that the script named
    // no starting point.
    bool swipe(HostAction& action, std::string& error) {
        action.kind = HostAction::Kind::Swipe;
        if (!direction(action, error, "swipe")) return false;
        if (atEnd()) return true;
        if (word() != "from") {
            error = "expected \"from x,y\" after the swipe's direction";
            return false;
        }
        action.hasPoint = true;
        return pair(action.point, error, "the starting point") && finish(error);
    }
    // The amount is required and "at x,y" is optional: "scroll 0,300 at 100,200" gives amount
    // (0,300), point (100,200) and hasPoint true.
    bool scroll(HostAction& action, std::string& error) {
        action.kind = HostAction::Kind::Scroll;
        if (!pair(action.amount, error, "the scroll amount")) return false;
        if (atEnd()) return true;
        if (word() != "at") {
            error = "expected \"at x,y\" after the scroll amount";
            return false;
        }
        action.hasPoint = true;
        return pair(action.point, error, "the point") && finish(error);
    }
    // A bare "wait" becomes Settle and carries no time; "wait 2" becomes Wait with 2 seconds. Both
    // 0 and 3600 are accepted.
    bool wait(HostAction& action, std::string& error) {
        if (atEnd()) {
            action.kind = HostAction::Kind::Settle;
            return true;
        }
        action.kind = HostAction::Kind::Wait;
        if (!number(action.seconds) || action.seconds < 0 || action.seconds > kMaxWaitSeconds) {
            error = "wait takes seconds between 0 and 3600";
            return false;
        }
        return finish(error);
    }
    bool snapshot(HostAction& action, std::string& error) {
        action.kind = HostAction::Kind::Snapshot;
        return string(action.text, error, "file path") && finish(error);
    }
    // The word after "ax" picks the kind, and the rest of the arguments depend on it.
    bool accessibility(HostAction& action, std::string& error) {
        const std::string_view what = word();
        if (what == "dump") {
            action.kind = HostAction::Kind::AxDump;
            // The path is optional here; without it the text stays empty, which marks a dump that
            // named no file.
            return atEnd() || (string(action.text, error, "file path") && finish(error));
        }
        if (what == "activate") {
            action.kind = HostAction::Kind::AxActivate;
            return string(action.text, error, "accessibility label") && finish(error);
        }
        if (what == "escape") {
            action.kind = HostAction::Kind::AxEscape;
            return finish(error);
        }
        if (what == "scroll") {
            action.kind = HostAction::Kind::AxScroll;
            return direction(action, error, "ax scroll") && finish(error);
        }
        if (what == "wait") {
            action.kind = HostAction::Kind::AxWait;
            // Set before the optional number is read, so that leaving it out keeps the default: ax
            // wait "Done" gives 10 seconds, ax wait "Done" 5 gives 5.
            action.seconds = kDefaultAxWaitSeconds;
            if (!string(action.text, error, "accessibility label")) return false;
            if (atEnd()) return true;
            if (!number(action.seconds) || action.seconds < 0 || action.seconds > kMaxWaitSeconds) {
                error = "ax wait takes seconds between 0 and 3600";
                return false;
            }
            return finish(error);
        }
        error = "ax needs dump, activate, escape, scroll or wait";
        return false;
    }

    bool type(HostAction& action, std::string& error) {
        action.kind = HostAction::Kind::Type;
        return string(action.text, error, "text to type") && finish(error);
    }
    // "enter" and "esc" are second spellings that end up as the same key values as "return" and
    // "escape".
    bool key(HostAction& action, std::string& error) {
        action.kind = HostAction::Kind::Key;
        const std::string_view name = word();
        if (name == "return" || name == "enter") action.key = HostAction::KeyName::Return;
        else if (name == "backspace") action.key = HostAction::KeyName::Backspace;
        else if (name == "escape" || name == "esc") action.key = HostAction::KeyName::Escape;
        else {
            error = "key needs return, backspace or escape";
            return false;
        }
        return finish(error);
    }
    // The end point travels in the amount field as an absolute position, not as a distance: "drag
    // 10,20 to 30,40" gives point (10,20) and amount (30,40).
    bool drag(HostAction& action, std::string& error) {
        action.kind = HostAction::Kind::Drag;
        action.hasPoint = true;
        if (!pair(action.point, error, "the starting point")) return false;
        if (word() != "to") {
            error = "drag needs \"x,y to x,y\"";
            return false;
        }
        return pair(action.amount, error, "the end point") && finish(error);
    }
    // The point is required and the time optional; the default is stored first and replaced when a
    // number follows.
    bool press(HostAction& action, std::string& error) {
        action.kind = HostAction::Kind::Press;
        action.hasPoint = true;
        action.seconds = kDefaultPressSeconds;
        if (!pair(action.point, error, "the point")) return false;
        if (atEnd()) return true;
        if (!number(action.seconds) || action.seconds < 0 || action.seconds > kMaxWaitSeconds) {
            error = "press takes seconds between 0 and 3600";
            return false;
        }
        return finish(error);
    }

    // Borrowed from the caller, so the script's source must outlive the parser.
    std::string_view text_;
    int line_;
    // Index of the next unread character; it equals the text's length when everything is read.
    size_t pos_ = 0;
};

// Splits at ';' outside quotes. A quote opens a string only where a word starts, so that a bare word
// such as Don't stays one word.
std::vector<std::string_view> splitActions(std::string_view line) {
    // The parts are views into the line and may be blank. For example, tap "a;b"; wait 2 gives two
    // parts, tap "a;b" and wait 2, the latter with its leading space.
    std::vector<std::string_view> parts;
    char quote = 0;  // the quote that opened the string we are in
    size_t start = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Inside a string the escaped character is stepped over, so that \" does not close it.
        // This has to agree with how LineParser reads strings, or the two would see different
        // ends.
        if (quote && c == '\\') {
            ++i;
        } else if (quote ? c == quote : isQuote(c) && (i == 0 || std::string_view(" \t;").find(line[i - 1]) != std::string_view::npos)) {
            // Closes the string if one is open, otherwise remembers which quote opened it, so the
            // other kind of quote is ordinary text inside.
            quote = quote ? 0 : c;
        } else if (c == ';' && !quote) {
            parts.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    // The rest after the last semicolon is a part too. With an unclosed quote it holds everything
    // up to the line's end, and LineParser then reports the missing quote.
    parts.push_back(line.substr(start));
    return parts;
}

// Tests for the same characters that LineParser skips as spaces, so a part that passes holds at
// least one word.
bool blank(std::string_view s) {
    return s.find_first_not_of(" \t\r") == std::string_view::npos;
}

} // namespace

std::string HostScriptError::description() const {
    return "line " + std::to_string(line) + ": " + message;
}

// The error pointer may be null when the caller only needs to know whether the script is good. A
// script with no actions at all is valid and gives an empty list.
std::optional<HostScript> HostScript::parse(std::string_view source, HostScriptError* error) {
    HostScript script;
    int lineNumber = 0;
    size_t start = 0;
    // The comparison includes equality so that text after the last newline, even when empty,
    // counts as a line. The loop still ends, because a line without a newline sets start to one
    // past the size.
    while (start <= source.size()) {
        size_t end = source.find('\n', start);
        if (end == std::string_view::npos) end = source.size();
        const std::string_view line = source.substr(start, end - start);
        ++lineNumber;
        // Text only: a line that is not UTF-8 or holds a control character (a NUL, an escape) is no
        // script, and echoed in a message it would cut it short or reach the terminal as a command.
        const auto control = std::find_if(line.begin(), line.end(), [](char c) {
            // Plain char may be signed, and the bytes of a UTF-8 letter beyond ASCII would then be
            // negative and count as below 0x20.
            const auto byte = static_cast<unsigned char>(c);
            return (byte < 0x20 && c != '\t' && c != '\r') || byte == 0x7f;
        });
        // Checked before comments are skipped, so comment lines have to be valid text as well.
        if (control != line.end() || !NSString::isValidUTF8(line)) {
            if (error) {
                char byte[8];
                if (control != line.end()) std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(*control));
                *error = {lineNumber, control != line.end() ? std::string("a control character (") + byte + ") is no script text"
                                                            : std::string("the line is not UTF-8 text")};
            }
            return std::nullopt;
        }
        const size_t first = line.find_first_not_of(" \t\r");
        // A '#' starts a comment only as the first visible character of a line. After an action or
        // a semicolon it is read as part of the script, and fails there.
        if (first != std::string_view::npos && line[first] != '#') {
            for (std::string_view part : splitActions(line)) {
                // Lets a trailing or doubled semicolon pass, as in "wait; ; tap 1,2;".
                if (blank(part)) continue;
                HostAction action;
                std::string message;
                if (!LineParser(part, lineNumber).parse(action, message)) {
                    if (error) *error = {lineNumber, std::move(message)};
                    return std::nullopt;
                }
                script.actions.push_back(std::move(action));
            }
        }
        start = end + 1;
    }
    return script;
}
