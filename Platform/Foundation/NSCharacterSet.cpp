/*
 * Builds immutable sets of code points on ICU's UnicodeSet and answers membership, inversion,
 * union and equality. A set is assembled in a local UnicodeSet, then goes through frozen(), which
 * moves it into a shared Impl. Operations that derive a set leave their operands alone: they
 * change a thawed copy and freeze that into a new Impl. The named sets and the empty one are built
 * at first use and kept for the life of the process.
 */
#include "Foundation/NSCharacterSet.h"

#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include "Foundation/NSCharacterSetImpl.h"

namespace {

// Takes over a finished set and freezes it before the pointer to const is handed out, so no holder
// sees it change.
std::shared_ptr<const NSCharacterSet::Impl> frozen(icu::UnicodeSet set) {
    auto impl = std::make_shared<NSCharacterSet::Impl>();
    impl->set = std::move(set);
    impl->set.freeze();
    return impl;
}

// A named set built once from an ICU pattern; the frozen set is safe to read from any thread.
NSCharacterSet fromPattern(const char16_t* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet set(icu::UnicodeString(pattern), status);
    // A pattern ICU rejects gives the empty set; the caller is not told.
    if (U_FAILURE(status)) set.clear();
    return NSCharacterSet(frozen(std::move(set)));
}

icu::UnicodeSet codePointsOf(std::string_view characters) {
    icu::UnicodeSet set;
    // Ill-formed UTF-8 is converted to U+FFFD, which then becomes a member.
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(characters.data(), int32_t(characters.size())));
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        set.add(c);
        // A code point above U+FFFF takes two UTF-16 units: U+1F600 advances the index by 2,
        // U+0041 by 1.
        i += U16_LENGTH(c);
    }
    return set;
}

NSCharacterSet asciiAlphanumericsPlus(const char16_t* extra) {
    icu::UnicodeSet set(u'0', u'9');
    // addAll adds each character of the string; add would make the whole string a single element.
    set.add(u'A', u'Z').add(u'a', u'z').addAll(icu::UnicodeString(extra));
    return NSCharacterSet(frozen(std::move(set)));
}

// A modifiable copy: copies of a frozen set are frozen too, and ignore every change.
icu::UnicodeSet thawed(const icu::UnicodeSet& frozenSet) {
    icu::UnicodeSet set;
    set.addAll(frozenSet);
    return set;
}

}  // namespace

NSCharacterSet::NSCharacterSet() {
    // Default-constructed sets share this one Impl, so impl_ is not null even for an empty set.
    static const auto* empty = new std::shared_ptr<const Impl>(frozen(icu::UnicodeSet()));
    impl_ = *empty;
}

// The expression runs once, at the first call, even when threads race for it. The object is never
// deleted, so the set stays usable while the process exits.
#define MB_NAMED_SET(name, expression)         \
    NSCharacterSet NSCharacterSet::name() {    \
        static const auto* set = new NSCharacterSet(expression); \
        return *set;                           \
    }

MB_NAMED_SET(whitespaceCharacterSet, fromPattern(u"[\\u0009[:Zs:]]"))
MB_NAMED_SET(whitespaceAndNewlineCharacterSet, fromPattern(u"[[:Z:]\\u000A-\\u000D\\u0085\\u0009]"))
MB_NAMED_SET(newlineCharacterSet, fromPattern(u"[\\u000A-\\u000D\\u0085\\u2028\\u2029]"))
MB_NAMED_SET(controlCharacterSet, fromPattern(u"[[:Cc:][:Cf:]]"))
MB_NAMED_SET(punctuationCharacterSet, fromPattern(u"[:P:]"))
MB_NAMED_SET(symbolCharacterSet, fromPattern(u"[:S:]"))
MB_NAMED_SET(decimalDigitCharacterSet, fromPattern(u"[:Nd:]"))
MB_NAMED_SET(letterCharacterSet, fromPattern(u"[[:L:][:M:]]"))
MB_NAMED_SET(lowercaseLetterCharacterSet, fromPattern(u"[:Ll:]"))
MB_NAMED_SET(uppercaseLetterCharacterSet, fromPattern(u"[[:Lu:][:Lt:]]"))
MB_NAMED_SET(alphanumericCharacterSet, fromPattern(u"[[:L:][:M:][:N:]]"))
MB_NAMED_SET(URLQueryAllowedCharacterSet, asciiAlphanumericsPlus(u"!$&'()*+,-./:;=?@_~"))
MB_NAMED_SET(URLPathAllowedCharacterSet, asciiAlphanumericsPlus(u"!$&'()*+,-./:=@_~"))
MB_NAMED_SET(URLHostAllowedCharacterSet, asciiAlphanumericsPlus(u"!$&'()*+,-.:;=[]_~"))
MB_NAMED_SET(URLFragmentAllowedCharacterSet, asciiAlphanumericsPlus(u"!$&'()*+,-./:;=?@_~"))
MB_NAMED_SET(URLUserAllowedCharacterSet, asciiAlphanumericsPlus(u"!$&'()*+,-.;=_~"))
MB_NAMED_SET(URLPasswordAllowedCharacterSet, asciiAlphanumericsPlus(u"!$&'()*+,-.;=_~"))

#undef MB_NAMED_SET

NSCharacterSet NSCharacterSet::characterSetWithCharactersInString(std::string_view characters) {
    return NSCharacterSet(frozen(codePointsOf(characters)));
}

NSCharacterSet NSCharacterSet::characterSetWithRange(char32_t location, char32_t length) {
    icu::UnicodeSet set;
    // A zero length or a start past U+10FFFF gives the empty set; the length test also keeps
    // length - 1 from wrapping.
    if (length > 0 && location <= 0x10FFFF) {
        // Compared by subtraction so that a huge length cannot overflow: from 0x10FFF0 with length
        // 0x100, 0xFF exceeds 0xF and the range ends at 0x10FFFF.
        const char32_t last = length - 1 > 0x10FFFF - location ? 0x10FFFF : location + length - 1;
        set.add(UChar32(location), UChar32(last));
    }
    return NSCharacterSet(frozen(std::move(set)));
}

bool NSCharacterSet::characterIsMember(char32_t c) const { return impl_->set.contains(UChar32(c)); }

NSCharacterSet NSCharacterSet::invertedSet() const {
    icu::UnicodeSet set = thawed(impl_->set);
    // The complement is taken within U+0000..U+10FFFF, so the empty set becomes every code point.
    set.complement();
    return NSCharacterSet(frozen(std::move(set)));
}

NSCharacterSet NSCharacterSet::setByFormingUnionWithCharacterSet(const NSCharacterSet& other) const {
    icu::UnicodeSet set = thawed(impl_->set);
    set.addAll(other.impl_->set);
    return NSCharacterSet(frozen(std::move(set)));
}

NSCharacterSet NSCharacterSet::setByAddingCharactersInString(std::string_view characters) const {
    icu::UnicodeSet set = thawed(impl_->set);
    set.addAll(codePointsOf(characters));
    return NSCharacterSet(frozen(std::move(set)));
}

NSCharacterSet NSCharacterSet::setByRemovingCharactersInString(std::string_view characters) const {
    icu::UnicodeSet set = thawed(impl_->set);
    set.removeAll(codePointsOf(characters));
    return NSCharacterSet(frozen(std::move(set)));
}

bool NSCharacterSet::operator==(const NSCharacterSet& other) const {
    // Copies share an Impl and compare equal by pointer; sets built separately are compared by
    // content.
    return impl_ == other.impl_ || impl_->set == other.impl_->set;
}
