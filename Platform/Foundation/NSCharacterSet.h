#pragma once

#include <memory>
#include <string_view>

// A set of Unicode code points, immutable and cheap to copy (the set itself is shared). The named
// sets follow the platform's definitions in terms of Unicode general categories, backed by ICU.
class NSCharacterSet {
public:
    // Spaces (general category Zs) and tab; no line breaks.
    static NSCharacterSet whitespaceCharacterSet();
    // Category Z, U+000A..U+000D and U+0085.
    static NSCharacterSet whitespaceAndNewlineCharacterSet();
    // U+000A..U+000D, U+0085, U+2028, U+2029.
    static NSCharacterSet newlineCharacterSet();
    // Categories Cc and Cf.
    static NSCharacterSet controlCharacterSet();
    static NSCharacterSet punctuationCharacterSet();     // category P
    static NSCharacterSet symbolCharacterSet();          // category S
    static NSCharacterSet decimalDigitCharacterSet();    // category Nd
    static NSCharacterSet letterCharacterSet();          // categories L and M
    static NSCharacterSet lowercaseLetterCharacterSet(); // category Ll
    static NSCharacterSet uppercaseLetterCharacterSet(); // categories Lu and Lt
    static NSCharacterSet alphanumericCharacterSet();    // categories L, M and N
    // The characters a URL component may hold unescaped: ASCII letters and digits plus the
    // component's own sub-delimiters.
    static NSCharacterSet URLQueryAllowedCharacterSet();     // !$&'()*+,-./:;=?@_~
    static NSCharacterSet URLPathAllowedCharacterSet();      // !$&'()*+,-./:=@_~
    static NSCharacterSet URLHostAllowedCharacterSet();      // !$&'()*+,-.:;=[]_~
    static NSCharacterSet URLFragmentAllowedCharacterSet();  // !$&'()*+,-./:;=?@_~
    static NSCharacterSet URLUserAllowedCharacterSet();      // !$&'()*+,-.;=_~
    static NSCharacterSet URLPasswordAllowedCharacterSet();  // !$&'()*+,-.;=_~

    // The code points of a UTF-8 string.
    static NSCharacterSet characterSetWithCharactersInString(std::string_view characters);
    // The code points location ..< location + length.
    static NSCharacterSet characterSetWithRange(char32_t location, char32_t length);

    // The empty set.
    NSCharacterSet();

    bool characterIsMember(char32_t c) const;
    bool longCharacterIsMember(char32_t c) const { return characterIsMember(c); }
    NSCharacterSet invertedSet() const;
    NSCharacterSet setByFormingUnionWithCharacterSet(const NSCharacterSet& other) const;
    NSCharacterSet setByAddingCharactersInString(std::string_view characters) const;
    NSCharacterSet setByRemovingCharactersInString(std::string_view characters) const;

    bool operator==(const NSCharacterSet& other) const;

    struct Impl;
    explicit NSCharacterSet(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    const Impl& impl() const { return *impl_; }

private:
    std::shared_ptr<const Impl> impl_;
};
