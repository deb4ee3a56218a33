/*
 * Implements an annotation object on top of a Core Data style store: its model is built in code,
 * its attributes are read and written through typed accessors, and predicates and fetches find it
 * again. Reads go first to the value kept in the object and turn to valueForKey when the entity
 * doesn't have the key. Several setters end by stamping a modification date, and a DateUpdateBatch
 * holds those stamps back so that a run of changes stamps once, when the outermost batch ends. The
 * fetches log a failure and, where the caller passes readError, copy the message there. The model
 * has to be registered under the entity name before it can be looked up.
 */
#include "Annotations/AEAnnotation.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <utility>

#include "Annotations/QVAttachmentInfo.h"
#include "CoreData/NSExpressionDescription.h"
#include "CoreData/NSFetchRequest.h"
#include "Foundation/NSException.h"
#include "Foundation/NSExpression.h"
#include "Foundation/NSString.h"
#include "Foundation/NSUUID.h"
#include "System/PerThread.h"
#include "Utilities/NSError+CoreDataExtras.h"
#include "Utilities/QVLogger.h"

namespace {

// Boxes the numbers into one array value, so that a whole list fills a single %@ after IN.
Value typesValue(const std::vector<int64_t>& types) {
    Value::Array a;
    for (auto t : types) a.emplace_back(t);
    return Value(std::move(a));
}

Value stringsValue(const std::vector<std::string>& list) {
    Value::Array a;
    a.reserve(list.size());
    for (const auto& s : list) a.emplace_back(s);
    return Value(std::move(a));
}

// Counts code points, so that a cut never splits a UTF-8 sequence.
size_t byteOffsetOfCharacter(const std::string& text, size_t characters) {
    // For "aéb" (bytes 61 C3 A9 62) and characters = 2, the count is 2 on reaching byte 3, so the
    // result is 3. A text with no more characters than asked for gives its full size, which makes
    // a substr up to the result the whole text.
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes have 10 as their top two bits; they belong to the character already
        // counted.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (count == characters) return i;
        ++count;
    }
    return text.size();
}

// Has to count by the same rule as byteOffsetOfCharacter, since the length test and the cut in
// optimizedSelectedTextForSerialization rely on both agreeing.
size_t characterCount(const std::string& text) {
    size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

// Attributes are found by name later on, so the names here must match the keys used by the
// accessors and predicates. Type, style and the two flags are given defaults of zero or false.
std::shared_ptr<NSManagedObjectModel> buildModel() {
    std::vector<NSAttributeDescription> attributes = {
        NSAttributeDescription::attribute("annotationUuid", NSStringAttributeType),
        NSAttributeDescription::attribute("annotationAssetID", NSStringAttributeType),
        NSAttributeDescription::attribute("annotationCreatorIdentifier", NSStringAttributeType),
        NSAttributeDescription::attribute("annotationType", NSInteger16AttributeType, Value(0)),
        NSAttributeDescription::attribute("annotationStyle", NSInteger16AttributeType, Value(0)),
        NSAttributeDescription::attribute("annotationIsUnderline", NSBooleanAttributeType, Value(false)),
        NSAttributeDescription::attribute("annotationDeleted", NSBooleanAttributeType, Value(false)),
        NSAttributeDescription::attribute("annotationLocation", NSStringAttributeType),
        NSAttributeDescription::attribute("annotationNote", NSStringAttributeType),
        NSAttributeDescription::attribute("annotationSelectedText", NSStringAttributeType),
        NSAttributeDescription::attribute("annotationRepresentativeText", NSStringAttributeType),
        NSAttributeDescription::attribute("annotationCreationDate", NSDateAttributeType),
        NSAttributeDescription::attribute("annotationModificationDate", NSDateAttributeType),
        NSAttributeDescription::attribute("plLocationRangeStart", NSInteger64AttributeType),
        NSAttributeDescription::attribute("plLocationRangeEnd", NSInteger64AttributeType),
        NSAttributeDescription::attribute("plAbsolutePhysicalLocation", NSInteger64AttributeType),
        NSAttributeDescription::attribute("plStorageUUID", NSStringAttributeType),
        NSAttributeDescription::attribute("plUserData", NSBinaryDataAttributeType),
    };
    // Adds the numbered text fields, counted from 1. The upper bound must stay equal to kCount in
    // futureProofing, which caches the places of exactly these fields.
    for (int n = 1; n <= 12; ++n) attributes.push_back(NSAttributeDescription::attribute(AEAnnotation::futureProofingKey(n), NSStringAttributeType));
    auto entity = std::make_shared<NSEntityDescription>(kAEAnnotationEntityName, std::move(attributes));
    // Makes the store create AEAnnotation objects for this entity. The fetches and the insert
    // below cast to that class, and an object of another class would be left out of a list or come
    // back as null.
    entity->setFactory([](const NSEntityDescriptionRef& e, const NSManagedObjectContextRef& context) -> NSManagedObjectRef {
        return std::make_shared<AEAnnotation>(e, context);
    });
    return std::make_shared<NSManagedObjectModel>(std::vector<NSEntityDescriptionRef>{entity});
}

}  // namespace

// Hands over the builder function rather than a built model. call_once lets this run repeatedly
// and from several threads while registering a single time.
void AEAnnotation::registerManagedObjectModel() {
    static std::once_flag once;
    std::call_once(once, [] { NSManagedObjectModel::registerModel(kAEAnnotationEntityName, buildModel); });
}

// Registers first, so a caller needs no set-up step before asking for the model.
std::shared_ptr<NSManagedObjectModel> AEAnnotation::managedObjectModel() {
    registerManagedObjectModel();
    return NSManagedObjectModel::modelNamed(kAEAnnotationEntityName);
}

// ---- Values ----------------------------------------------------------------------------------------

namespace {

// An attribute's value where the object keeps it (its fault fired first), so that reading a text
// copies it once, into the answer; null for a key outside the entity.
const Value* storedAttribute(const NSManagedObject& object, std::string_view key) {
    const auto& entity = object.entity();
    if (!entity) return nullptr;
    const auto index = entity->indexOfProperty(key);
    // An index at or past the attribute count isn't an attribute, so it is treated like an unknown
    // key and the caller falls back to valueForKey.
    if (!index || *index >= entity->attributes().size()) return nullptr;
    // Must come before the address is taken: until the fault has fired, the place may not hold the
    // attribute's value yet.
    object.willAccessValueForKey(key);
    // Points into the object's own storage, so callers finish with it or copy from it before that
    // attribute is written again.
    return &object.storedValueAt(*index);
}

}  // namespace

// Reads six attributes in one pass, with the access call made once and the positions remembered
// between calls, instead of a lookup by name for each.
AEAnnotation::NoteValues AEAnnotation::noteValues() const {
    NoteValues out;
    const auto& e = entity();
    // Without an entity there are no positions to read from, so the single accessors with their
    // own fallbacks supply the values.
    if (!e) {
        out.type = annotationType(), out.storedStyle = storedAnnotationStyle(), out.underline = annotationIsUnderline();
        out.created = annotationCreationDate();
        out.note = storedString("annotationNote"), out.selectedText = storedString("annotationSelectedText");
        return out;
    }
    // The order is fixed by the numbers passed to value() below: 0 is the type and 5 the selected
    // text. A key added or moved here needs the same change there.
    static constexpr std::string_view kKeys[] = {"annotationType", "annotationStyle", "annotationIsUnderline", "annotationCreationDate",
                                                 "annotationNote", "annotationSelectedText"};
    struct Places {
        const NSEntityDescription* entity = nullptr;
        size_t at[std::size(kKeys)] = {};
    };
    // Per thread, so that no lock is taken; an export reads objects of one entity.
    thread_local Places places;
    if (places.entity != e.get()) {
        for (size_t i = 0; i < std::size(kKeys); ++i) places.at[i] = e->indexOfProperty(kKeys[i]).value_or(NSNotFound);
        places.entity = e.get();
    }
    // One call with no key stands in for the call per key that storedAttribute makes; it has to
    // precede the direct reads through storedValueAt.
    willAccessValueForKey(std::nullopt);
    // A name the entity doesn't have was recorded as NSNotFound and gives null here, so the
    // matching field of the result keeps its initial value.
    const auto value = [&](size_t i) -> const Value* { return places.at[i] == NSNotFound ? nullptr : &storedValueAt(places.at[i]); };
    if (const Value* v = value(0)) out.type = v->integerValue();
    if (const Value* v = value(1)) out.storedStyle = v->integerValue();
    if (const Value* v = value(2)) out.underline = v->boolValue();
    // A stored value that isn't a date, null included, leaves created as it was.
    if (const Value* v = value(3); v && v->asDate()) out.created = *v->asDate();
    if (const Value* v = value(4)) out.note = v->asString();
    if (const Value* v = value(5)) out.selectedText = v->asString();
    return out;
}

std::optional<std::string> AEAnnotation::futureProofing(int n) const {
    constexpr int kCount = 12;
    const auto& e = entity();
    // Numbers outside 1 to 12 have no cached place, and indexing with them would leave the array,
    // so they go by name like an object without an entity.
    if (!e || n < 1 || n > kCount) return string(futureProofingKey(n));
    // Per thread, the places of the twelve in the entity, found once: an export reads a chapter title
    // for every note, and finding it by name (the key made, hashed and compared) cost about a tenth
    // of the note's block.
    // Held weakly: a model let go and another made at its address must not inherit its places.
    struct Places {
        std::weak_ptr<const NSEntityDescription> entity;
        size_t at[kCount] = {};
    };
    MB_PER_THREAD(thread_local Places places;)
    if (places.entity.lock() != e) {
        // Runs when this thread meets an entity other than the one it remembers, and finds all the
        // places at once, whichever number was asked for.
        for (int i = 0; i < kCount; ++i) {
            const auto index = e->indexOfProperty(futureProofingKey(i + 1));
            // Anything that isn't an attribute of the entity is marked NSNotFound, which sends the
            // read below back to the lookup by name.
            places.at[i] = index && *index < e->attributes().size() ? *index : NSNotFound;
        }
        places.entity = e;
    }
    // Fields count from 1 and the array from 0: field 6 is at[5].
    const size_t at = places.at[n - 1];
    if (at == NSNotFound) return string(futureProofingKey(n));
    // Reading by position bypasses storedAttribute, so the access call it would have made is made
    // here, before the value is touched.
    willAccessValueForKey(std::nullopt);
    if (const auto s = storedValueAt(at).asString()) return std::string(*s);
    return std::nullopt;
}

// A key that is an attribute is settled by the stored value alone: null or a value that isn't text
// gives nullopt without asking valueForKey. Other keys go through valueForKey.
std::optional<std::string> AEAnnotation::string(std::string_view key) const {
    if (const Value* stored = storedAttribute(*this, key)) {
        if (const auto s = stored->asString()) return std::string(*s);
        return std::nullopt;
    }
    // The value lives only for this call, and its text is copied into the result before it goes.
    const Value v = valueForKey(key);
    if (const auto s = v.asString()) return std::string(*s);
    return std::nullopt;
}

// Returns a view into the object's storage, valid while that value stays unchanged. There is no
// fallback to valueForKey here, because a view into a local value would outlive it.
std::optional<std::string_view> AEAnnotation::storedString(std::string_view key) const {
    const Value* stored = storedAttribute(*this, key);
    return stored ? stored->asString() : std::nullopt;
}

// Follows the two paths of string(), with nullopt for a null or for a value that isn't a date.
std::optional<NSDate> AEAnnotation::date(std::string_view key) const {
    if (const Value* stored = storedAttribute(*this, key)) {
        if (const auto* d = stored->asDate()) return *d;
        return std::nullopt;
    }
    const Value v = valueForKey(key);
    if (const auto* d = v.asDate()) return *d;
    return std::nullopt;
}

std::optional<int64_t> AEAnnotation::integer(std::string_view key) const {
    if (const Value* stored = storedAttribute(*this, key)) {
        // Testing for a number first keeps a missing value distinct from a stored 0; integerValue
        // by itself returns a plain integer either way.
        if (stored->isNumber()) return stored->integerValue();
        return std::nullopt;
    }
    const Value v = valueForKey(key);
    if (v.isNumber()) return v.integerValue();
    return std::nullopt;
}

// Copies the bytes out, so the result stays valid after the object changes.
std::optional<Value::Data> AEAnnotation::plUserData() const {
    if (const Value* stored = storedAttribute(*this, "plUserData")) {
        if (const auto* d = stored->asData()) return *d;
        return std::nullopt;
    }
    const Value v = valueForKey("plUserData");
    if (const auto* d = v.asData()) return *d;
    return std::nullopt;
}

// Moves annotationModificationDate only; the user's modification date stays as it was, unlike with
// the setters that call updateAllModificationDates.
void AEAnnotation::setSystem(std::string_view key, const Value& v) {
    setValue_forKey(v, key);
    updateSystemModificationDate();
}

// Writes by key instead of through setAnnotationType, which would also set a user modification
// date; a new annotation therefore starts without one. The highlight type replaces the entity's
// default of 0.
void AEAnnotation::awakeFromInsert() {
    NSManagedObject::awakeFromInsert();
    setValue_forKey(Value(AEAnnotationTypeHighlight), "annotationType");
    // Taken once, so that the creation and modification dates of a new annotation are equal.
    const NSDate now = NSDate::date();
    setValue_forKey(Value(now), "annotationCreationDate");
    setValue_forKey(Value(now), "annotationModificationDate");
}

void AEAnnotation::setAnnotationType(int64_t type) {
    setValue_forKey(Value(type), "annotationType");
    updateAllModificationDates();
}

// The underline flag wins over the stored number, so a style kept beneath it shows again once the
// flag is cleared.
int64_t AEAnnotation::annotationStyle() const {
    return annotationIsUnderline() ? AEAnnotationStyleUnderline : storedAnnotationStyle();
}

// Underline is kept as the flag with a stored style of 0. Another nonzero style clears the flag,
// since annotationStyle would otherwise go on answering underline. Style 0 leaves the flag alone,
// so an annotation underlined before still reads as underlined.
void AEAnnotation::setAnnotationStyle(int64_t style) {
    if (style == AEAnnotationStyleUnderline) {
        setValue_forKey(Value(true), "annotationIsUnderline");
        style = 0;
    } else if (style != 0 && annotationIsUnderline()) {
        setValue_forKey(Value(false), "annotationIsUnderline");
    }
    setValue_forKey(Value(style), "annotationStyle");
    updateAllModificationDates();
}

// Leaves the stored style number untouched, while setAnnotationStyle keeps the flag and the number
// in step.
void AEAnnotation::setAnnotationIsUnderline(bool underline) {
    setValue_forKey(Value(underline), "annotationIsUnderline");
    updateAllModificationDates();
}

// Only marks the record: it stays in the store, and the predicates that don't include deleted
// annotations filter it out.
void AEAnnotation::setAnnotationDeleted(bool deleted) {
    setValue_forKey(Value(deleted), "annotationDeleted");
    updateAllModificationDates();
}

// No note is written as a null value, while an empty string is stored as an empty text, so the two
// stay distinct.
void AEAnnotation::setAnnotationNote(const std::optional<std::string>& note) {
    setValue_forKey(note ? Value(*note) : Value(), "annotationNote");
    updateAllModificationDates();
}

// The date is kept as text in the sixth numbered field, as seconds from the reference date:
// "86400.500000" is one day and half a second after it. Missing and empty text both mean no date.
// kAEAnnotationUserModificationDateKey, which the setter writes to, must name this same field.
std::optional<NSDate> AEAnnotation::userModificationDate() const {
    auto text = futureProofing(6);
    if (!text || text->empty()) return std::nullopt;
    return NSDate::dateWithTimeIntervalSinceReferenceDate(Value(*text).doubleValue());
}

void AEAnnotation::setUserModificationDate(std::optional<NSDate> date) {
    if (!date) {
        setValue_forKey(Value(), kAEAnnotationUserModificationDateKey);
        return;
    }
    // Six decimals, as printf's "%f" writes them (stored texts are read back that way); to_chars
    // gives the same digits without printf's cost, which a merge pays for every annotation.
    // A date too far out for the buffer is cut as snprintf cuts it.
    const double seconds = date->timeIntervalSinceReferenceDate();
    // The point and six decimals take 7 of the 64 bytes, which leaves 57 for the sign and the
    // whole digits.
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 6);
    if (written.ec != std::errc()) {
        std::snprintf(buffer, sizeof buffer, "%f", seconds);
        setValue_forKey(Value(std::string(buffer)), kAEAnnotationUserModificationDateKey);
        return;
    }
    // to_chars writes no terminating zero, so the end of the text comes from written.ptr. 0.5
    // seconds is stored as "0.500000".
    setValue_forKey(Value(std::string(buffer, written.ptr)), kAEAnnotationUserModificationDateKey);
}

// Parses the form the setter below writes: "{12, 5}" gives location 12 and length 5. Missing,
// empty or unreadable text gives INT64_MAX with length 0, so callers must test for that location
// before using the range.
AEAnnotationTextRange AEAnnotation::annotationSelectedTextRange() const {
    auto text = futureProofing(7);
    if (!text || text->empty()) return {static_cast<uint64_t>(INT64_MAX), 0};
    unsigned long long location = 0, length = 0;
    // Both numbers must be read: "{12" yields a count of 1 and is answered as no range.
    if (std::sscanf(text->c_str(), "{%llu, %llu}", &location, &length) != 2) return {static_cast<uint64_t>(INT64_MAX), 0};
    return {location, length};
}

// The text must stay in the form that sscanf reads above. No modification date is stamped here.
void AEAnnotation::setAnnotationSelectedTextRange(AEAnnotationTextRange range) {
    setValue_forKey(Value("{" + std::to_string(range.location) + ", " + std::to_string(range.length) + "}"),
                    kAEAnnotationSelectedTextRangeKey);
}

// outer_ is set from the flag before the body raises it, so of several nested batches on one
// annotation only the first has it true. The annotation must outlive the batch, which works on it
// again when it ends.
AEAnnotation::DateUpdateBatch::DateUpdateBatch(AEAnnotation& annotation) : annotation_(annotation), outer_(!annotation.deferDateUpdates_) {
    annotation_.deferDateUpdates_ = true;
}

AEAnnotation::DateUpdateBatch::~DateUpdateBatch() {
    // An inner batch leaves both the flag and the pending update to the outermost one.
    if (!outer_) return;
    // Has to be lowered before the updates below, which would otherwise only note themselves as
    // pending again and write nothing.
    annotation_.deferDateUpdates_ = false;
    // Takes the pending update and resets it, so the next batch starts with none. With setSystem
    // followed by setAnnotationNote inside one batch, All is pending here and both dates are
    // written once, with the time at which the batch ends.
    const DateUpdate pending = std::exchange(annotation_.pendingDateUpdate_, DateUpdate::None);
    if (pending == DateUpdate::All) annotation_.updateAllModificationDates();
    else if (pending == DateUpdate::System) annotation_.updateSystemModificationDate();
}

void AEAnnotation::updateSystemModificationDate() {
    if (deferDateUpdates_) {
        // Only raises None to System; an All noted earlier in the batch must not be lowered, or
        // the user's date would miss its update.
        if (pendingDateUpdate_ == DateUpdate::None) pendingDateUpdate_ = DateUpdate::System;
        return;
    }
    setValue_forKey(Value(NSDate::date()), "annotationModificationDate");
}

// Writes at once even inside a batch; if the batch ends with All pending, that stamp replaces this
// one.
void AEAnnotation::updateUserModificationDate() { setUserModificationDate(NSDate::date()); }

void AEAnnotation::updateAllModificationDates() {
    if (deferDateUpdates_) {
        // Overrides a pending System, because All covers the system date too.
        pendingDateUpdate_ = DateUpdate::All;
        return;
    }
    // Read once, so that both dates come from the same instant.
    const NSDate now = NSDate::date();
    setValue_forKey(Value(now), "annotationModificationDate");
    setUserModificationDate(now);
}

// The range start holds milliseconds: 12340 reads as 12.34 seconds. A missing start reads as 0.
double AEAnnotation::AVTimeStamp() const { return static_cast<double>(plLocationRangeStart().value_or(0)) / 1000.0; }

// Drops the part below a millisecond, toward zero: 1.2345 seconds is stored as 1234. The value has
// to be finite and, in milliseconds, fit into 64 bits.
void AEAnnotation::setAVTimeStamp(double seconds) {
    setPlLocationRangeStart(static_cast<int64_t>(std::trunc(seconds * 1000.0)));
}

// Only the presence of a value counts, not its text, so whatever else writes to attachments also
// changes this answer.
bool AEAnnotation::QVAVThumbnailIsUploaded() const { return attachments().has_value(); }

void AEAnnotation::setQVAVThumbnailUploaded(bool uploaded) {
    setAttachments(uploaded ? std::optional<std::string>("ThumbnailUploaded") : std::nullopt);
}

// For uuid "A1" and 83.5 seconds the key is "QVAV~A1~83.50". Two decimals mean that 83.501 and
// 83.504 share a key, and changing the start time by more than that changes the key.
std::string AEAnnotation::attachmentKeyForUuid_startTime(const std::string& uuid, double startTime) {
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.2f", startTime);
    return "QVAV~" + uuid + "~" + seconds;
}

// Gathers what describes the thumbnail from the annotation's present values. Asset ID and object
// ID are set only when there is one, whereas a missing uuid becomes an empty string in both the
// uuid field and the key.
std::shared_ptr<QVMutableAttachmentInfo> AEAnnotation::QVAVThumbnailAttachmentInfo() const {
    auto info = std::make_shared<QVMutableAttachmentInfo>();
    const std::string uuid = annotationUuid().value_or("");
    // Used for the info's start time and for its key, so the two agree.
    const double start = AVTimeStamp();
    if (auto asset = annotationAssetID()) info->setAEAnnotationAssetID(*asset);
    info->setAEAnnotationUuid(uuid);
    if (objectID()) info->setAEAnnotationManagedObjectID(objectID());
    info->setQVCloudSyncUploaded(QVAVThumbnailIsUploaded());
    info->setQVAVStartTime(start);
    info->setQVAVAttachmentType(1);
    info->UTI = kQVUTITypeImage;
    info->key = attachmentKeyForUuid_startTime(uuid, start);
    return info;
}

// ---- Predicates ------------------------------------------------------------------------------------

NSPredicate AEAnnotation::predicateForAnnotationWithUUID_assetID(const std::string& uuid, const std::optional<std::string>& assetID) {
    // With an asset ID an annotation of whatever type matches, global ones included; without one
    // the global type is left out. Neither form looks at the deleted flag, so deleted annotations
    // are found too.
    if (assetID) return NSPredicate::predicateWithFormat("annotationAssetID == %@ AND annotationUuid == %@", {*assetID, uuid});
    return NSPredicate::predicateWithFormat("annotationUuid == %@ AND annotationType != %d", {uuid, AEAnnotationTypeGlobal});
}

// The list form of the predicate above, with the same rule: global annotations match only when an
// asset ID is given.
NSPredicate AEAnnotation::predicateForAnnotationsWithUUIDInList_assetID(const std::vector<std::string>& uuids,
                                                                        const std::optional<std::string>& assetID) {
    if (assetID) return NSPredicate::predicateWithFormat("annotationUuid IN %@ AND annotationAssetID == %@", {stringsValue(uuids), *assetID});
    return NSPredicate::predicateWithFormat("annotationUuid IN %@ AND annotationType != %d", {stringsValue(uuids), AEAnnotationTypeGlobal});
}

// "Including deleted" leaves the deleted flag out of the predicate, so that the store can evaluate
// every one of them (also for fetches of dictionaries) and no constant-only term reaches it.
namespace {

// The added clause has no placeholder, so the arguments still line up with the format. A format
// containing OR would need its own parentheses, as AND binds more tightly.
NSPredicate withDeletedRule(const std::string& format, Value::Array arguments, bool includingDeleted) {
    if (includingDeleted) return NSPredicate::predicateWithFormat(format, arguments);
    return NSPredicate::predicateWithFormat(format.empty() ? "annotationDeleted == 0" : format + " AND annotationDeleted == 0", arguments);
}

}  // namespace

NSPredicate AEAnnotation::predicateForAllAnnotationsIncludingDeleted(bool includingDeleted) {
    return includingDeleted ? NSPredicate::predicateWithValue(true) : NSPredicate::predicateWithFormat("annotationDeleted == 0");
}

NSPredicate AEAnnotation::predicateForAnnotationsWithAssetID_includingDeleted(const std::string& assetID, bool includingDeleted) {
    return withDeletedRule("annotationAssetID == %@", {assetID}, includingDeleted);
}

NSPredicate AEAnnotation::predicateForAnnotationsWithAssetIDInList_includingDeleted(const std::vector<std::string>& assetIDs,
                                                                                    bool includingDeleted) {
    return withDeletedRule("annotationAssetID IN %@", {stringsValue(assetIDs)}, includingDeleted);
}

// Has no option to include deleted ones, so after a global annotation is marked deleted, this
// finds none for the asset unless another exists.
NSPredicate AEAnnotation::predicateForGlobalAnnotationWithAssetID(const std::string& assetID) {
    return NSPredicate::predicateWithFormat("annotationAssetID == %@ AND annotationType == %d AND annotationDeleted == 0",
                                            {assetID, AEAnnotationTypeGlobal});
}

// userAnnotationTypeValues decides which types count as the user's, here and in the list form
// below; the arguments must follow the order of the placeholders.
NSPredicate AEAnnotation::predicateForUserAnnotationsWithAssetID_includingDeleted(const std::string& assetID, bool includingDeleted) {
    return withDeletedRule("annotationAssetID == %@ AND annotationType IN %@", {assetID, typesValue(userAnnotationTypeValues())},
                           includingDeleted);
}

NSPredicate AEAnnotation::predicateForUserAnnotationsWithAssetIDInList_includingDeleted(const std::vector<std::string>& assetIDs,
                                                                                        bool includingDeleted) {
    return withDeletedRule("annotationAssetID IN %@ AND annotationType IN %@", {stringsValue(assetIDs), typesValue(userAnnotationTypeValues())},
                           includingDeleted);
}

// ---- Fetches ---------------------------------------------------------------------------------------

AEAnnotation::List AEAnnotation::annotationsForPredicate_inManagedObjectContext(const std::optional<NSPredicate>& predicate,
                                                                                const NSManagedObjectContextRef& context, std::string* readError) {
    List out;
    // Cleared before anything can return, so an old message is never taken for this call's. An
    // empty list alone may mean no match, a failed fetch or no context; a message in readError
    // marks the failed fetch.
    if (readError) readError->clear();
    if (!context) return out;
    NSFetchRequest request(kAEAnnotationEntityName);
    request.setPredicate(predicate);
    // Oldest first: the lookups for a single annotation take list.back() and depend on this order
    // to get the newest.
    request.setSortDescriptors({NSSortDescriptor::sortDescriptorWithKey_ascending("annotationCreationDate", true)});
    NSError error;
    auto objects = context->executeFetchRequest_error(request, &error);
    if (!objects) {
        NSError_CoreDataExtras::logRecursively(error);
        if (readError) *readError = error.localizedDescription();
        return out;
    }
    out.reserve(objects->size());
    // Objects of another class are skipped, so the list may be shorter than the fetch result.
    for (auto& o : *objects)
        if (auto a = std::dynamic_pointer_cast<AEAnnotation>(o)) out.push_back(std::move(a));
    return out;
}

AEAnnotationRef AEAnnotation::annotationWithUUID_assetID_inManagedObjectContext(const std::string& uuid,
                                                                                const std::optional<std::string>& assetID,
                                                                                const NSManagedObjectContextRef& context) {
    auto list = annotationsForPredicate_inManagedObjectContext(predicateForAnnotationWithUUID_assetID(uuid, assetID), context);
    // When several records share the uuid, the one created last is chosen. Null stands for no
    // match as well as for a fetch that failed, since no readError is passed on.
    return list.empty() ? nullptr : list.back();
}

AEAnnotationRef AEAnnotation::globalAnnotationForAssetID_inManagedObjectContext(const std::string& assetID,
                                                                                const NSManagedObjectContextRef& context, std::string* readError) {
    auto list = annotationsForPredicate_inManagedObjectContext(predicateForGlobalAnnotationWithAssetID(assetID), context, readError);
    // Duplicates are settled as above, by the latest creation date; readError lets the caller tell
    // a failed read from an asset without a global annotation.
    return list.empty() ? nullptr : list.back();
}

AEAnnotation::List AEAnnotation::annotationsForAssetID_includingDeleted_inManagedObjectContext(const std::string& assetID, bool includingDeleted,
                                                                                               const NSManagedObjectContextRef& context) {
    return annotationsForPredicate_inManagedObjectContext(predicateForAnnotationsWithAssetID_includingDeleted(assetID, includingDeleted), context);
}

AEAnnotation::List AEAnnotation::annotationsWithAssetIDInList_includingDeleted_inManagedObjectContext(
    const std::vector<std::string>& assetIDs, bool includingDeleted, const NSManagedObjectContextRef& context) {
    return annotationsForPredicate_inManagedObjectContext(predicateForAnnotationsWithAssetIDInList_includingDeleted(assetIDs, includingDeleted),
                                                          context);
}

AEAnnotation::List AEAnnotation::annotationsWithUUIDInList_assetID_inManagedObjectContext(const std::vector<std::string>& uuids,
                                                                                          const std::optional<std::string>& assetID,
                                                                                          const NSManagedObjectContextRef& context) {
    return annotationsForPredicate_inManagedObjectContext(predicateForAnnotationsWithUUIDInList_assetID(uuids, assetID), context);
}

std::optional<Value::Array> AEAnnotation::dictionaryResultsForAssetsWithPredicate_properties_inManagedObjectContext(
    const std::optional<NSPredicate>& predicate, const Value::Array& properties, const NSManagedObjectContextRef& context,
    std::string* readError) {
    if (readError) readError->clear();
    // Gives nullopt with readError left empty, unlike a failed fetch, which also fills in the
    // message.
    if (!context) return std::nullopt;
    NSFetchRequest request(kAEAnnotationEntityName);
    request.setPredicate(predicate);
    request.setResultType(NSDictionaryResultType);
    request.setPropertiesToFetch(properties);
    // Rows are compared by the requested properties alone: asking only for the asset ID gives one
    // row for an asset with many annotations.
    request.setReturnsDistinctResults(true);
    NSError error;
    auto rows = context->executeFetchRequestResults_error(request, &error);
    if (!rows) {
        NSError_CoreDataExtras::logRecursively(error);
        if (readError) *readError = error.localizedDescription();
    }
    return rows;
}

// The result type is left undefined, and both users in this code set it before the description
// goes into a request.
std::shared_ptr<NSExpressionDescription> AEAnnotation::maxExpressionDescriptionForProperty_expressionName(const std::string& property,
                                                                                                        const std::string& name) {
    return std::make_shared<NSExpressionDescription>(
        name, NSExpression::expressionForFunction_arguments("max:", {NSExpression::expressionForKeyPath(property)}), NSUndefinedAttributeType);
}

std::shared_ptr<NSExpressionDescription> AEAnnotation::maxModificationDateExpressionDescription() {
    auto description = maxExpressionDescriptionForProperty_expressionName("annotationModificationDate", maxModificationDateColumnName());
    description->setExpressionResultType(NSDateAttributeType);
    return description;
}

namespace {

// Gives one row per asset ID, with the largest value of key in the column called name. The caller
// must have checked the context, and it also reports the error.
std::optional<Value::Array> groupedMax(const std::optional<NSPredicate>& predicate, const NSManagedObjectContextRef& context,
                                       const std::string& key, const std::string& name, NSAttributeType type, NSError* error) {
    NSFetchRequest request(kAEAnnotationEntityName);
    request.setPredicate(predicate);
    request.setResultType(NSDictionaryResultType);
    auto description = AEAnnotation::maxExpressionDescriptionForProperty_expressionName(key, name);
    description->setExpressionResultType(type);
    request.setPropertiesToFetch({Value("annotationAssetID"), Value(description)});
    // The asset ID is fetched beside an aggregate, so it has to be the grouping key; that is what
    // makes max run per asset instead of over all rows.
    request.setPropertiesToGroupBy({Value("annotationAssetID")});
    return context->executeFetchRequestResults_error(request, error);
}

}  // namespace

std::optional<std::map<std::string, NSDate>> AEAnnotation::maxModificationDateForAssetsWithPredicate_inManagedObjectContext(
    const std::optional<NSPredicate>& predicate, const NSManagedObjectContextRef& context, std::string* readError) {
    if (readError) readError->clear();
    if (!context) return std::nullopt;
    NSError error;
    auto rows = groupedMax(predicate, context, "annotationModificationDate", maxModificationDateColumnName(), NSDateAttributeType, &error);
    // Failure gives nullopt, whereas a fetch that matches nothing gives an empty map.
    if (!rows) {
        NSError_CoreDataExtras::logRecursively(error);
        if (readError) *readError = error.localizedDescription();
        return std::nullopt;
    }
    std::map<std::string, NSDate> out;
    for (const auto& row : *rows) {
        const auto asset = row["annotationAssetID"].asString();
        const auto* date = row[maxModificationDateColumnName()].asDate();
        // An asset whose annotations have no modification date is left out of the map instead of
        // being given a made-up date.
        if (asset && date) out[std::string(*asset)] = *date;
    }
    return out;
}

std::optional<std::map<std::string, Value>> AEAnnotation::maxAnnotationVersionForAssetsWithPredicate_inManagedObjectContext(
    const std::optional<NSPredicate>& predicate, const NSManagedObjectContextRef& context, std::string* readError) {
    if (readError) readError->clear();
    if (!context) return std::nullopt;
    std::map<std::string, Value> out;
    // The store's max() compares text; versions compare as numbers, so the largest is picked here.
    NSFetchRequest request(kAEAnnotationEntityName);
    request.setPredicate(predicate);
    request.setResultType(NSDictionaryResultType);
    request.setPropertiesToFetch({Value("annotationAssetID"), Value(kAEAnnotationAnnotationVersionKey)});
    // Many annotations of an asset share a version; distinct rows leave one per pair of asset and
    // version to compare below.
    request.setReturnsDistinctResults(true);
    NSError error;
    auto rows = context->executeFetchRequestResults_error(request, &error);
    if (!rows) {
        QV_LOG("Failed to fetch annotations {%@}", error.localizedDescription());
        if (readError) *readError = error.localizedDescription();
        return std::nullopt;
    }
    for (const auto& row : *rows) {
        const auto asset = row["annotationAssetID"].asString();
        if (!asset) continue;
        const auto version = row[kAEAnnotationAnnotationVersionKey].asString();
        // Made before the version is looked at, so an asset without versions still appears,
        // holding only its ID. For an asset seen before, try_emplace keeps the existing entry and
        // the version it holds.
        auto [it, inserted] = out.try_emplace(std::string(*asset), Value::dictionary({{"annotationAssetID", *asset}}));
        if (!version) continue;
        const auto held = it->second[kAEAnnotationAnnotationVersionKey].asString();
        // With "1.9" held and "1.10" read, compareVersions finds 10 greater than 9 and the entry
        // becomes "1.10"; compared as text, "1.9" would have stayed.
        if (!held || compareVersions(*version, *held) > 0) it->second.set(kAEAnnotationAnnotationVersionKey, *version);
    }
    return out;
}

std::optional<NSDate> AEAnnotation::maxModificationDateForAllAnnotationsInManagedObjectContext(const NSManagedObjectContextRef& context,
                                                                                           std::string* readError) {
    if (readError) readError->clear();
    if (!context) return std::nullopt;
    // No predicate is set, so annotations marked deleted count towards the latest date as well.
    NSFetchRequest request(kAEAnnotationEntityName);
    request.setResultType(NSDictionaryResultType);
    request.setPropertiesToFetch({Value(maxModificationDateExpressionDescription())});
    NSError error;
    auto rows = context->executeFetchRequestResults_error(request, &error);
    if (!rows) {
        NSError_CoreDataExtras::logRecursively(error);
        if (readError) *readError = error.localizedDescription();
        return std::nullopt;
    }
    // No row and a row with a null date both end as nullopt with readError empty, which sets an
    // empty store apart from a failed fetch.
    if (rows->empty()) return std::nullopt;
    if (const auto* d = rows->front()[maxModificationDateColumnName()].asDate()) return *d;
    return std::nullopt;
}

AEAnnotationRef AEAnnotation::insertAnnotationWithAsset_creatorIdentifier_intoManagedObjectContext(const AEAssetProtocol& asset,
                                                                                                   const std::string& creatorIdentifier,
                                                                                                   const NSManagedObjectContextRef& context) {
    // A missing asset ID is passed on as an empty string, which the parameter check in the next
    // method rejects.
    return insertAnnotationWithAssetID_creatorIdentifier_annotationUuid_intoManagedObjectContext(asset.assetID().value_or(""), creatorIdentifier,
                                                                                                 std::nullopt, context);
}

AEAnnotationRef AEAnnotation::insertAnnotationWithAssetID_creatorIdentifier_annotationUuid_intoManagedObjectContext(
    const std::string& assetID, const std::string& creatorIdentifier, const std::optional<std::string>& uuid,
    const NSManagedObjectContextRef& context) {
    // The string after && is always true; it only puts the argument's name into the checked
    // condition.
    NSParameterAssert(!assetID.empty() && "assetID");
    NSParameterAssert(!creatorIdentifier.empty() && "creatorIdentifier");
    NSParameterAssert(context);
    auto annotation = std::dynamic_pointer_cast<AEAnnotation>(context->insertNewObjectForEntityForName(kAEAnnotationEntityName));
    if (!annotation) return nullptr;
    // By now the insert has set the type and both dates through awakeFromInsert; these calls add
    // what identifies the annotation.
    annotation->setAnnotationCreatorIdentifier(creatorIdentifier);
    annotation->setAnnotationAssetID(assetID);
    // An empty uuid counts as none and is replaced by a new one, so an annotation isn't stored
    // with an empty identifier.
    annotation->setAnnotationUuid(uuid && !uuid->empty() ? *uuid : NSUUID::UUIDString());
    return annotation;
}

// A text of exactly the limit is returned whole. A longer one is cut at the byte where the first
// character beyond the limit starts.
std::string AEAnnotation::optimizedSelectedTextForSerialization(const std::string& text) {
    if (characterCount(text) <= AEAnnotationMaxRepresentativeTextLength) return text;
    return text.substr(0, byteOffsetOfCharacter(text, AEAnnotationMaxRepresentativeTextLength));
}

// Unlike the selected text, a representative text over the limit is dropped, not shortened, and so
// is one that merely repeats the selected text. An absent selected text never equals a present
// one, so it drops nothing.
std::optional<std::string> AEAnnotation::optimizedRepresentativeTextForSerialization_selectedText(const std::optional<std::string>& text,
                                                                                                  const std::optional<std::string>& selectedText) {
    if (!text) return std::nullopt;
    if (characterCount(*text) > AEAnnotationMaxRepresentativeTextLength || text == selectedText) return std::nullopt;
    return text;
}

// Returns -1, 0 or 1. Leading zeros don't count, so "1.02" and "1.2" are equal although their
// texts differ.
int AEAnnotation::compareVersions(std::string_view a, std::string_view b) {
    // Numbers in text: compare the numeric runs by value, the rest by character.
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])), db = std::isdigit(static_cast<unsigned char>(b[j]));
        if (da && db) {
            size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            // The loops that follow strip leading zeros but keep the last digit, so a run such as
            // "00" is compared as "0" and not as an empty text.
            std::string_view na(a.data() + i, ie - i), nb(b.data() + j, je - j);
            while (na.size() > 1 && na.front() == '0') na.remove_prefix(1);
            while (nb.size() > 1 && nb.front() == '0') nb.remove_prefix(1);
            // Without leading zeros the longer run is the larger number: in "1.10" against "1.9",
            // two digits beat one and the result is 1. Nothing is converted to an integer, so a
            // run of any length can't overflow.
            if (na.size() != nb.size()) return na.size() < nb.size() ? -1 : 1;
            // Runs of equal length sort the same as text and as numbers.
            if (int c = na.compare(nb)) return c < 0 ? -1 : 1;
            i = ie;
            j = je;
            continue;
        }
        // Compared as unsigned bytes, so that bytes from 0x80 up sort after ASCII whether or not
        // plain char is signed.
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    // One text has ended with everything equal so far, and the one with more left is greater:
    // "1.2.0" comes after "1.2".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}
