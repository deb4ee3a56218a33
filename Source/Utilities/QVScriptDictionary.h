#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

// The name of the exception a web script sees when a write is refused.
inline constexpr char QVWebScriptException[] = "WebScriptException";

// A read-only dictionary handed to web scripts: reads go to the wrapped dictionary, every write is
// refused with a web-script exception.
class QVScriptDictionary : public NSObject {
public:
    QVScriptDictionary() = default;
    explicit QVScriptDictionary(Value dictionary) : dictionary_(std::move(dictionary)) {}

    const Value& dictionary() const { return dictionary_; }

    // The wrapped dictionary's value for the key; null when absent.
    Value valueForKey(std::string_view key) const override;
    // Raises QVWebScriptException with "<key> is readonly".
    void setValue_forKey(const Value& value, std::string_view key) override;

    // Scripts may see every key.
    static bool isKeyExcludedFromWebScript(std::string_view key);
    std::vector<std::string> attributeKeys() const;

    // "<base description> Dictionary:<the dictionary>".
    std::string description() const override;

private:
    Value dictionary_;
};
