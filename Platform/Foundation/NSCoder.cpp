/*
 * Gives the overridable encode and decode members defaults that do nothing or answer empty values,
 * so a subclass overrides just the half it supports.
 */
#include "Foundation/NSCoder.h"

// Dropped writes record no error, so error() does not reveal them.
void NSCoder::encodeObject_forKey(const Value&, std::string_view) {}
void NSCoder::encodeBool_forKey(bool, std::string_view) {}
void NSCoder::encodeInt64_forKey(int64_t, std::string_view) {}
void NSCoder::encodeDouble_forKey(double, std::string_view) {}
void NSCoder::encodeBytes_length_forKey(const void*, size_t, std::string_view) {}

// These answers agree with containsValueForKey below, which reports every key as absent.
Value NSCoder::decodeObjectForKey(std::string_view) { return Value(); }
bool NSCoder::decodeBoolForKey(std::string_view) { return false; }
int64_t NSCoder::decodeInt64ForKey(std::string_view) { return 0; }
double NSCoder::decodeDoubleForKey(std::string_view) { return 0; }
std::optional<Value::Data> NSCoder::decodeBytesForKey(std::string_view) { return std::nullopt; }
bool NSCoder::containsValueForKey(std::string_view) const { return false; }
std::optional<Value::Type> NSCoder::storedTypeForKey(std::string_view) const { return std::nullopt; }
