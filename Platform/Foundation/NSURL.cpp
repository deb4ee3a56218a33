/*
 * Splits URL text into parts, resolves relative references, builds file URLs and writes parts back
 * as text, following RFC 3986. Text is first checked byte by byte against a table of allowed
 * characters, then cut into views that parse copies into owned strings. A URL keeps the text it
 * was given, its base if there is one, and the resolved parts, still percent-encoded; some
 * accessors decode when asked. Derived URLs are made by changing a copy of the parts and writing
 * it out again. When text is refused, a separate pass retraces the same rules to say in words what
 * is wrong with it.
 */
#include "Foundation/NSURL.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "Foundation/NSString.h"

namespace {

// These tests cover ASCII alone and do not depend on the locale. They take unsigned char so that
// bytes from 0x80 up compare as large values, not as negative ones.
constexpr bool isAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool isHex(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
constexpr bool isUnreserved(unsigned char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
constexpr bool isSubDelim(unsigned char c) {
    switch (c) {
        case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
            return true;
        default:
            return false;
    }
}
constexpr bool isGenDelim(unsigned char c) {
    switch (c) {
        case ':': case '/': case '?': case '#': case '[': case ']': case '@':
            return true;
        default:
            return false;
    }
}

using Table = std::array<bool, 256>;

// Runs at compile time and marks, for one kind of URL part, the bytes that may stand unencoded.
// Unreserved characters are in each table; '%' is in none, so text that is already encoded gets
// encoded a second time.
constexpr Table makeTable(NSURLEncoding::Allowed allowed) {
    using A = NSURLEncoding::Allowed;
    Table t{};
    for (int i = 0; i < 256; ++i) {
        auto c = static_cast<unsigned char>(i);
        bool ok = isUnreserved(c);
        switch (allowed) {
            case A::Unreserved:
                break;
            case A::PathComponent:
                ok = ok || isSubDelim(c) || c == ':' || c == '@';
                break;
            case A::Path:
                ok = ok || isSubDelim(c) || c == ':' || c == '@' || c == '/';
                break;
            case A::Query:
                ok = ok || isSubDelim(c) || c == ':' || c == '@' || c == '/' || c == '?';
                break;
            case A::QueryItem:
                // '&' and '=' separate the items and their values in a query, so they must be
                // encoded inside one: "a&b=c" becomes "a%26b%3Dc".
                ok = ok || ((isSubDelim(c) || c == ':' || c == '@' || c == '/' || c == '?') && c != '&' && c != '=');
                break;
            case A::UserInfo:
                // ':' is left out because the first one in the user info ends the user name; '@'
                // because it ends the user info.
                ok = ok || isSubDelim(c);
                break;
            case A::Host:
                // Brackets and ':' are needed for IPv6 hosts such as "[::1]".
                ok = ok || isSubDelim(c) || c == '[' || c == ']' || c == ':';
                break;
        }
        t[static_cast<size_t>(i)] = ok;
    }
    return t;
}

// The caller must have checked the digit with isHex: anything else falls through to the last line
// and gives a meaningless number.
int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// substr stops at the end of the text, so text shorter than the prefix gives false.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    // Each turn shortens the input and moves at most one segment to the output. For "/a/b/../c"
    // the output grows to "/a/b", then "/../" cuts it back to "/a" and leaves "/c", which gives
    // "/a/c".
    while (!in.empty()) {
        if (startsWith(in, "../")) {
            in.remove_prefix(3);
        } else if (startsWith(in, "./")) {
            in.remove_prefix(2);
        } else if (startsWith(in, "/./")) {
            // Two of the three characters go; the second '/' stays to begin the next segment.
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (startsWith(in, "/../") || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            // Takes the last segment off the output together with its '/'. With nothing there to
            // take, ".." has no effect: "/../a" gives "/a".
            auto slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // The search skips the segment's own leading '/', so at least one character moves and
            // the loop ends.
            size_t end = in.find('/', in[0] == '/' ? 1 : 0);
            if (end == std::string_view::npos) end = in.size();
            out.append(in.substr(0, end));
            in.remove_prefix(end);
        }
    }
    return out;
}

// The bytes a URL reference may hold as they are: unreserved, sub-delims, gen-delims ('%' is checked apart).
constexpr Table kURLCharacters = [] {
    Table t{};
    for (int i = 0; i < 256; ++i) {
        const auto c = static_cast<unsigned char>(i);
        t[static_cast<size_t>(i)] = isUnreserved(c) || isSubDelim(c) || isGenDelim(c);
    }
    return t;
}();

// Checks every byte of a URL reference: only URL characters, and '%' only before two hex digits.
bool hasOnlyURLCharacters(std::string_view text) {
    // A '%' needs two more bytes in the text, so "%4" at the end is refused before anything past
    // the end is read. After a good escape the index jumps over both digits.
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (kURLCharacters[c]) continue;
        if (c != '%') return false;
        if (i + 2 >= text.size() || !isHex(static_cast<unsigned char>(text[i + 1])) ||
            !isHex(static_cast<unsigned char>(text[i + 2])))
            return false;
        i += 2;
    }
    return true;
}

// One pass over the text (find_first_of would search the set once per character).
bool hasBracket(std::string_view s) {
    for (char c : s) {
        if (c == '[' || c == ']') return true;
    }
    return false;
}

// Fills the authority's parts; false when it is not a valid authority.
bool parseAuthority(std::string_view authority, NSURL::PartsView& parts) {
    // The last '@' ends the user info, so "a@b@c" has user "a@b" and host "c".
    auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
        auto userInfo = authority.substr(0, at);
        if (hasBracket(userInfo)) return false;
        // The first ':' ends the user name and later ones belong to the password: "u:p:q" gives
        // "u" and "p:q". Without a colon substr takes the whole text and the password stays
        // absent, which differs from an empty one.
        auto colon = userInfo.find(':');
        parts.user = userInfo.substr(0, colon);
        if (colon != std::string_view::npos) parts.password = userInfo.substr(colon + 1);
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view rest;
    // An IPv6 host holds colons, so the port is looked for after the ']': "[::1]:8080" gives host
    // "[::1]", brackets kept, and rest ":8080". What stands between the brackets is not checked to
    // be an address.
    if (!authority.empty() && authority[0] == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        rest = authority.substr(close + 1);
        if (!rest.empty() && rest[0] != ':') return false;
        if (hasBracket(host.substr(1, host.size() - 2))) return false;
    } else {
        // Cutting at the last ':' leaves any earlier one in the host, where the check below
        // refuses it: "a:b:80" fails on "a:b".
        auto colon = authority.rfind(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            rest = authority.substr(colon);
        }
        if (hasBracket(host) || host.find(':') != std::string_view::npos) return false;
    }
    if (!rest.empty()) {
        auto port = rest.substr(1);
        for (char c : port)
            if (!isDigit(static_cast<unsigned char>(c))) return false;
        // This limits the length, not the value: 99999 passes. Five digits fit in an int, which
        // port() relies on.
        if (port.size() > 5) return false;
        // "host:" is accepted, with the port left absent.
        if (!port.empty()) parts.port = port;
    }
    parts.host = host;
    return true;
}

// Keeps an absent part apart from an empty one: "a?" has an empty query, "a" has none.
std::optional<std::string> ownedURLPiece(const std::optional<std::string_view>& piece) {
    if (!piece) return std::nullopt;
    return std::string(*piece);
}

std::shared_ptr<NSURL> makeURL(std::string relative, std::shared_ptr<const NSURL> base, NSURL::Parts parts) {
    return std::make_shared<NSURL>(std::move(relative), std::move(base), std::move(parts));
}

}  // namespace

namespace NSURLEncoding {

std::string percentEncode(std::string_view text, Allowed allowed) {
    // The enum value is the index below, so the order here must match the order of the
    // enumerators.
    static constexpr std::array<Table, 7> tables = {
        makeTable(Allowed::Unreserved), makeTable(Allowed::PathComponent), makeTable(Allowed::Path),
        makeTable(Allowed::QueryItem),  makeTable(Allowed::Query),         makeTable(Allowed::UserInfo),
        makeTable(Allowed::Host)};
    const Table& table = tables[static_cast<size_t>(allowed)];
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Without this cast a byte from 0x80 up could be a negative index where char is signed.
        auto c = static_cast<unsigned char>(ch);
        if (table[c]) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            // The high four bits give the first digit and the low four the second: a space, 0x20,
            // becomes "%20".
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// One broken escape makes the whole result nullopt. The decoded bytes are not checked to be UTF-8,
// and '+' stays '+'.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size() || !isHex(static_cast<unsigned char>(text[i + 1])) ||
            !isHex(static_cast<unsigned char>(text[i + 2])))
            return std::nullopt;
        out.push_back(static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2])));
        i += 2;
    }
    return out;
}

}  // namespace NSURLEncoding

// Writes the parts so that parsing the text gives the same parts back. Separators depend on a part
// being present, not on its having content, so an empty query still writes its '?'. User, password
// and port are written only along with a host.
std::string NSURL::Parts::toString() const {
    std::string out;
    if (scheme) out.append(*scheme).push_back(':');
    if (host) {
        out.append("//");
        if (user) {
            out.append(*user);
            if (password) out.append(":").append(*password);
            out.push_back('@');
        }
        out.append(*host);
        if (port) out.append(":").append(*port);
    } else if (startsWith(path, "//")) {
        // Without an authority a path may not begin with "//", or it would read back as one.
        out.append("/.");
    } else if (!scheme) {
        // A relative path whose first segment holds ':' would read back as a scheme.
        auto colon = path.find(':');
        // If the path has no '/', find gives npos, which is greater than any colon's place: "a:b"
        // becomes "./a:b", while "a/b:c" stays as it is.
        if (colon != std::string::npos && path.find('/') > colon) out.append("./");
    }
    out.append(path);
    if (query) out.append("?").append(*query);
    if (fragment) out.append("#").append(*fragment);
    return out;
}

// The parts point into the caller's text and are valid only as long as it is. The cuts go from the
// outside in: the fragment first, since it may hold '?', then the query, which may hold ':' and
// '/', then scheme, authority and path.
std::optional<NSURL::PartsView> NSURL::parseView(std::string_view text) {
    if (!hasOnlyURLCharacters(text)) return std::nullopt;
    PartsView parts;

    if (auto hash = text.find('#'); hash != std::string_view::npos) {
        auto fragment = text.substr(hash + 1);
        // The fragment begins at the first '#', so another one inside it makes the text invalid.
        if (fragment.find('#') != std::string_view::npos || hasBracket(fragment)) return std::nullopt;
        parts.fragment = fragment;
        text = text.substr(0, hash);
    }
    if (auto question = text.find('?'); question != std::string_view::npos) {
        auto query = text.substr(question + 1);
        if (hasBracket(query)) return std::nullopt;
        parts.query = query;
        text = text.substr(0, question);
    }
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    if (!text.empty() && isAlpha(static_cast<unsigned char>(text[0]))) {
        size_t i = 1;
        while (i < text.size()) {
            auto c = static_cast<unsigned char>(text[i]);
            if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.')) break;
            ++i;
        }
        // Only a ':' directly after the run of scheme characters makes it a scheme; otherwise the
        // text is left whole for the path. "localhost:8080" therefore reads as scheme "localhost"
        // and path "8080".
        if (i < text.size() && text[i] == ':') {
            parts.scheme = text.substr(0, i);
            text.remove_prefix(i + 1);
        }
    }
    if (startsWith(text, "//")) {
        text.remove_prefix(2);
        auto slash = text.find('/');
        auto authority = text.substr(0, slash);
        if (!parseAuthority(authority, parts)) return std::nullopt;
        // The path keeps its leading '/'. With no '/' after the authority, the path is empty.
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
    }
    if (hasBracket(text)) return std::nullopt;
    parts.path = text;
    return parts;
}

std::string NSURL::reasonTextIsNoURL(std::string_view text) {
    // An empty answer means the text is valid. Below, the checks go from single bytes to second
    // '#', brackets, host and port, and each relies on the earlier ones having found nothing.
    if (parseView(text)) return {};
    // The authority, as parseView finds it: after "//" (first, or after a scheme), up to '/', '?' or '#'.
    size_t authorityStart = std::string_view::npos, authorityEnd = std::string_view::npos;
    {
        size_t i = 0;
        if (!text.empty() && isAlpha(static_cast<unsigned char>(text[0]))) {
            i = 1;
            while (i < text.size() && (isAlpha(static_cast<unsigned char>(text[i])) || isDigit(static_cast<unsigned char>(text[i])) ||
                                       text[i] == '+' || text[i] == '-' || text[i] == '.'))
                ++i;
            // Without a ':' there is no scheme, and the search for "//" starts again at the
            // beginning.
            i = i < text.size() && text[i] == ':' ? i + 1 : 0;
        }
        if (text.substr(i, 2) == "//") {
            authorityStart = i + 2;
            // find_first_of gives npos when nothing ends the authority; min turns that into the
            // end of the text.
            authorityEnd = std::min(text.find_first_of("/?#", authorityStart), text.size());
        }
    }
    // Counted in characters, as a person reads the text: a letter outside ASCII is one.
    size_t position = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so the position
        // rises once per character.
        if ((c & 0xC0) != 0x80) ++position;
        if (kURLCharacters[c]) continue;
        if (c == '%') {
            const std::string at = " at character " + std::to_string(position);
            if (i + 2 < text.size() && isHex(static_cast<unsigned char>(text[i + 1])) && isHex(static_cast<unsigned char>(text[i + 2]))) {
                i += 2;
                // The two hex digits are skipped, but they are characters the reader sees and must
                // be counted.
                position += 2;
                continue;
            }
            return "the '%'" + at + " is not followed by two hexadecimal digits: write a '%' itself as %25";
        }
        if (c >= 0x80) {
            // A byte that continues no character is one of its own, as a reader shows it.
            const std::string at = " at character " + std::to_string((c & 0xC0) == 0x80 ? position + 1 : position);
            // The whole character (its UTF-8 bytes), as it must be written.
            size_t end = i + 1;
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
            // The whole character is encoded, not just its first byte: a two-byte letter such as
            // 0xC3 0xA9 is shown as "%C3%A9".
            const std::string_view character = text.substr(i, end - i);
            const std::string shown = NSString::isValidUTF8(character) ? "\"" + std::string(character) + "\"" : "a byte that is not UTF-8";
            // A host is looked up by name: percent-encoded, a name outside ASCII names no host.
            if (authorityStart != std::string_view::npos && i >= authorityStart && i < authorityEnd &&
                text.substr(i, authorityEnd - i).find('@') == std::string_view::npos)
                return "it holds " + shown + at + ", outside ASCII, in its host: write the host name in its ASCII form (\"xn--\" and its punycode)";
            return "it holds " + shown + at + ", outside ASCII: write it percent-encoded, as " +
                   NSURLEncoding::percentEncode(character, NSURLEncoding::Allowed::Unreserved);
        }
        // A space and control characters would be invisible between quotes, so they are named;
        // others are shown as they are.
        const std::string name = c == ' ' ? std::string("a space") : c < 0x20 || c == 0x7F ? NSString::codePointName(c)
                                                                                        : "'" + std::string(1, char(c)) + "'";
        return "it holds " + name + " at character " + std::to_string(position) + ", which a URL cannot hold: write it percent-encoded, as " +
               NSURLEncoding::percentEncode(text.substr(i, 1), NSURLEncoding::Allowed::Unreserved);
    }
    if (const size_t hash = text.find('#'); hash != std::string_view::npos && text.find('#', hash + 1) != std::string_view::npos)
        return "it holds a second '#': write it as %23";
    // Counts up to and including the given byte, so the first character is number 1, as in the
    // loop above.
    const auto characterAt = [&](size_t byte) {
        size_t characters = 0;
        for (size_t i = 0; i <= byte && i < text.size(); ++i)
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++characters;
        return std::to_string(characters);
    };
    const auto strayBracket = [&](size_t at) {
        return std::string("it holds a '") + text[at] + "' at character " + characterAt(at) +
               ", which a URL holds only around an IPv6 host: write it percent-encoded, as " + (text[at] == '[' ? "%5B" : "%5D");
    };
    const std::string_view authority =
        authorityStart == std::string_view::npos ? std::string_view() : text.substr(authorityStart, authorityEnd - authorityStart);
    // From here on the text holds only URL characters and at most one '#', so a bracket or the
    // authority must be at fault. The host begins after the last '@', as in parseAuthority.
    const size_t atSign = authority.rfind('@');
    const size_t hostStart = atSign == std::string_view::npos ? authorityStart : authorityStart + atSign + 1;
    for (size_t i = 0; i < text.size(); ++i)
        if ((text[i] == '[' || text[i] == ']') && (authorityStart == std::string_view::npos || i < hostStart || i >= authorityEnd))
            return strayBracket(i);
    if (authorityStart == std::string_view::npos) return "it is not a URL reference";
    const std::string_view hostAndPort = text.substr(hostStart, authorityEnd - hostStart);
    size_t portColon = hostAndPort.rfind(':');
    if (!hostAndPort.empty() && hostAndPort[0] == '[') {
        const size_t close = hostAndPort.find(']');
        if (close == std::string_view::npos) return "its host's '[' at character " + characterAt(hostStart) + " is never closed by a ']'";
        // In "[::1]:80x" the ']' is at 4, so the port's colon is at 5. Colons inside the brackets
        // do not count.
        portColon = close + 1 < hostAndPort.size() ? close + 1 : std::string_view::npos;
        // The search from 1 finds the closing ']' at the latest, so a smaller result is a second
        // '[' inside the host.
        if (const size_t inner = hostAndPort.find_first_of("[]", 1); inner < close) return strayBracket(hostStart + inner);
        if (const size_t after = close + 1; after < hostAndPort.size() && hostAndPort[after] != ':')
            return after < hostAndPort.size() && (hostAndPort[after] == '[' || hostAndPort[after] == ']')
                       ? strayBracket(hostStart + after)
                       : "its host's ']' is followed by \"" + std::string(hostAndPort.substr(after)) + "\", where only \":\" and a port may follow";
    } else {
        if (const size_t bracket = hostAndPort.find_first_of("[]"); bracket != std::string_view::npos) return strayBracket(hostStart + bracket);
        // A colon before the last one means an address without brackets: "::1" is cut into ":" and
        // "1".
        if (portColon != std::string_view::npos && hostAndPort.substr(0, portColon).find(':') != std::string_view::npos)
            return "its host \"" + std::string(hostAndPort) + "\" holds a ':': an IPv6 address is written in brackets, as http://[::1]:8080/";
    }
    const std::string_view port = portColon == std::string_view::npos ? std::string_view() : hostAndPort.substr(portColon + 1);
    if (!port.empty()) return "its port \"" + std::string(port) + "\" is not a number of at most five digits";
    return "its host or port is not host[:port]";
}

// For reading, not for decoding: control bytes and broken UTF-8 are written as %XX, so a line
// break becomes "%0A", while '%', spaces and valid characters outside ASCII stay as they are.
std::string NSURL::textShownInMessage(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    const auto escape = [&out](unsigned char c) {
        out.push_back('%');
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    };
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            escape(c);
            ++i;
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
        } else {
            // A UTF-8 character has at most four bytes, so the group stops there. If it is not
            // valid, each of its bytes is escaped: a lone 0xFF becomes "%FF".
            size_t end = i + 1;
            while (end < text.size() && end - i < 4 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
            const std::string_view character = text.substr(i, end - i);
            if (NSString::isValidUTF8(character)) {
                out.append(character);
            } else {
                for (const char b : character) escape(static_cast<unsigned char>(b));
            }
            i = end;
        }
    }
    return out;
}

// Gives the same answer as parseView without cutting the text into parts. Whoever changes what
// parseView accepts must change the short way below too.
bool NSURL::isValidReference(std::string_view text) {
    // Anything but a path of its own may hold a scheme or an authority: parsed in full.
    if (text.empty() || text[0] != '/' || (text.size() > 1 && text[1] == '/')) return parseView(text).has_value();
    // A path of its own has neither, so parseView asks only this of it: URL characters throughout, '%'
    // only before two hex digits, no bracket in the path, query or fragment, and no '#' after the first.
    static constexpr Table kPlain = [] {
        Table t = kURLCharacters;
        // Taking these three out of the table sends them past the quick test: the first '#' is let
        // through below, brackets and later ones are refused.
        for (unsigned char c : {'[', ']', '#'}) t[c] = false;
        return t;
    }();
    bool fragment = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (kPlain[c]) continue;
        if (c == '#' && !fragment) {
            fragment = true;
        } else if (c == '%' && i + 2 < text.size() && isHex(static_cast<unsigned char>(text[i + 1])) &&
                   isHex(static_cast<unsigned char>(text[i + 2]))) {
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

// Copies each view, so the result may outlive the text.
std::optional<NSURL::Parts> NSURL::parse(std::string_view text) {
    auto view = parseView(text);
    if (!view) return std::nullopt;
    Parts parts;
    parts.scheme = ownedURLPiece(view->scheme);
    parts.user = ownedURLPiece(view->user);
    parts.password = ownedURLPiece(view->password);
    parts.host = ownedURLPiece(view->host);
    parts.port = ownedURLPiece(view->port);
    parts.path = std::string(view->path);
    parts.query = ownedURLPiece(view->query);
    parts.fragment = ownedURLPiece(view->fragment);
    return parts;
}

// The parts must already be resolved against the base, while the relative text stays as it was
// given, because isEqualToURL compares it.
NSURL::NSURL(std::string relative, std::shared_ptr<const NSURL> base, Parts resolved)
    : relative_(std::move(relative)), base_(std::move(base)), parts_(std::move(resolved)) {
    // Without a base the absolute text is the relative one: absoluteString() answers it, no copy is kept.
    if (base_) absolute_ = parts_.toString();
}

std::shared_ptr<NSURL> NSURL::URLWithString(std::string_view string) {
    // The parser would accept an empty reference as an empty path; here it is no URL. Resolved
    // against a base, an empty string is valid.
    if (string.empty()) return nullptr;
    auto parts = parse(string);
    if (!parts) return nullptr;
    return makeURL(std::string(string), nullptr, std::move(*parts));
}

std::shared_ptr<NSURL> NSURL::URLWithString_relativeToURL(std::string_view string,
                                                          const std::shared_ptr<const NSURL>& base) {
    if (!base) return URLWithString(string);
    auto ref = parse(string);
    if (!ref) return nullptr;
    // These parts are resolved already, so a base that has a base of its own needs no further
    // work.
    const Parts& b = base->parts_;
    Parts t;
    if (ref->scheme) {
        t = *ref;
        t.path = removeDotSegments(ref->path);
    } else {
        // A reference such as "//h2/p" brings its own host and takes just the scheme from the
        // base.
        if (ref->hasAuthority()) {
            t = *ref;
            t.path = removeDotSegments(ref->path);
        } else {
            t.user = b.user;
            t.password = b.password;
            t.host = b.host;
            t.port = b.port;
            if (ref->path.empty()) {
                t.path = b.path;
                // A present but empty query, as in "?", replaces the base's query; an absent one
                // keeps it.
                t.query = ref->query ? ref->query : b.query;
            } else {
                if (ref->path[0] == '/') {
                    t.path = removeDotSegments(ref->path);
                } else {
                    std::string merged;
                    if (b.hasAuthority() && b.path.empty()) {
                        merged = "/" + ref->path;
                    } else {
                        auto slash = b.path.rfind('/');
                        // The base's path is kept up to and including its last '/', and the
                        // reference replaces what follows: "/a/b" and "c" give "/a/c".
                        merged = (slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) + ref->path;
                    }
                    t.path = removeDotSegments(merged);
                }
                t.query = ref->query;
            }
        }
        t.scheme = b.scheme;
    }
    // The base's fragment is not inherited in any case.
    t.fragment = ref->fragment;
    return makeURL(std::string(string), base, std::move(t));
}

std::shared_ptr<NSURL> NSURL::fileURLWithPath_isDirectory(std::string_view path, bool isDirectory) {
    std::string absolute;
    // A relative path is taken from the current directory, or from "/" when that cannot be read.
    // An empty path gives the current directory itself.
    if (path.empty() || path[0] != '/') {
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        absolute = ec ? std::string("/") : cwd.string();
        if (absolute.empty() || absolute.back() != '/') absolute.push_back('/');
    }
    absolute.append(path);
    if (isDirectory && absolute.back() != '/') absolute.push_back('/');
    return URLWithString("file://" + NSURLEncoding::percentEncode(absolute, NSURLEncoding::Allowed::Path));
}

std::shared_ptr<NSURL> NSURL::fileURLWithPath(std::string_view path) {
    // A trailing '/' settles the question without asking the disk. Otherwise the disk decides, and
    // a path that does not exist or cannot be read counts as a file.
    bool isDirectory = !path.empty() && path.back() == '/';
    if (!isDirectory) {
        std::error_code ec;
        isDirectory = std::filesystem::is_directory(std::filesystem::path(std::string(path)), ec);
    }
    return fileURLWithPath_isDirectory(path, isDirectory);
}

std::shared_ptr<NSURL> NSURL::absoluteURL() const {
    // Without a base the URL is absolute in this sense already, so the same object is returned,
    // not a copy.
    if (!base_) return std::const_pointer_cast<NSURL>(std::static_pointer_cast<const NSURL>(shared_from_this()));
    return makeURL(absoluteString(), nullptr, parts_);
}

std::optional<std::string> NSURL::scheme() const { return parts_.scheme; }

std::optional<std::string> NSURL::host() const {
    if (!parts_.host || parts_.host->empty()) return std::nullopt;
    std::string_view host = *parts_.host;
    if (host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return NSURLEncoding::percentDecode(host);
}

std::optional<int> NSURL::port() const {
    if (!parts_.port) return std::nullopt;
    int value = 0;
    // The parser lets through only one to five digits, so the conversion cannot overflow.
    std::from_chars(parts_.port->data(), parts_.port->data() + parts_.port->size(), value);
    return value;
}

std::optional<std::string> NSURL::user() const {
    if (!parts_.user) return std::nullopt;
    return NSURLEncoding::percentDecode(*parts_.user);
}

std::optional<std::string> NSURL::password() const {
    if (!parts_.password) return std::nullopt;
    return NSURLEncoding::percentDecode(*parts_.password);
}

std::string NSURL::path() const {
    // If decoding fails, the path is returned as it is written. Otherwise "%2F" becomes a '/' that
    // can no longer be told from a separator.
    std::string decoded = NSURLEncoding::percentDecode(parts_.path).value_or(parts_.path);
    // A trailing '/' is dropped, except from the root: "/a/" gives "/a" and "/" stays "/".
    if (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
    return decoded;
}

std::optional<std::string> NSURL::query() const { return parts_.query; }
std::optional<std::string> NSURL::fragment() const { return parts_.fragment; }

std::string NSURL::lastPathComponent() const {
    std::string p = path();
    // An empty path and "/" are returned as they are; without this the root would give an empty
    // name.
    if (p.size() <= 1) return p;
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::vector<std::string> NSURL::pathComponents() const {
    std::vector<std::string> components;
    std::string p = path();
    size_t i = 0;
    if (!p.empty() && p[0] == '/') {
        // The root counts as a component and empty ones are skipped: "/a//b" gives "/", "a" and
        // "b".
        components.emplace_back("/");
        i = 1;
    }
    while (i < p.size()) {
        auto slash = p.find('/', i);
        if (slash == std::string::npos) slash = p.size();
        if (slash > i) components.push_back(p.substr(i, slash - i));
        i = slash + 1;
    }
    return components;
}

std::string NSURL::pathExtension() const {
    std::string last = lastPathComponent();
    auto dot = last.rfind('.');
    // A leading or trailing dot starts no extension: ".profile" and "a." give an empty string,
    // "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return {};
    return last.substr(dot + 1);
}

bool NSURL::isFileURL() const {
    if (!parts_.scheme || parts_.scheme->size() != 4) return false;
    std::string lower;
    // Setting bit 0x20 makes ASCII capitals small. Digits, '+', '-' and '.' have it set already,
    // so nothing else in a scheme can turn into a letter.
    for (char c : *parts_.scheme) lower.push_back(static_cast<char>(c | 0x20));
    return lower == "file";
}

std::shared_ptr<NSURL> NSURL::URLByAppendingPathComponent(std::string_view component) const {
    Parts p = parts_;
    if (p.path.empty() || p.path.back() != '/') p.path.push_back('/');
    p.path.append(NSURLEncoding::percentEncode(component, NSURLEncoding::Allowed::Path));
    std::string text = p.toString();
    // No base is passed on, because the copied parts are already resolved against it.
    return makeURL(std::move(text), nullptr, std::move(p));
}

std::shared_ptr<NSURL> NSURL::URLByDeletingLastPathComponent() const {
    Parts p = parts_;
    std::string_view path = p.path;
    // A trailing '/' belongs to the last component, so "/a/b" and "/a/b/" both give "/a/". The
    // root stays "/", and "a" gives an empty path.
    if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    p.path = slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
    std::string text = p.toString();
    return makeURL(std::move(text), nullptr, std::move(p));
}

bool NSURL::isEqualToURL(const NSURL& other) const {
    if (this == &other) return true;
    if (relative_ != other.relative_) return false;
    if (!base_ || !other.base_) return !base_ && !other.base_;
    return base_->isEqualToURL(*other.base_);
}

bool NSURL::isEqual(const Value& other) const {
    auto url = other.asObject<NSURL>();
    return url && isEqualToURL(*url);
}

// Equal URLs have the same absolute text and so the same hash. URLs that are split differently may
// share a hash without being equal.
size_t NSURL::hash() const { return std::hash<std::string>{}(absoluteString()); }

std::optional<std::string> NSURL::normalizedHTTPHost(std::string_view text) {
    std::string candidate(text);
    // Without a scheme in front, "localhost:8080" would parse as scheme "localhost".
    if (candidate.find("://") == std::string::npos) candidate = "http://" + candidate;
    auto parts = NSURL::parse(candidate);
    if (!parts || !parts->scheme || !parts->host || parts->host->empty()) return std::nullopt;
    const std::string scheme = NSString::lowercaseString(*parts->scheme);
    if (scheme != "http" && scheme != "https") return std::nullopt;
    if (parts->user || parts->password || parts->query || parts->fragment) return std::nullopt;
    if (!parts->path.empty() && parts->path != "/") return std::nullopt;
    std::string host = scheme + "://" + *parts->host;
    if (parts->port) {
        if (parts->port->empty()) return std::nullopt;
        const long port = std::strtol(parts->port->c_str(), nullptr, 10);
        // The parser limits only the number of digits; here 0 and values such as 99999 are
        // refused.
        if (port <= 0 || port > 65535) return std::nullopt;
        host += ":" + *parts->port;
    }
    return host;
}
