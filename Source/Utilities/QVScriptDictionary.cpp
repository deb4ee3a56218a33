/*
 * Shows a wrapped dictionary to scripts through key-value coding: reads are looked up in it, and
 * writes raise an exception.
 */
#include "Utilities/QVScriptDictionary.h"

#include "Foundation/NSException.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVScriptDictionary, NSObject);

Value QVScriptDictionary::valueForKey(std::string_view key) const { return dictionary_[key]; }

// The key is not looked up first, so writing an absent key is refused just the same.
void QVScriptDictionary::setValue_forKey(const Value&, std::string_view key) {
    NSException::raise(QVWebScriptException, NSString::stringWithFormat("%@ is readonly", key));
}

bool QVScriptDictionary::isKeyExcludedFromWebScript(std::string_view) { return false; }

std::vector<std::string> QVScriptDictionary::attributeKeys() const {
    std::vector<std::string> keys;
    // Without a dictionary inside, the list of keys is empty.
    if (const auto* entries = dictionary_.asDictionary()) {
        for (const auto& [key, value] : *entries) keys.push_back(key);
    }
    return keys;
}

std::string QVScriptDictionary::description() const {
    return NSString::stringWithFormat("%@ Dictionary:%@", NSObject::description(), dictionary_.description());
}
