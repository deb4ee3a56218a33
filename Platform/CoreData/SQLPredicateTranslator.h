#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CoreData/NSEntityDescription.h"
#include "Foundation/NSPredicate.h"
#include "Foundation/NSSortDescriptor.h"
#include "Foundation/Value.h"

// A piece of SQL and the values bound to its parameters, in order. Values never enter the text.
struct SQLFragment {
    std::string sql;
    std::vector<Value> bindings;
};

// Turns predicates and sort descriptors over one entity into SQL on the entity's table. A
// translated predicate accepts exactly the rows whose objects the predicate accepts in memory
// (string comparisons with options or wildcards go through the store's mb_compare function, which
// is the predicate's own comparison); what it cannot translate (key paths through relationships,
// unknown keys, constants of other kinds) answers nullopt, and the caller evaluates in memory.
namespace SQLPredicateTranslator {

std::optional<SQLFragment> translate(const NSPredicate& predicate, const NSEntityDescription& entity);
// "col ASC, col2 DESC, Z_PK" or nullopt when a key is not an attribute.
std::optional<std::string> orderBy(const std::vector<NSSortDescriptor>& descriptors, const NSEntityDescription& entity);
// The column of an attribute or to-one relationship, "Z_PK" for "SELF"; nullopt for other names.
std::optional<std::string> column(const std::string& keyPath, const NSEntityDescription& entity);
// The first key of the predicate whose first step is no property of the entity (nor "SELF"), so a
// refusal can name it; nullopt when every key is known.
std::optional<std::string> unknownKey(const NSPredicate& predicate, const NSEntityDescription& entity);

}  // namespace SQLPredicateTranslator
