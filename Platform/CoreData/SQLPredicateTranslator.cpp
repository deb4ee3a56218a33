/*
 * Walks a predicate tree and appends SQL text and bound values to one SQLFragment, usable as a
 * WHERE condition. And, Or and Not nodes recurse; comparison leaves split into row-key comparisons
 * and attribute comparisons, which use native SQL operators where these suffice and mb_compare
 * otherwise. A step that cannot express its part answers false, and translate then discards the
 * whole fragment, half-written text included. Placeholders and bindings must be appended in the
 * same order. Each leaf must yield 0 or 1 and not NULL, since NOT would leave a NULL as NULL and
 * lose the row.
 */
#include "CoreData/SQLPredicateTranslator.h"

#include "CoreData/NSManagedObject.h"
#include "CoreData/NSManagedObjectID.h"
#include "CoreData/SQLiteConnection.h"

namespace SQLPredicateTranslator {

namespace {

// Attribute types and constants are reduced to these groups, so that one check tells whether a
// column and a constant can be compared natively.
enum class ValueKind { Number, String, Date, Other };

// Types that fall to the default become Other, and a predicate or sort on such an attribute is
// then left to the caller.
ValueKind attributeKind(NSAttributeType type) {
    switch (type) {
    case NSInteger16AttributeType:
    case NSInteger32AttributeType:
    case NSInteger64AttributeType:
    case NSDecimalAttributeType:
    case NSDoubleAttributeType:
    case NSFloatAttributeType:
    case NSBooleanAttributeType: return ValueKind::Number;
    case NSStringAttributeType: return ValueKind::String;
    case NSDateAttributeType: return ValueKind::Date;
    default: return ValueKind::Other;
    }
}

ValueKind valueKind(const Value& v) {
    if (v.isNumber()) return ValueKind::Number;
    if (v.isString()) return ValueKind::String;
    if (v.isDate()) return ValueKind::Date;
    return ValueKind::Other;
}

// An object or object ID of the entity as its row number; null for anything else (it matches no row).
std::optional<Value> rowKey(const Value& v, const NSEntityDescription& entity) {
    // There are three answers: a row number, a null Value for nil or for an ID that cannot serve
    // as a key, and nullopt for a constant that is no object, which refuses the translation.
    // Callers tell nil from an unusable ID by looking at the constant again.
    if (v.isNull()) return Value();
    NSManagedObjectIDRef id = v.asObject<NSManagedObjectID>();
    if (!id)
        if (auto object = v.asObject<NSManagedObject>()) id = object->objectID();
    if (!id) return std::nullopt;
    if (id->isTemporaryID() || id->entityName() != entity.name()) return Value();
    return Value(id->primaryKey());
}

bool isStringOperator(NSPredicateOperatorType op) {
    return op == NSBeginsWithPredicateOperatorType || op == NSEndsWithPredicateOperatorType || op == NSContainsPredicateOperatorType ||
           op == NSLikePredicateOperatorType || op == NSMatchesPredicateOperatorType;
}

// Null for operators without a direct SQL sign. translateComparison calls this just for the four
// ordering operators, so it may append the result unchecked.
const char* nativeOperator(NSPredicateOperatorType op) {
    switch (op) {
    case NSLessThanPredicateOperatorType: return "<";
    case NSLessThanOrEqualToPredicateOperatorType: return "<=";
    case NSGreaterThanPredicateOperatorType: return ">";
    case NSGreaterThanOrEqualToPredicateOperatorType: return ">=";
    default: return nullptr;
    }
}

// Operator and options go into the text as integers, while the constant stays a parameter. Each
// call adds one placeholder, so the caller must push exactly one binding for it.
std::string compareCall(NSPredicateOperatorType op, unsigned options, const std::string& col) {
    return "mb_compare(" + std::to_string(int(op)) + ", " + std::to_string(options) + ", " + col + ", ?)";
}

bool translateInto(const NSPredicate& p, const NSEntityDescription& entity, SQLFragment& out);

bool translateKeyComparison(const NSPredicate& p, const std::string& col, const NSEntityDescription& entity, SQLFragment& out) {
    const Value& constant = p.constantValue();
    const auto op = p.predicateOperatorType();
    if (op == NSInPredicateOperatorType) {
        const auto* items = constant.asArray();
        if (!items) return false;
        std::string list;
        bool hasNull = false;
        for (const auto& item : *items) {
            auto key = rowKey(item, entity);
            if (!key) return false;
            // An ID without a usable key is dropped, as no row can equal it. Just a real nil in
            // the array asks for rows whose column is NULL.
            if (key->isNull()) {
                hasNull = hasNull || item.isNull();
                continue;
            }
            list += list.empty() ? "?" : ", ?";
            out.bindings.push_back(*key);
        }
        // SQL's IN answers NULL for a NULL column, hence the coalesce; an empty list becomes a
        // plain 0. Keys 3 and 7 together with a nil give (coalesce(col IN (?, ?), 0) OR col IS
        // NULL), bound to 3 and 7.
        std::string sql = list.empty() ? "0" : "coalesce(" + col + " IN (" + list + "), 0)";
        if (hasNull) sql = "(" + sql + " OR " + col + " IS NULL)";
        out.sql += sql;
        return true;
    }
    if (op != NSEqualToPredicateOperatorType && op != NSNotEqualToPredicateOperatorType) return false;
    auto key = rowKey(constant, entity);
    if (!key) return false;
    // A key that names no row of this entity still compares as the object does: unequal to all.
    if (key->isNull() && !constant.isNull()) {
        out.sql += op == NSEqualToPredicateOperatorType ? "0" : "1";
        return true;
    }
    // IS and IS NOT treat NULL as an ordinary value. A nil constant, bound as NULL, finds the
    // empty columns, and IS NOT 5 accepts a row whose column is NULL, which <> would leave out.
    out.sql += col + (op == NSEqualToPredicateOperatorType ? " IS ?" : " IS NOT ?");
    out.bindings.push_back(*key);
    return true;
}

bool translateComparison(const NSPredicate& p, const NSEntityDescription& entity, SQLFragment& out) {
    const std::string& keyPath = p.keyPath();
    auto col = column(keyPath, entity);
    if (!col) return false;
    if (keyPath == "SELF" || entity.relationshipNamed(keyPath)) {
        // A to-many column holds several row numbers in one text, so it cannot be compared with a
        // single key.
        if (const auto* r = entity.relationshipNamed(keyPath); r && r->toMany) return false;
        return translateKeyComparison(p, *col, entity, out);
    }
    // column() knew the key and it is neither SELF nor a relationship, so it names an attribute
    // and the pointer is not null.
    const ValueKind kind = attributeKind(entity.attributeNamed(keyPath)->attributeType);
    if (kind == ValueKind::Other) return false;
    const Value& constant = p.constantValue();
    const auto op = p.predicateOperatorType();
    const unsigned options = p.options();

    if (constant.isNull()) {
        // nil equals only nil; every other comparison with nil is false.
        if (op == NSEqualToPredicateOperatorType) out.sql += *col + " IS NULL";
        else if (op == NSNotEqualToPredicateOperatorType) out.sql += *col + " IS NOT NULL";
        else out.sql += "0";
        return true;
    }
    const bool sameKind = valueKind(constant) == kind;
    // Options matter for strings alone: numbers and dates use native operators whatever the
    // options say, strings just when options are 0.
    const bool plain = sameKind && (options == 0 || kind != ValueKind::String);
    switch (op) {
    case NSEqualToPredicateOperatorType:
    case NSNotEqualToPredicateOperatorType:
        if (plain) {
            out.sql += *col + (op == NSEqualToPredicateOperatorType ? " IS ?" : " IS NOT ?");
            out.bindings.push_back(constant);
            return true;
        }
        // Reached when the kinds differ or a string comparison has options. These constants are
        // refused before the kind check below could declare them unequal.
        if (constant.isObject() || constant.isArray() || constant.isDictionary() || constant.isData()) return false;
        if (!sameKind) {
            // Values of different kinds are never equal.
            out.sql += op == NSEqualToPredicateOperatorType ? "0" : "1";
            return true;
        }
        out.sql += compareCall(op, options, *col);
        out.bindings.push_back(constant);
        return true;
    case NSLessThanPredicateOperatorType:
    case NSLessThanOrEqualToPredicateOperatorType:
    case NSGreaterThanPredicateOperatorType:
    case NSGreaterThanOrEqualToPredicateOperatorType:
        // Between different kinds an ordering is false in both directions, so a number column
        // compared with the string "abc" gives 0 for < as well as for >=.
        if (!sameKind) {
            if (constant.isObject() || constant.isArray() || constant.isDictionary()) return false;
            out.sql += "0";
            return true;
        }
        // With a NULL column, col < ? is NULL and coalesce makes it 0. NOT (age < 5) therefore
        // keeps a row without an age, since nil < 5 counts as false.
        if (plain) out.sql += "coalesce(" + *col + " " + nativeOperator(op) + " ?, 0)";
        else out.sql += compareCall(op, options, *col);
        out.bindings.push_back(constant);
        return true;
    case NSInPredicateOperatorType: {
        // A string on the right of IN is not a list, so mb_compare receives the IN operator itself
        // and decides.
        if (constant.isString() && kind == ValueKind::String) {
            out.sql += compareCall(op, options, *col);
            out.bindings.push_back(constant);
            return true;
        }
        const auto* items = constant.asArray();
        if (!items) return false;
        for (const auto& item : *items)
            if (!item.isNull() && valueKind(item) == ValueKind::Other) return false;
        std::vector<std::string> terms;
        std::string list;
        std::vector<Value> listBindings;
        // For a string column with options 0, the array nil, "a", 7, "b" gives (col IS NULL OR
        // coalesce(col IN (?, ?), 0)), bound to "a" and "b"; 7 is left out. With options set, each
        // string gets its own mb_compare term instead.
        for (const auto& item : *items) {
            if (item.isNull()) {
                terms.push_back(*col + " IS NULL");
            } else if (valueKind(item) != kind) {
                continue;  // never equal
            } else if (options && kind == ValueKind::String) {
                terms.push_back(compareCall(NSEqualToPredicateOperatorType, options, *col));
                out.bindings.push_back(item);
            } else {
                list += list.empty() ? "?" : ", ?";
                listBindings.push_back(item);
            }
        }
        // The list's parameters follow the function calls' ones, as its term does.
        if (!list.empty()) terms.push_back("coalesce(" + *col + " IN (" + list + "), 0)");
        out.bindings.insert(out.bindings.end(), listBindings.begin(), listBindings.end());
        // An empty array, or one whose elements are all of other kinds, matches no row.
        if (terms.empty()) {
            out.sql += "0";
            return true;
        }
        std::string sql;
        for (const auto& t : terms) sql += (sql.empty() ? "(" : " OR ") + t;
        out.sql += sql + ")";
        return true;
    }
    case NSBetweenPredicateOperatorType: {
        if (constant.count() != 2) return false;
        const Value &lo = constant.at(0), &hi = constant.at(1);
        if (valueKind(lo) != kind || valueKind(hi) != kind) {
            if (lo.isObject() || hi.isObject()) return false;
            out.sql += "0";
            return true;
        }
        // Both bounds are included and bound lower first, and they are not swapped: with 5 and 2
        // the value 3 fails at 3 >= 5.
        if (plain) {
            out.sql += "coalesce(" + *col + " >= ? AND " + *col + " <= ?, 0)";
        } else {
            out.sql += "(" + compareCall(NSGreaterThanOrEqualToPredicateOperatorType, options, *col) + " AND " +
                       compareCall(NSLessThanOrEqualToPredicateOperatorType, options, *col) + ")";
        }
        out.bindings.push_back(lo);
        out.bindings.push_back(hi);
        return true;
    }
    default:
        if (!isStringOperator(op)) return false;
        // Just the constant has to be a string here; the column may be a number or a date, and the
        // pair is left to compareValues.
        if (!constant.isString()) {
            if (constant.isObject() || constant.isArray()) return false;
            out.sql += "0";
            return true;
        }
        out.sql += compareCall(op, options, *col);
        out.bindings.push_back(constant);
        return true;
    }
}

bool translateInto(const NSPredicate& p, const NSEntityDescription& entity, SQLFragment& out) {
    switch (p.kind()) {
    case NSPredicate::Kind::Constant: out.sql += p.constantTruth() ? "1" : "0"; return true;
    case NSPredicate::Kind::Not:
        out.sql += "NOT (";
        // A Not node must have a subpredicate, as front() on an empty vector is undefined; the
        // first is the one negated.
        if (!translateInto(p.subpredicates().front(), entity, out)) return false;
        out.sql += ")";
        return true;
    case NSPredicate::Kind::And:
    case NSPredicate::Kind::Or: {
        const bool conjunction = p.kind() == NSPredicate::Kind::And;
        // An empty And is true and an empty Or is false. Without this case the text would be "()",
        // which is a syntax error.
        if (p.subpredicates().empty()) {
            out.sql += conjunction ? "1" : "0";
            return true;
        }
        out.sql += "(";
        bool first = true;
        for (const auto& sub : p.subpredicates()) {
            if (!first) out.sql += conjunction ? " AND " : " OR ";
            first = false;
            if (!translateInto(sub, entity, out)) return false;
        }
        out.sql += ")";
        return true;
    }
    case NSPredicate::Kind::Comparison: return translateComparison(p, entity, out);
    }
    return false;
}

}  // namespace

// A to-many relationship gets its column here as well; translateComparison refuses it afterwards.
std::optional<std::string> column(const std::string& keyPath, const NSEntityDescription& entity) {
    if (keyPath == "SELF") return std::string("Z_PK");
    if (entity.attributeNamed(keyPath) || entity.relationshipNamed(keyPath)) return SQLiteConnection::quoteIdentifier(keyPath);
    return std::nullopt;
}

std::optional<SQLFragment> translate(const NSPredicate& predicate, const NSEntityDescription& entity) {
    SQLFragment out;
    if (!translateInto(predicate, entity, out)) return std::nullopt;
    return out;
}

std::optional<std::string> orderBy(const std::vector<NSSortDescriptor>& descriptors, const NSEntityDescription& entity) {
    std::string out;
    for (const auto& d : descriptors) {
        const auto* attribute = entity.attributeNamed(d.key);
        if (!attribute || attributeKind(attribute->attributeType) == ValueKind::Other) return std::nullopt;
        out += SQLiteConnection::quoteIdentifier(d.key) + (d.ascending ? " ASC, " : " DESC, ");
    }
    // The row number breaks ties, so rows with equal keys come in a fixed order, which paging with
    // limit and offset relies on. Without descriptors the result is just Z_PK.
    return out + "Z_PK";
}

std::optional<std::string> unknownKey(const NSPredicate& predicate, const NSEntityDescription& entity) {
    switch (predicate.kind()) {
    case NSPredicate::Kind::Constant: return std::nullopt;
    case NSPredicate::Kind::Comparison: {
        const std::string& keyPath = predicate.keyPath();
        // For "owner.name" this is "owner". Without a dot, find gives npos and substr keeps the
        // whole key.
        const std::string first = keyPath.substr(0, keyPath.find('.'));
        if (first == "SELF" || first == "self" || entity.indexOfProperty(first)) return std::nullopt;
        return first;
    }
    default:
        // Subpredicates are searched depth first from left to right, so the first unknown key as
        // written is the one reported.
        for (const auto& sub : predicate.subpredicates())
            if (auto key = unknownKey(sub, entity)) return key;
        return std::nullopt;
    }
}

}  // namespace SQLPredicateTranslator
