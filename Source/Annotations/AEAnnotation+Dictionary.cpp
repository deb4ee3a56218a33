// The dictionary forms of an annotation (modern, legacy, compatible), applying a dictionary to an
// annotation, and merging incoming copies with the local ones.
#include <algorithm>
#include <cinttypes>
#include <map>
#include <cmath>
#include <cstdio>
#include <set>
#include <unordered_map>

#include "Annotations/AEAnnotation.h"
#include "Annotations/QVUserDataCull.h"
#include "CoreData/NSExpressionDescription.h"
#include "CoreData/NSFetchRequest.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSString.h"
#include "Foundation/StringHash.h"
#include "Utilities/NSData+Gzip.h"
#include "Utilities/NSError+CoreDataExtras.h"
#include "Utilities/QVLogger.h"

namespace {

// A non-empty string under this key is what marks a record as being in the legacy form when it is
// read.
constexpr char kBookDatabaseKey[] = "bookDatabaseKey";

// Drops the fraction and clamps dates before 1970 to 0: 1.9 gives 1 and -5 gives 0. The test also
// turns NaN into 0, and it keeps a negative double from being cast to an unsigned type, which
// would be undefined.
uint64_t secondsSince1970(NSDate date) {
    const double s = std::trunc(date.timeIntervalSince1970());
    return s > 0 ? static_cast<uint64_t>(s) : 0;
}

// The fraction was dropped on the way out, so a date that went out and came back can be up to a
// second earlier than the stored one. Merging compares whole seconds, so the two still count as
// equal.
NSDate dateFromSeconds1970(const Value& v) {
    return NSDate::dateWithTimeIntervalSince1970(static_cast<double>(v.unsignedValue()));
}

bool nonEmptyString(const Value& v) {
    const auto s = v.asString();
    return s && !s->empty();
}

// The type of value an attribute takes, checked before a value from a dictionary is stored.
enum class Kind { String, Integer, Bool, Data };

// Keys not listed here count as strings. The two date keys fall through to String as well, but the
// dictionary reader applies them separately, from numbers, and does not consult their kind.
Kind kindOfKey(std::string_view key) {
    if (key == "annotationType" || key == "annotationStyle" || key == "plLocationRangeStart" || key == "plLocationRangeEnd" ||
        key == "plAbsolutePhysicalLocation")
        return Kind::Integer;
    if (key == "annotationDeleted" || key == "annotationIsUnderline") return Kind::Bool;
    if (key == "plUserData") return Kind::Data;
    return Kind::String;
}

// A Bool key takes any number, which boolValue() later reduces to a flag.
bool fits(Kind kind, const Value& v) {
    switch (kind) {
    case Kind::String: return v.isString();
    case Kind::Integer: return v.isNumber();
    case Kind::Bool: return v.isNumber();
    case Kind::Data: return v.isData();
    }
    return false;
}

// A name from a record, for a message: itself when it is UTF-8 text.
std::string printable(const Value& name) {
    // The name may itself be the text being complained about, so it is checked before it goes into
    // the log.
    const auto text = name.asString();
    return text && NSString::isValidUTF8(*text) ? std::string(*text) : std::string("(unreadable)");
}

void warnLeavingOutTextThatIsNotUTF8(const Value& uuid, const Value& asset) {
    QV_LOG("Warning: leaving out annotation %@ of book %@: its text is not valid UTF-8", printable(uuid), printable(asset));
}

// Applies a dictionary's optional value only when it has the attribute's type.
std::optional<std::string> stringEntry(const Value::Dictionary& d, std::string_view key) {
    if (const auto* v = d.get(key); v && v->isString()) return std::string(*v->asString());
    return std::nullopt;
}

}  // namespace

// These keys are written for deleted annotations too. They are also applied first when reading, so
// annotationDeleted is settled before the optional keys are considered. The list is allocated once
// and never freed, which keeps the returned reference valid during program exit.
const std::vector<std::string>& AEAnnotation::requiredKeysForDictionaryRepresentation() {
    static const auto* keys = new std::vector<std::string>{"annotationUuid", "annotationAssetID", "annotationCreatorIdentifier",
                                                           "annotationDeleted", "annotationType", "annotationNote", "plLocationRangeStart"};
    return *keys;
}

const std::vector<std::string>& AEAnnotation::dateKeysForDictionaryRepresentation() {
    static const auto* keys = new std::vector<std::string>{"annotationCreationDate", "annotationModificationDate"};
    return *keys;
}

// Keys that only live annotations carry, both when writing and when reading. A key added here is
// picked up by the modern writer, the fetches and the reader alike, and it also appears in legacy
// rows under its own name unless legacyRenaming() renames or drops it.
const std::vector<std::string>& AEAnnotation::optionalKeysForDictionaryRepresentation() {
    static const auto* keys = [] {
        auto* k = new std::vector<std::string> {"annotationLocation", "annotationRepresentativeText", "annotationSelectedText", "annotationStyle",
                                      "annotationIsUnderline", "plLocationRangeEnd", "plAbsolutePhysicalLocation", "plStorageUUID",
                                      "plUserData"};
        for (int n = 1; n <= 12; ++n) k->push_back(futureProofingKey(n));
        return k;
    }();
    return *keys;
}

// No creator at all counts as the application's own, as do two identifiers. The merge treats all
// three as interchangeable, and the compatible export spells out the same set in a predicate, so
// the two places have to change together.
bool AEAnnotation::isFXBookmarkCreatorIdentifier(const std::optional<std::string>& identifier) {
    return !identifier || *identifier == kAEAnnotationCreatorIdentifier_Folia || *identifier == "com.kestrum.Folia";
}

// ---- Maps ------------------------------------------------------------------------------------------

int64_t AEAnnotation::annotationStyleFromBookmarkColor(int64_t color) { return color >= 1 && color <= 5 ? color : 0; }
// Colors and styles share the numbers 1 to 5, and anything else becomes 0. Style 6, which
// applyValue accepts, therefore goes out in the legacy form as color 0.
int64_t AEAnnotation::bookmarkColorFromAnnotationStyle(int64_t style) { return style >= 1 && style <= 5 ? style : 0; }

int64_t AEAnnotation::annotationTypeFromBookmarkType(int64_t type) {
    switch (type) {
    case 1: return AEAnnotationTypeGlobal;
    case 2: return AEAnnotationTypeUser;
    case 3: return AEAnnotationTypeHighlight;
    default: return AEAnnotationTypeUnknown;
    }
}

// A type with no legacy number becomes 0, which annotationTypeFromBookmarkType reads back as
// Unknown, so the two maps undo each other.
int64_t AEAnnotation::bookmarkTypeFromAnnotationType(int64_t type) {
    switch (type) {
    case AEAnnotationTypeUser: return 2;
    case AEAnnotationTypeHighlight: return 3;
    case AEAnnotationTypeGlobal: return 1;
    default: return 0;
    }
}

// ---- Writing ---------------------------------------------------------------------------------------

Value::Dictionary AEAnnotation::dictionaryRepresentation() const {
    Value::Dictionary d;
    for (const auto& key : dateKeysForDictionaryRepresentation())
        if (const Value v = valueForKey(key); v.isDate()) d.set(key, Value(secondsSince1970(*v.asDate())));
    auto put = [&](const std::string& key) {
        // The style is read through its accessor, the other attributes by key. A null attribute
        // gets no entry, and since reading skips absent keys, applying the record leaves that
        // attribute of the receiver as it was.
        Value v = key == "annotationStyle" ? Value(annotationStyle()) : valueForKey(key);
        if (!v.isNull()) d.set(key, std::move(v));
    };
    for (const auto& key : requiredKeysForDictionaryRepresentation()) put(key);
    // A deleted annotation goes out with just its dates and required keys: enough to identify it,
    // to compare its age and to pass the deletion on.
    if (!annotationDeleted())
        for (const auto& key : optionalKeysForDictionaryRepresentation()) put(key);
    return d;
}

// Not const, because writing the legacy form also fills gaps in the annotation itself: an unset
// range start becomes 0, an unset modification date takes the creation date, and an absent uuid is
// generated and stored. The record and the annotation then agree on these values.
Value::Dictionary AEAnnotation::Folia_dictionaryRepresentation() {
    Value::Dictionary d;
    const bool live = !annotationDeleted();
    if (auto asset = annotationAssetID()) d.set(kBookDatabaseKey, *asset);
    if (auto created = annotationCreationDate()) d.set("date", Value(secondsSince1970(*created)));
    if (!plLocationRangeStart()) setValue_forKey(Value(int64_t(0)), "plLocationRangeStart");
    d.set("ordinal", Value(plLocationRangeStart().value_or(0)));
    d.set("type", Value(bookmarkTypeFromAnnotationType(annotationType())));
    if (!annotationModificationDate()) setAnnotationModificationDate(annotationCreationDate());
    if (auto modified = annotationModificationDate()) d.set("lastModification", Value(secondsSince1970(*modified)));
    if (auto user = userModificationDate()) d.set("lastUserModification", Value(secondsSince1970(*user)));
    // Style, location and text are left out for a deleted annotation, while its identity, dates,
    // flag and note are still written.
    if (live) {
        d.set("highlightColor", Value(bookmarkColorFromAnnotationStyle(annotationStyle())));
        d.set("annotationIsUnderline", Value(annotationIsUnderline()));
        if (auto data = plUserData()) d.set("locationBPlist", Value(*data));
        auto selected = annotationSelectedText();
        if (selected) d.set("text", optimizedSelectedTextForSerialization(*selected));
        // A highlight without a usable context still gets an empty string, which the legacy reader
        // turns back into no representative text. Other types simply lack the key.
        if (auto context = optimizedRepresentativeTextForSerialization_selectedText(annotationRepresentativeText(), selected))
            d.set("textualContext", *context);
        else if (annotationType() == AEAnnotationTypeHighlight)
            d.set("textualContext", "");
    }
    d.set("deletedFlag", Value(annotationDeleted()));
    d.set("serverSyncUniqueId", validateAnnotationUuid());
    if (auto note = annotationNote()) d.set("annotation", *note);
    return d;
}

// Says whether the annotation belongs in the legacy form: one of the application's creators, and
// either no version or one below kAEAnnotationVersion_3.
bool AEAnnotation::doesSerializeAs_Folia() const {
    if (!isFXBookmarkCreatorIdentifier(annotationCreatorIdentifier())) return false;
    auto version = annotationVersion();
    return !version || compareVersions(*version, kAEAnnotationVersion_3) < 0;
}

bool AEAnnotation::isValidForSerialization() const {
    if (!annotationDeleted()) return true;
    auto modified = annotationModificationDate();
    // Deletions are sent only while they are recent enough. One without a modification date is
    // judged by 0, the start of 1970.
    return QVUserDataCull::isTimestampNewerThanMaxDeletedAge(modified ? secondsSince1970(*modified) : 0);
}

// A record with text that cannot be sent is dropped whole instead of losing one field. Its uuid
// goes to leftOut (an empty string when it has none), so the caller can tell it from null or
// expired annotations, which are skipped without notice.
Value::Array AEAnnotation::dictionaryRepresentationsForAnnotations(const List& annotations, std::vector<std::string>* leftOut) {
    Value::Array out;
    out.reserve(annotations.size());
    for (const auto& a : annotations) {
        if (!a || !a->isValidForSerialization()) continue;
        Value::Dictionary record = a->dictionaryRepresentation();
        if (leaveOutTextThatCannotBeSent(record)) {
            if (leftOut) leftOut->push_back(a->annotationUuid().value_or(""));
            continue;
        }
        out.emplace_back(std::move(record));
    }
    return out;
}

// Looks at the record's own string values and answers true when the record has to be left out,
// having logged which annotation it was. The uuid and asset are looked up only for that message,
// and either may be absent.
bool AEAnnotation::leaveOutTextThatIsNotUTF8(const Value::Dictionary& record) {
    const bool notUTF8 = std::any_of(record.begin(), record.end(), [](const auto& entry) {
        const auto text = entry.second.asString();
        return text && !NSString::isValidUTF8(*text);
    });
    if (notUTF8) {
        const Value* uuid = record.get("annotationUuid");
        const Value* asset = record.get("annotationAssetID");
        warnLeavingOutTextThatIsNotUTF8(uuid ? *uuid : Value(), asset ? *asset : Value());
    }
    return notUTF8;
}

bool AEAnnotation::leaveOutTextThatCannotBeSent(const Value::Dictionary& record) {
    // UTF-8 is checked first, so the second test deals with text that can be decoded, and a record
    // failing both is logged once. Valid UTF-8 is not enough for XML: the control character U+0001
    // passes the first test and is forbidden by the second.
    if (leaveOutTextThatIsNotUTF8(record)) return true;
    const bool forbidden = std::any_of(record.begin(), record.end(), [](const auto& entry) {
        return NSPropertyListSerialization::holdsCharacterXMLForbids(entry.second);
    });
    if (forbidden) {
        const Value* uuid = record.get("annotationUuid");
        const Value* asset = record.get("annotationAssetID");
        QV_LOG("Warning: leaving out annotation %@ of book %@: its text holds a character XML does not allow",
               printable(uuid ? *uuid : Value()), printable(asset ? *asset : Value()));
    }
    return forbidden;
}

// The same check for single texts of this annotation. A text that is not set passes.
bool AEAnnotation::leaveOutTextThatIsNotUTF8(std::initializer_list<std::optional<std::string_view>> texts) const {
    const bool notUTF8 = std::any_of(texts.begin(), texts.end(), [](const auto& text) { return text && !NSString::isValidUTF8(*text); });
    if (notUTF8) warnLeavingOutTextThatIsNotUTF8(valueForKey("annotationUuid"), valueForKey("annotationAssetID"));
    return notUTF8;
}

namespace {

// The annotations matching `predicate` as dictionaries of `properties`; nothing (the error logged)
// when the fetch fails.
std::optional<Value::Array> fetchDictionaries(const NSManagedObjectContextRef& context, std::optional<NSPredicate> predicate,
                                              Value::Array properties, std::string* readError) {
    NSFetchRequest request(kAEAnnotationEntityName);
    request.setPredicate(std::move(predicate));
    request.setResultType(NSDictionaryResultType);
    request.setPropertiesToFetch(std::move(properties));
    NSError error;
    auto rows = context->executeFetchRequestResults_error(request, &error);
    if (!rows) {
        NSError_CoreDataExtras::logRecursively(error);
        if (readError) *readError = error.localizedDescription();
    }
    return rows;
}

// Rows of a dictionary fetch: live annotations with every key, then those deleted within the cull
// age with the date and required keys. Dates become whole seconds since 1970; a map renames keys
// (an empty name drops one) and the legacy type is computed.
std::optional<Value::Array> dictionaryRows(const std::optional<NSPredicate>& predicate, const std::map<std::string, std::string>* map,
                                           const NSManagedObjectContextRef& context, std::string* readError = nullptr) {
    // Cleared first, so a message from an earlier call cannot pass for this one's. With no context
    // the answer is empty and the message stays empty too.
    if (readError) readError->clear();
    if (!context) return std::nullopt;
    auto fetch = [&](const NSPredicate& which, bool withOptional) -> std::optional<Value::Array> {
        Value::Array properties;
        for (const auto& k : AEAnnotation::dateKeysForDictionaryRepresentation()) properties.emplace_back(k);
        for (const auto& k : AEAnnotation::requiredKeysForDictionaryRepresentation()) properties.emplace_back(k);
        if (withOptional)
            for (const auto& k : AEAnnotation::optionalKeysForDictionaryRepresentation()) properties.emplace_back(k);
        // The caller's predicate narrows whichever half is being fetched; without one, the live or
        // deleted condition stands alone.
        auto rows = fetchDictionaries(context, predicate ? NSPredicate::andPredicateWithSubpredicates({*predicate, which}) : which,
                                      std::move(properties), readError);
        if (!rows) return std::nullopt;
        Value::Array out;
        out.reserve(rows->size());
        for (const auto& row : *rows) {
            const auto* in = row.asDictionary();
            if (!in) continue;
            // A row with broken text costs only itself: the rest of the fetch goes on.
            if (AEAnnotation::leaveOutTextThatIsNotUTF8(*in)) continue;
            Value::Dictionary d;
            d.reserve(in->size());
            for (const auto& [key, value] : *in) {
                if (value.isNull()) continue;
                Value v = value;
                // Converted by value type and not by key name, so this works the same before and
                // after renaming.
                if (const auto* date = value.asDate()) v = Value(secondsSince1970(*date));
                std::string name = key;
                if (map) {
                    // Type 1 gives (1 + 3) % 3 + 1 = 2, type 2 gives 3, and type 3 gives 1; type 0
                    // gives 1 as well. Adding 3 first keeps the remainder from going negative for
                    // inputs down to -3.
                    if (key == "annotationType") v = Value(((value.integerValue() + 3) % 3) + 1);
                    if (auto it = map->find(key); it != map->end()) name = it->second;
                    if (name.empty()) continue;
                }
                // Renaming upsets the order of the keys, so entries are appended as they come and
                // put in order once by finishUnsorted(), which has to run before the dictionary is
                // used.
                d.appendUnsorted(std::move(name), std::move(v));
            }
            d.finishUnsorted();
            out.emplace_back(std::move(d));
        }
        return out;
    };
    // Two fetches, because the two groups need different columns: only live rows ask for the
    // optional keys.
    auto live = fetch(NSPredicate::predicateWithFormat("annotationDeleted == NO"), true);
    // The age becomes a double before it is negated, so an unsigned age could not wrap around.
    // Deleted rows must have been modified after this moment to be included.
    const NSDate oldest = NSDate::dateWithTimeIntervalSinceNow(-static_cast<double>(QVUserDataCull::maxDeletedAge()));
    auto deleted = fetch(NSPredicate::predicateWithFormat("%K == YES && %K > %@", {"annotationDeleted", "annotationModificationDate", oldest}),
                         false);
    // One failed half fails the whole, since a list with only live or only deleted rows would look
    // complete to the caller.
    if (!live || !deleted) return std::nullopt;
    live->insert(live->end(), std::make_move_iterator(deleted->begin()), std::make_move_iterator(deleted->end()));
    return live;
}

// Maps attribute names to legacy record names. Attributes not listed keep their names:
// annotationIsUnderline is one, and the legacy reader looks it up under that same name. Apart from
// the type, which dictionaryRows recomputes, and the dates, values go out as they were fetched.
const std::map<std::string, std::string>& legacyRenaming() {
    static const auto* map = [] {
        auto* m = new std::map<std::string, std::string>{
            {"annotationAssetID", "bookDatabaseKey"}, {"annotationCreationDate", "date"},
            {"annotationModificationDate", "lastModification"}, {"annotationDeleted", "deletedFlag"},
            {"annotationStyle", "highlightColor"}, {"plLocationRangeStart", "ordinal"},
            {"annotationUuid", "serverSyncUniqueId"}, {"annotationSelectedText", "text"},
            {"annotationRepresentativeText", "textualContext"}, {"annotationNote", "annotation"},
            {"plUserData", "locationBPlist"}, {"annotationType", "type"},
            {"annotationCreatorIdentifier", ""}, {"plAbsolutePhysicalLocation", ""}, {"plLocationRangeEnd", ""},
        };
        // None of the twelve future-proofing attributes appears in a legacy row.
        for (int n = 1; n <= 12; ++n) (*m)[AEAnnotation::futureProofingKey(n)] = "";
        return m;
    }();
    return *map;
}

}  // namespace

// Fetches chosen properties under names of the caller's choosing. With no entry in
// propertyNamesMap a property keeps its name, a string entry renames it, and an expression
// description is fetched in its place. For example, annotationNote mapped to "note" is fetched as
// annotationNote and returned as "note".
std::optional<Value::Array> AEAnnotation::dictionaryResultsForAnnotationsWithPredicate_properties_propertyNamesMap_inManagedObjectContext(
    const std::optional<NSPredicate>& predicate, const Value::Array& properties, const Value::Dictionary& propertyNamesMap,
    const NSManagedObjectContextRef& context) {
    if (!context) return std::nullopt;
    Value::Array fetched;
    std::map<std::string, std::string> names;  // attribute to its name in the rows
    for (const auto& property : properties) {
        const auto key = property.asString();
        if (!key) {
            fetched.push_back(property);  // an expression description of the caller's
            continue;
        }
        const Value* entry = propertyNamesMap.get(*key);
        if (!entry) {
            fetched.emplace_back(std::string(*key));
        } else if (const auto name = entry->asString()) {
            // The store knows only the attribute's own name, so that is what is fetched; the new
            // name is applied to the rows afterwards.
            names[std::string(*key)] = std::string(*name);
            fetched.emplace_back(std::string(*key));
        } else if (entry->asObject<NSExpressionDescription>()) {
            fetched.push_back(*entry);
        }
        // A null entry leaves the property out.
    }
    auto rows = fetchDictionaries(context, predicate, std::move(fetched), nullptr);
    if (!rows) return std::nullopt;
    Value::Array out;
    out.reserve(rows->size());
    for (const auto& row : *rows) {
        const auto* in = row.asDictionary();
        if (!in) continue;
        Value::Dictionary d;
        for (const auto& [key, value] : *in) {
            // Unset attributes leave no key in the row, so callers must expect rows with differing
            // keys.
            if (value.isNull()) continue;
            auto it = names.find(key);
            const std::string& name = it == names.end() ? key : it->second;
            if (const auto* date = value.asDate()) d.set(name, Value(secondsSince1970(*date)));
            else d.set(name, value);
        }
        out.emplace_back(std::move(d));
    }
    return out;
}

std::optional<Value::Array> AEAnnotation::modernDictionaryRepresentationForAnnotationsMatchingPredicate_inManagedObjectContext(
    const std::optional<NSPredicate>& predicate, const NSManagedObjectContextRef& context, std::string* readError) {
    // Without a map, keys and types stay as they are stored; only dates are converted.
    return dictionaryRows(predicate, nullptr, context, readError);
}

// Divides the annotations with one condition and its negation, so none is written twice: the
// application's own up to version "2" take the legacy form, the others the modern one. Legacy rows
// come first in the result.
std::optional<Value::Array> AEAnnotation::compatibleDictionaryRepresentationForAnnotationsMatchingPredicate_inManagedObjectContext(
    const std::optional<NSPredicate>&, const NSManagedObjectContextRef& context) {
    if (!context) return std::nullopt;
    // Mirrors isFXBookmarkCreatorIdentifier, including the absent creator. If the two lists
    // differed, this export and the readers would disagree about which annotations are the
    // application's.
    const auto creators = NSPredicate::predicateWithFormat(
        "%K == nil || %K == %@ || %K == %@", {"annotationCreatorIdentifier", "annotationCreatorIdentifier", kAEAnnotationCreatorIdentifier_Folia,
                                              "annotationCreatorIdentifier", "com.kestrum.Folia"});
    // Versions are numbers in text ("10" is above "2"), which the store would compare as text: the
    // versions above "2" that the book application's annotations carry are picked out here, and the
    // store is asked for the rest.
    Value::Array newer;
    {
        NSFetchRequest request(kAEAnnotationEntityName);
        request.setPredicate(NSPredicate::andPredicateWithSubpredicates(
            {creators, NSPredicate::predicateWithFormat("%K != nil", {kAEAnnotationAnnotationVersionKey})}));
        request.setResultType(NSDictionaryResultType);
        request.setPropertiesToFetch({Value(kAEAnnotationAnnotationVersionKey)});
        NSError error;
        auto rows = context->executeFetchRequestResults_error(request, &error);
        if (!rows) {
            NSError_CoreDataExtras::logRecursively(error);
            return std::nullopt;
        }
        std::set<std::string, std::less<>> seen;
        // Many rows can share a version, so each distinct text is compared and listed once. With
        // "2", "3" and "10" in the store, newer ends up holding "3" and "10".
        for (const auto& row : *rows)
            if (const auto v = row[kAEAnnotationAnnotationVersionKey].asString(); v && !seen.count(*v)) {
                seen.emplace(*v);
                if (compareVersions(*v, kAEAnnotationVersion_2) > 0) newer.emplace_back(std::string(*v));
            }
    }
    // An annotation without a version goes to the legacy side by the explicit nil test, without
    // relying on how IN treats an absent value. When no newer version was found the list is empty,
    // and every annotation of these creators is legacy.
    auto bookApplication = NSPredicate::andPredicateWithSubpredicates(
        {creators, NSPredicate::predicateWithFormat("%K == nil || NOT (%K IN %@)", {kAEAnnotationAnnotationVersionKey,
                                                                                     kAEAnnotationAnnotationVersionKey, Value(std::move(newer))})});
    auto legacy = dictionaryRows(bookApplication, &legacyRenaming(), context);
    auto modern = dictionaryRows(NSPredicate::notPredicateWithSubpredicate(bookApplication), nullptr, context);
    if (!legacy || !modern) return std::nullopt;
    legacy->insert(legacy->end(), std::make_move_iterator(modern->begin()), std::make_move_iterator(modern->end()));
    return legacy;
}

// ---- Reading ---------------------------------------------------------------------------------------

std::optional<std::string> AEAnnotation::annotationUuidFromDictionaryRepresentation(const Value::Dictionary& d) {
    // The legacy name wins, but an empty value under it falls through to the modern name. The
    // result can still be empty text, which the merge checks for.
    if (auto v = stringEntry(d, "serverSyncUniqueId"); v && !v->empty()) return v;
    return stringEntry(d, "annotationUuid");
}

// Same order as for the uuid: a non-empty legacy value first, then the modern key, which may be
// absent or empty.
std::optional<std::string> AEAnnotation::annotationAssetIDFromDictionaryRepresentation(const Value::Dictionary& d) {
    if (auto v = stringEntry(d, kBookDatabaseKey); v && !v->empty()) return v;
    return stringEntry(d, "annotationAssetID");
}

// The first key that holds a number decides, even when that number is 0. A record without a time
// gives 0, and the merge neither inserts such a record nor lets it replace a local annotation.
uint64_t AEAnnotation::lastModificationFromDictionaryRepresentation(const Value::Dictionary& d) {
    for (const char* key : {"lastModification", "annotationModificationDate"})
        if (const auto* v = d.get(key); v && v->isNumber()) return v->unsignedValue();
    return 0;
}

// A record that does not say is taken to be live, as is one whose flag is not a number.
bool AEAnnotation::deletedFlagFromDictionaryRepresentation(const Value::Dictionary& d) {
    for (const char* key : {"deletedFlag", "annotationDeleted"})
        if (const auto* v = d.get(key); v && v->isNumber()) return v->boolValue();
    return false;
}

// Never empty: a record without a creator is credited to the application, as
// isFXBookmarkCreatorIdentifier does for annotations.
std::string AEAnnotation::annotationCreatorIdentifierFromDictionaryRepresentation(const Value::Dictionary& d) {
    if (auto v = stringEntry(d, "annotationCreatorIdentifier"); v && !v->empty()) return *v;
    return kAEAnnotationCreatorIdentifier_Folia;
}

// The legacy number goes through the type map, while the modern one is returned as it stands, with
// no range check; applyValue makes that check before anything is stored.
int64_t AEAnnotation::annotationTypeFromDictionaryRepresentation(const Value::Dictionary& d) {
    if (const auto* v = d.get("type"); v && v->isNumber()) return annotationTypeFromBookmarkType(v->integerValue());
    if (const auto* v = d.get("annotationType"); v && v->isNumber()) return v->integerValue();
    return AEAnnotationTypeUnknown;
}

// The reading side of isValidForSerialization: a deletion past the age limit is ignored, and one
// without a date is judged as if made in 1970.
bool AEAnnotation::isValidForDeserialization(const Value::Dictionary& d) {
    if (!deletedFlagFromDictionaryRepresentation(d)) return true;
    return QVUserDataCull::isTimestampNewerThanMaxDeletedAge(lastModificationFromDictionaryRepresentation(d));
}

namespace {

// What applying a dictionary does with each of its keys.
enum class AppliedAction : uint8_t { Type, Style, Deleted, Underline, Note, Identity, Integer, Other };

// One readable key with its type check and its setter chosen in advance, so applying a value
// involves no comparing of key names.
struct AppliedKey {
    std::string name;
    Kind kind;
    AppliedAction action;
};

// The keys a dictionary is read for, in the order they are applied: the required keys, then the
// optional ones (a deleted annotation takes only the former), then the dates.
struct AppliedKeys {
    std::vector<AppliedKey> keys;
    // These split keys into three runs: [0, required), then [required, required + optional), then
    // the dates up to the end.
    size_t required = 0, optional = 0;
    // From a key's name to its index in keys. With a transparent hash and comparison, a
    // string_view can be looked up without building a string.
    std::unordered_map<std::string, size_t, StringHash, std::equal_to<>> indexes;
};

const AppliedKeys& appliedKeys() {
    static const auto* applied = [] {
        auto* a = new AppliedKeys;
        auto add = [&](const std::string& key) {
            AppliedAction action = AppliedAction::Other;
            // Keys matching none of these, such as the selected text, plUserData and the dates,
            // stay Other.
            if (key == "annotationType") action = AppliedAction::Type;
            else if (key == "annotationStyle") action = AppliedAction::Style;
            else if (key == "annotationDeleted") action = AppliedAction::Deleted;
            else if (key == "annotationIsUnderline") action = AppliedAction::Underline;
            else if (key == "annotationNote") action = AppliedAction::Note;
            else if (key == "annotationUuid" || key == "annotationAssetID" || key == "annotationCreatorIdentifier") action = AppliedAction::Identity;
            else if (kindOfKey(key) == Kind::Integer) action = AppliedAction::Integer;
            // The size before the push is the index the key is about to get, so the map and the
            // vector stay in step.
            a->indexes.emplace(key, a->keys.size());
            a->keys.push_back(AppliedKey{key, kindOfKey(key), action});
        };
        for (const auto& key : AEAnnotation::requiredKeysForDictionaryRepresentation()) add(key);
        a->required = a->keys.size();
        for (const auto& key : AEAnnotation::optionalKeysForDictionaryRepresentation()) add(key);
        a->optional = a->keys.size() - a->required;
        for (const auto& key : AEAnnotation::dateKeysForDictionaryRepresentation()) add(key);
        return a;
    }();
    return *applied;
}

// The values of a dictionary by their place in appliedKeys(), found in one pass over its entries (a
// merge applies thousands of dictionaries, and searching each for every key it might hold cost more
// than the values themselves).
std::vector<const Value*> appliedValues(const Value::Dictionary& d) {
    const AppliedKeys& applied = appliedKeys();
    // One slot for each applied key, null where the dictionary lacks it. The pointers lead into
    // the dictionary, which has to outlive the result and stay unchanged meanwhile.
    std::vector<const Value*> values(applied.keys.size(), nullptr);
    for (const auto& [key, value] : d)
        if (auto it = applied.indexes.find(key); it != applied.indexes.end()) values[it->second] = &value;
    return values;
}

}  // namespace

// Stores one value under the key at this index in appliedKeys() and answers whether it did. Null,
// a wrong type or a number out of range leaves the attribute as it was, so one bad value does not
// spoil the rest of the record. The index must lie within keys.
bool AEAnnotation::applyValue(size_t appliedKeyIndex, const Value& value) {
    if (value.isNull()) return false;
    const AppliedKey& key = appliedKeys().keys[appliedKeyIndex];
    if (!fits(key.kind, value)) {
        QV_LOG("Skipping annotation value of the wrong type for %@", key.name);
        return false;
    }
    // Numbers outside their range (a style of 2^62 from a file) would be stored as they come and
    // read back as nonsense by every reader: skipped like a value of the wrong type.
    if ((key.action == AppliedAction::Style && (value.integerValue() < 0 || value.integerValue() > 6)) ||
        (key.action == AppliedAction::Type && (value.integerValue() < AEAnnotationTypeUnknown || value.integerValue() > AEAnnotationTypeGlobal))) {
        QV_LOG("Skipping annotation value out of range for %@: %@", key.name, value.integerValue());
        return false;
    }
    switch (key.action) {
    case AppliedAction::Type: setAnnotationType(value.integerValue()); break;
    case AppliedAction::Style: setAnnotationStyle(value.integerValue()); break;
    case AppliedAction::Deleted: setAnnotationDeleted(value.boolValue()); break;
    case AppliedAction::Underline: setAnnotationIsUnderline(value.boolValue()); break;
    case AppliedAction::Note: setAnnotationNote(std::string(*value.asString())); break;
    case AppliedAction::Identity:
        // A merged annotation was found or made by these very values: only a change is written.
        if (const auto stored = storedString(key.name); !stored || *stored != *value.asString()) setValue_forKey(value, key.name);
        break;
    // Rebuilt from integerValue(), so an integer attribute gets an integer even when the record
    // holds a floating-point number.
    case AppliedAction::Integer: setSystem(key.name, Value(value.integerValue())); break;
    case AppliedAction::Other: setSystem(key.name, value); break;
    }
    return true;
}

// Picks the reader by the record's shape: legacy when the creator is the application's or absent
// and the legacy asset key is filled, modern otherwise. A record from "com.kestrum.Folia" without
// that key therefore goes through the modern reader.
void AEAnnotation::deserializeFromDictionary_trustedSource(const Value::Dictionary& dictionary, bool trustedSource) {
    std::string creator = annotationCreatorIdentifierFromDictionaryRepresentation(dictionary);
    if (isFXBookmarkCreatorIdentifier(creator) && nonEmptyString(dictionary.get(kBookDatabaseKey) ? *dictionary.get(kBookDatabaseKey) : Value())) {
        Folia_deserializeFromDictionary_trustedSource(dictionary, trustedSource);
        // Legacy records all end up under one identifier, whichever of the application's names
        // they came with.
        creator = kAEAnnotationCreatorIdentifier_Folia;
    } else {
        aeAnnotationDeserializeFromDictionary_trustedSource(dictionary, trustedSource);
    }
    // Done last, since the modern reader may already have stored a creator; the setter is skipped
    // when nothing would change.
    if (const auto stored = storedString("annotationCreatorIdentifier"); !stored || *stored != creator)
        setAnnotationCreatorIdentifier(creator);
}

void AEAnnotation::aeAnnotationDeserializeFromDictionary_trustedSource(const Value::Dictionary& d, bool) {
    // Asked before any value is applied, because the setters stamp dates and an annotation that
    // had no user date would seem to have one.
    const bool hadUserDate = userModificationDate().has_value();
    // True when a caller has already opened a batch. The pending stamp then covers the caller's
    // changes too and is not narrowed below.
    const bool nested = deferDateUpdates_;
    const AppliedKeys& applied = appliedKeys();
    const std::vector<const Value*> values = appliedValues(d);
    {
        // The dates are stamped once for all the values (and then set from the dictionary's own).
        DateUpdateBatch batch(*this);
        for (size_t i = 0; i < applied.required; ++i)
            if (values[i]) applyValue(i, *values[i]);
        // Tested after the required values went in, so an incoming deletion already counts:
        // optional values that come with it are ignored. An incoming undeletion likewise lets them
        // in.
        if (!annotationDeleted())
            for (size_t i = applied.required; i < applied.required + applied.optional; ++i)
                if (values[i]) applyValue(i, *values[i]);
        // Without a user date of its own the annotation takes its modification date as one below,
        // so the batch stamps the modification date alone (formatting the user date is not free).
        if (!nested && !hadUserDate && pendingDateUpdate_ == DateUpdate::All) pendingDateUpdate_ = DateUpdate::System;
    }
    // Works only for names listed in appliedKeys(): the lookup is not checked, so the user date
    // key has to remain among those lists.
    const auto valueOf = [&](std::string_view key) { return values[applied.indexes.find(key)->second]; };
    // The setters' stamp comes before the incoming values: the batch stamped the user date after the
    // incoming one was stored, so an incoming user date (an empty one too) is stored again over it.
    if (!annotationDeleted())
        if (const Value* user = valueOf(kAEAnnotationUserModificationDateKey); user && user->isString())
            setSystem(kAEAnnotationUserModificationDateKey, *user);
    // Dates go in after the batch has closed. Applied earlier, they would be overwritten by the
    // batch's own stamp, and the merged annotation would look newer than the record it came from.
    for (size_t i = applied.required + applied.optional; i < applied.keys.size(); ++i)
        if (const Value* v = values[i]; v && v->isNumber()) setValue_forKey(Value(dateFromSeconds1970(*v)), applied.keys[i].name);
    // An annotation that had no user date takes the modification date just stored. One that had it
    // follows the record's user date, and only when the record has none does it take the record's
    // modification date.
    if (!hadUserDate) {
        setUserModificationDate(annotationModificationDate());
    } else if (const Value* user = valueOf(kAEAnnotationUserModificationDateKey)) {
        // This date is text holding seconds since the reference date, 1 January 2001, whereas the
        // other dates are numbers counted from 1970. An empty text sets nothing here, and the last
        // branch is not tried either.
        if (const auto text = user->asString(); text && !text->empty())
            setUserModificationDate(NSDate::dateWithTimeIntervalSinceReferenceDate(Value(*text).doubleValue()));
    } else if (const Value* modified = valueOf("annotationModificationDate"); modified && modified->isNumber()) {
        setUserModificationDate(dateFromSeconds1970(*modified));
    }
}

std::optional<Value::Data> AEAnnotation::fxBookmarkDeserializeLocationDataFromDictionary_trustedSource(const Value::Dictionary& d,
                                                                                                       bool trustedSource) {
    // The preferred form wins over the raw locationBPlist data. When neither is there the caller
    // leaves the annotation's plUserData alone.
    if (auto preferred = preferredDeserializedLocationDataFromDictionary_trustedSource(d, trustedSource)) return preferred;
    if (const auto* v = d.get("locationBPlist"); v && v->isData()) return *v->asData();
    return std::nullopt;
}

// The order of steps matters. The texts go in before the type, which may be guessed from them; the
// type, creation date and location data go in before the uuid, which may be built from them; the
// modification dates come last, so the other setters cannot stamp over them.
void AEAnnotation::Folia_deserializeFromDictionary_trustedSource(const Value::Dictionary& d, bool trustedSource) {
    const bool hadUserDate = userModificationDate().has_value();
    // A value that is not a number is treated as if the key were absent.
    auto number = [&](const char* key) -> const Value* {
        const auto* v = d.get(key);
        return v && v->isNumber() ? v : nullptr;
    };
    if (auto asset = stringEntry(d, kBookDatabaseKey)) setAnnotationAssetID(*asset);
    if (const auto* v = number("highlightColor")) setAnnotationStyle(annotationStyleFromBookmarkColor(v->integerValue()));
    if (const auto* v = number("annotationIsUnderline")) setAnnotationIsUnderline(v->boolValue());
    if (const auto* v = number("date")) setAnnotationCreationDate(dateFromSeconds1970(*v));
    if (auto data = fxBookmarkDeserializeLocationDataFromDictionary_trustedSource(d, trustedSource)) setPlUserData(*data);
    if (const auto* v = number("ordinal")) setPlLocationRangeStart(v->integerValue());
    if (auto text = stringEntry(d, "text")) setAnnotationSelectedText(*text);
    // Empty text is how the legacy writer marks a highlight without context, so it clears the
    // attribute instead of storing an empty string.
    if (auto context = stringEntry(d, "textualContext"))
        setAnnotationRepresentativeText(context->empty() ? std::nullopt : context);
    if (const auto* v = number("type")) setAnnotationType(annotationTypeFromBookmarkType(v->integerValue()));
    // A highlight left with neither a style nor an underline becomes an underline. For example,
    // highlightColor 9 maps to style 0, and without annotationIsUnderline in the record a new
    // highlight ends up here.
    if (annotationType() == AEAnnotationTypeHighlight && storedAnnotationStyle() == 0 && !annotationIsUnderline())
        setAnnotationIsUnderline(true);
    // When no known type results, any selected or representative text makes it a highlight, and
    // without either it is a reading location. A record that lacks "type" leaves an already known
    // type alone.
    if (annotationType() == AEAnnotationTypeUnknown)
        setAnnotationType(annotationSelectedText() || annotationRepresentativeText() ? AEAnnotationTypeHighlight : AEAnnotationTypeGlobal);
    if (const auto* v = number("deletedFlag")) setAnnotationDeleted(v->boolValue());
    if (auto note = stringEntry(d, "annotation")) setAnnotationNote(*note);
    if (auto uuid = stringEntry(d, "serverSyncUniqueId")) setAnnotationUuid(*uuid);
    // Gives an annotation still without a uuid a generated one; a uuid from the record or from
    // before is kept.
    validateAnnotationUuid();
    if (const auto* v = number("lastModification")) setAnnotationModificationDate(dateFromSeconds1970(*v));
    // The choice is the same as in the modern reader, except that here the record's user date is a
    // number since 1970.
    if (!hadUserDate) setUserModificationDate(annotationModificationDate());
    else if (const auto* v = number("lastUserModification")) setUserModificationDate(dateFromSeconds1970(*v));
    else if (const auto* v2 = number("lastModification")) setUserModificationDate(dateFromSeconds1970(*v2));
}

// Returns the uuid, first making and storing one if it is unset or empty. The made one depends
// only on the type, creation second and location data, so equal content gives an equal uuid: a
// highlight created at 1000000.7 without data gets "1000000-crc32(00000000)".
std::string AEAnnotation::validateAnnotationUuid() {
    if (auto uuid = annotationUuid(); uuid && !uuid->empty()) return *uuid;
    std::string uuid;
    if (annotationType() == AEAnnotationTypeGlobal) {
        // The same text for every book: a reading location is matched by its asset in the merge,
        // not by its uuid.
        uuid = "Reading Location";
    } else {
        const auto created = annotationCreationDate();
        // Goes through int64_t because converting a double beyond the int32_t range directly would
        // be undefined. The narrowing also matches the %d below.
        const auto seconds = static_cast<int32_t>(static_cast<int64_t>(created ? std::trunc(created->timeIntervalSince1970()) : 0));
        const auto data = plUserData();
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%d-crc32(%08x)", seconds, data ? NSData_Gzip::crc32(*data) : 0u);
        uuid = buffer;
    }
    // Stored at once, so a later change to the data or date does not change the annotation's
    // identity.
    setAnnotationUuid(uuid);
    return uuid;
}

// ---- Merging ---------------------------------------------------------------------------------------

bool AEAnnotation::mergeAnnotation_withServerAnnotation_moc(const AEAnnotationRef& local, const Value::Dictionary& incoming,
                                                            const NSManagedObjectContextRef& context, AEAnnotationRef* inserted) {
    const uint64_t incomingTime = lastModificationFromDictionaryRepresentation(incoming);
    const auto localDate = local ? local->annotationModificationDate() : std::nullopt;
    // With no local copy, or one without a date, the time is 0, so any record with a later time
    // goes in.
    const uint64_t localTime = localDate ? secondsSince1970(*localDate) : 0;
    // True tells the caller that the local copy is newer. Equal times mean there is nothing to
    // apply: a local 100.9 and an incoming 100 both count as 100.
    if (incomingTime < localTime) return true;
    if (incomingTime == localTime) return false;
    AEAnnotationRef target = local;
    if (!target) {
        auto asset = annotationAssetIDFromDictionaryRepresentation(incoming);
        // Without an asset or a context nothing can be inserted, and false is the answer here as
        // well; inserted is left untouched.
        if (!asset || asset->empty() || !context) return false;
        target = insertAnnotationWithAssetID_creatorIdentifier_annotationUuid_intoManagedObjectContext(
            *asset, annotationCreatorIdentifierFromDictionaryRepresentation(incoming), annotationUuidFromDictionaryRepresentation(incoming),
            context);
        if (!target) return false;
        // Reported so that a caller working through many records can match later ones against this
        // annotation.
        if (inserted) *inserted = target;
    }
    target->deserializeFromDictionary_trustedSource(incoming, false);
    return false;
}

bool AEAnnotation::mergeServerAnnotations_forAssetID_intoMoc(const Value::Array& incoming, const std::string& assetID,
                                                             const NSManagedObjectContextRef& context) {
    // No type list means that every type is merged. A failed read shows here only as false and in
    // the log.
    return mergeServerAnnotations_forAssetID_types_intoMoc(incoming, assetID, std::nullopt, context);
}

// Reads the asset's local annotations once, then finds the partner of each incoming entry, the
// reading location by asset and the others by uuid, and lets the modification times decide. True
// means that at least one local copy is newer than its incoming one.
bool AEAnnotation::mergeServerAnnotations_forAssetID_types_intoMoc(const Value::Array& incoming, const std::string& assetID,
                                                                   const std::optional<std::vector<int64_t>>& types,
                                                                   const NSManagedObjectContextRef& context, std::string* readError) {
    if (!context) return false;
    std::string unread;
    std::map<std::string, AEAnnotationRef> byUuid;
    // Deleted annotations are included, so the incoming copy of one deleted here meets that
    // deletion and the dates decide. Otherwise it would find no partner and be inserted again.
    for (auto& a : annotationsForPredicate_inManagedObjectContext(predicateForAnnotationsWithAssetID_includingDeleted(assetID, true), context, &unread))
        if (auto uuid = a->annotationUuid()) byUuid[*uuid] = a;
    AEAnnotationRef global;
    // Skipped after a failed read, so the first error is the one reported.
    if (unread.empty()) global = globalAnnotationForAssetID_inManagedObjectContext(assetID, context, &unread);
    // With the local annotations unknown, every entry would look new and be inserted a second
    // time, so the merge stops before changing anything.
    if (!unread.empty()) {
        QV_LOG("Not merging the synced annotations of asset %@: the local ones could not be read (%@)", assetID, unread);
        if (readError) *readError = unread;
        return false;
    }
    bool localNewer = false;
    for (const auto& entry : incoming) {
        const auto* d = entry.asDictionary();
        if (!d || !isValidForDeserialization(*d)) continue;
        // Outside input: an entry for another asset or of a type this merge does not cover is
        // never moved in.
        const auto entryAsset = annotationAssetIDFromDictionaryRepresentation(*d);
        // An entry that names no asset is unequal too and is skipped.
        if (entryAsset != assetID) {
            QV_LOG("Skipping an incoming annotation for another asset (merging %@)", assetID);
            continue;
        }
        const int64_t type = annotationTypeFromDictionaryRepresentation(*d);
        if (types && std::find(types->begin(), types->end(), type) == types->end()) {
            QV_LOG("Skipping an incoming annotation of type %@ outside its key group (asset %@)", type, assetID);
            continue;
        }
        AEAnnotationRef local;
        // The uuid is not consulted for a reading location: the asset has one, and the incoming
        // position competes with it by date.
        if (type == AEAnnotationTypeGlobal) {
            local = global;
        } else {
            auto uuid = annotationUuidFromDictionaryRepresentation(*d);
            // Without a uuid the entry could not be matched, now or at a later merge, and would be
            // inserted again each time.
            if (!uuid || uuid->empty()) continue;
            if (auto it = byUuid.find(*uuid); it != byUuid.end()) local = it->second;
            // An entry of another type must not overwrite the reading location by using its uuid,
            // for instance a highlight carrying "Reading Location".
            if (local && local->annotationType() == AEAnnotationTypeGlobal) {
                QV_LOG("Skipping an incoming annotation whose uuid names the reading location (asset %@)", assetID);
                continue;
            }
        }
        // The application's creators, an absent one included, may update each other's annotations;
        // otherwise the creators must be equal. A local annotation from "com.kestrum.Folia" thus
        // accepts an entry without a creator, while one from an unrelated creator is left alone.
        if (local && !(isFXBookmarkCreatorIdentifier(local->annotationCreatorIdentifier()) &&
                       isFXBookmarkCreatorIdentifier(annotationCreatorIdentifierFromDictionaryRepresentation(*d))) &&
            local->annotationCreatorIdentifier().value_or(kAEAnnotationCreatorIdentifier_Folia) !=
                annotationCreatorIdentifierFromDictionaryRepresentation(*d)) {
            QV_LOG("Skipping an incoming annotation from another creator (asset %@)", assetID);
            continue;
        }
        AEAnnotationRef inserted;
        // Once set, the flag stays set: a later entry that is applied does not cancel an earlier
        // local copy that was newer.
        if (mergeAnnotation_withServerAnnotation_moc(local, *d, context, &inserted)) localNewer = true;
        if (inserted) {
            // The new annotation is the partner of later entries with its uuid (or the asset's one
            // reading location).
            if (inserted->annotationType() == AEAnnotationTypeGlobal && !inserted->annotationDeleted()) global = inserted;
            // If the batch holds the same uuid twice, the second entry now meets the first and
            // changes it only when newer, instead of being inserted as a duplicate.
            if (auto uuid = inserted->annotationUuid()) byUuid[*uuid] = inserted;
        }
    }
    return localNewer;
}
