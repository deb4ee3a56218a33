/*
 * Builds and reads the arrays that carry a retrieval result; a null payload is left out, so
 * element 1 is never a null.
 */
#include "TransactionCommand.h"

namespace RetrievalContent {

Value make(std::string_view name, Value payload) {
    if (payload.isNull()) return nameOnly(name);
    return Value::array({Value(name), std::move(payload)});
}

Value nameOnly(std::string_view name) { return Value::array({Value(name)}); }

std::string name(const Value& content) {
    const auto text = content.at(0).asString();
    return text ? std::string(*text) : std::string();
}

}  // namespace RetrievalContent
