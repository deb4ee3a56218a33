#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CloudSync/AEAnnotationVersion.h"
#include "CoreData/NSManagedObject.h"
#include "CoreData/NSManagedObjectContext.h"
#include "CoreData/NSManagedObjectModel.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSPredicate.h"
#include "Foundation/NSString.h"
#include "Foundation/Value.h"

class QVMutableAttachmentInfo;
class NSAttributedString;
class NSExpressionDescription;

// Annotation versions (numbers in text, compared as numbers).
inline constexpr char kAEAnnotationVersion_1[] = "1";
inline constexpr char kAEAnnotationVersion_3[] = "3";
inline constexpr char kAEAnnotationVersion_4[] = "4";
// kAEAnnotationVersion_2 and kAEAnnotationVersion_Current come with the sync node.

// Creator identifiers (the misspelt "Idenfitier" names are the exported ones).
inline constexpr char kAEAnnotationCreatorIdentifier_Folia[] = "com~kestrum~Folia";
inline constexpr char kAEAnnotationCreatorIdentifier_Folia_textbooks[] = "com~kestrum~Folia[fzx]";
inline constexpr char kAEAnnotationCreatorIdentifier_Folia_audiobooks[] = "com~kestrum~Folia[audiobooks]";
inline constexpr char kAEAnnotationCreatorIdenfitier_RodudI[] = "com.kestrum.rodudi";
inline constexpr char kAEAnnotationCreatorIdenfitier_RodudI_AV[] = "com~kestrum~brivou[AV]";

// The spare attributes that carry named values.
inline constexpr char kAEAnnotationPhysicalPageNumber[] = "futureProofing1";
inline constexpr char kAEAnnotationAnnotationVersionKey[] = "futureProofing2";
inline constexpr char kAEAnnotationAssetVersionKey[] = "futureProofing3";
inline constexpr char kAEAnnotationAttachmentsKey[] = "futureProofing4";
inline constexpr char kAEAnnotationChapterTitleKey[] = "futureProofing5";
inline constexpr char kAEAnnotationUserModificationDateKey[] = "futureProofing6";
inline constexpr char kAEAnnotationSelectedTextRangeKey[] = "futureProofing7";
inline constexpr char kAEAnnotationAnnotationModificationDateKey[] = "annotationModificationDate";

inline constexpr uint64_t AEAnnotationMaxRepresentativeTextLength = 5000;
inline constexpr char kAEAnnotationStyleAttributeName[] = "kAEAnnotationStyleAttributeName";

inline constexpr char kAEAnnotationEntityName[] = "AEAnnotation";

// Annotation types and the underline pseudo-style.
inline constexpr int64_t AEAnnotationTypeUnknown = 0;
inline constexpr int64_t AEAnnotationTypeUser = 1;
inline constexpr int64_t AEAnnotationTypeHighlight = 2;
inline constexpr int64_t AEAnnotationTypeGlobal = 3;
inline constexpr int64_t AEAnnotationStyleUnderline = 6;

// A range of characters (location NSNotFound and length 0 when unset).
struct AEAnnotationTextRange {
    uint64_t location = 0;
    uint64_t length = 0;
    bool operator==(const AEAnnotationTextRange&) const = default;
};

// What any asset answers (its record class is AEAsset).
class AEAssetProtocol {
public:
    virtual ~AEAssetProtocol() = default;
    virtual std::optional<std::string> assetType() const = 0;
    virtual std::optional<std::string> assetID() const = 0;
    virtual std::optional<std::string> url() const = 0;
};

// One highlight, underline, note or user mark in an asset, or the asset's reading location (the
// global annotation): a record of the "AEAnnotation" entity. Setters move the modification dates
// as the user sees a change: style, type, deletion, underline and note are user changes (both
// dates); location and text changes move only the system date; identity and the two dates
// themselves move nothing.
class AEAnnotation : public NSManagedObject {
public:
    using NSManagedObject::NSManagedObject;

    // The model "AEAnnotation" with its one entity, registered under that name (idempotent).
    static void registerManagedObjectModel();
    static std::shared_ptr<NSManagedObjectModel> managedObjectModel();

    void awakeFromInsert() override;

    // --- Attributes ---
    std::optional<std::string> annotationUuid() const { return string("annotationUuid"); }
    void setAnnotationUuid(const std::optional<std::string>& v) { setRaw("annotationUuid", v); }
    std::optional<std::string> annotationAssetID() const { return string("annotationAssetID"); }
    void setAnnotationAssetID(const std::optional<std::string>& v) { setRaw("annotationAssetID", v); }
    std::optional<std::string> annotationCreatorIdentifier() const { return string("annotationCreatorIdentifier"); }
    void setAnnotationCreatorIdentifier(const std::optional<std::string>& v) { setRaw("annotationCreatorIdentifier", v); }
    int64_t annotationType() const { return valueForKey("annotationType").integerValue(); }
    void setAnnotationType(int64_t type);
    // 6 for an underline, else the stored style.
    int64_t annotationStyle() const;
    int64_t storedAnnotationStyle() const { return valueForKey("annotationStyle").integerValue(); }
    void setAnnotationStyle(int64_t style);
    bool annotationIsUnderline() const { return valueForKey("annotationIsUnderline").boolValue(); }
    void setAnnotationIsUnderline(bool underline);
    bool annotationDeleted() const { return valueForKey("annotationDeleted").boolValue(); }
    void setAnnotationDeleted(bool deleted);
    std::optional<std::string> annotationLocation() const { return string("annotationLocation"); }
    void setAnnotationLocation(const std::optional<std::string>& v) { setSystem("annotationLocation", v); }
    std::optional<std::string> annotationNote() const { return string("annotationNote"); }
    void setAnnotationNote(const std::optional<std::string>& note);
    std::optional<std::string> annotationSelectedText() const { return string("annotationSelectedText"); }
    void setAnnotationSelectedText(const std::optional<std::string>& v) { setSystem("annotationSelectedText", v); }
    std::optional<std::string> annotationRepresentativeText() const { return string("annotationRepresentativeText"); }
    void setAnnotationRepresentativeText(const std::optional<std::string>& v) { setSystem("annotationRepresentativeText", v); }
    std::optional<NSDate> annotationCreationDate() const { return date("annotationCreationDate"); }
    void setAnnotationCreationDate(std::optional<NSDate> d) { setRaw("annotationCreationDate", d ? Value(*d) : Value()); }
    std::optional<NSDate> annotationModificationDate() const { return date("annotationModificationDate"); }
    void setAnnotationModificationDate(std::optional<NSDate> d) { setRaw("annotationModificationDate", d ? Value(*d) : Value()); }
    std::optional<int64_t> plLocationRangeStart() const { return integer("plLocationRangeStart"); }
    void setPlLocationRangeStart(std::optional<int64_t> v) { setSystem("plLocationRangeStart", v ? Value(*v) : Value()); }
    std::optional<int64_t> plLocationRangeEnd() const { return integer("plLocationRangeEnd"); }
    void setPlLocationRangeEnd(std::optional<int64_t> v) { setSystem("plLocationRangeEnd", v ? Value(*v) : Value()); }
    std::optional<int64_t> plAbsolutePhysicalLocation() const { return integer("plAbsolutePhysicalLocation"); }
    void setPlAbsolutePhysicalLocation(std::optional<int64_t> v) { setSystem("plAbsolutePhysicalLocation", v ? Value(*v) : Value()); }
    std::optional<std::string> plStorageUUID() const { return string("plStorageUUID"); }
    void setPlStorageUUID(const std::optional<std::string>& v) { setSystem("plStorageUUID", v); }
    std::optional<Value::Data> plUserData() const;
    void setPlUserData(const std::optional<Value::Data>& v) { setSystem("plUserData", v ? Value(*v) : Value()); }
    // futureProofing1 to futureProofing12.
    std::optional<std::string> futureProofing(int n) const;
    void setFutureProofing(int n, const std::optional<std::string>& v) { setSystem(futureProofingKey(n), v); }
    static std::string futureProofingKey(int n) { return "futureProofing" + std::to_string(n); }
    // The spare strings' setters by number (each moves the system modification date).
    void setFutureProofing1(const std::optional<std::string>& v) { setFutureProofing(1, v); }
    void setFutureProofing2(const std::optional<std::string>& v) { setFutureProofing(2, v); }
    void setFutureProofing3(const std::optional<std::string>& v) { setFutureProofing(3, v); }
    void setFutureProofing4(const std::optional<std::string>& v) { setFutureProofing(4, v); }
    void setFutureProofing5(const std::optional<std::string>& v) { setFutureProofing(5, v); }
    void setFutureProofing6(const std::optional<std::string>& v) { setFutureProofing(6, v); }
    void setFutureProofing7(const std::optional<std::string>& v) { setFutureProofing(7, v); }
    void setFutureProofing8(const std::optional<std::string>& v) { setFutureProofing(8, v); }
    void setFutureProofing9(const std::optional<std::string>& v) { setFutureProofing(9, v); }
    void setFutureProofing10(const std::optional<std::string>& v) { setFutureProofing(10, v); }
    void setFutureProofing11(const std::optional<std::string>& v) { setFutureProofing(11, v); }
    void setFutureProofing12(const std::optional<std::string>& v) { setFutureProofing(12, v); }

    // --- Values in the spare attributes ---
    std::optional<std::string> physicalPageNumber() const { return futureProofing(1); }
    void setPhysicalPageNumber(const std::optional<std::string>& v) { setFutureProofing(1, v); }
    std::optional<std::string> annotationVersion() const { return futureProofing(2); }
    void setAnnotationVersion(const std::optional<std::string>& v) { setFutureProofing(2, v); }
    std::optional<std::string> assetVersion() const { return futureProofing(3); }
    void setAssetVersion(const std::optional<std::string>& v) { setFutureProofing(3, v); }
    std::optional<std::string> attachments() const { return futureProofing(4); }
    void setAttachments(const std::optional<std::string>& v) { setFutureProofing(4, v); }
    std::optional<std::string> chapterTitle() const { return futureProofing(5); }
    void setChapterTitle(const std::optional<std::string>& v) { setFutureProofing(5, v); }
    // Seconds since 2001 written "%f" in futureProofing6; nullopt when missing or empty.
    std::optional<NSDate> userModificationDate() const;
    void setUserModificationDate(std::optional<NSDate> date);
    AEAnnotationTextRange annotationSelectedTextRange() const;
    void setAnnotationSelectedTextRange(AEAnnotationTextRange range);

    void updateSystemModificationDate();
    void updateUserModificationDate();
    void updateAllModificationDates();

    // --- Audio and video ---
    double AVTimeStamp() const;
    void setAVTimeStamp(double seconds);
    bool QVAVThumbnailIsUploaded() const;
    void setQVAVThumbnailUploaded(bool uploaded);
    static std::string attachmentKeyForUuid_startTime(const std::string& uuid, double startTime);
    // The record of this annotation's still-frame thumbnail.
    std::shared_ptr<QVMutableAttachmentInfo> QVAVThumbnailAttachmentInfo() const;

    // --- Type lists and predicates (values are always bound, never spliced) ---
    static std::vector<int64_t> globalAnnotationTypeValues() { return {AEAnnotationTypeGlobal}; }
    static std::vector<int64_t> userAnnotationTypeValues() { return {AEAnnotationTypeUser, AEAnnotationTypeHighlight}; }
    static NSPredicate predicateForAnnotationWithUUID_assetID(const std::string& uuid, const std::optional<std::string>& assetID);
    static NSPredicate predicateForAnnotationsWithUUIDInList_assetID(const std::vector<std::string>& uuids,
                                                                     const std::optional<std::string>& assetID);
    static NSPredicate predicateForAllAnnotationsIncludingDeleted(bool includingDeleted);
    static NSPredicate predicateForAnnotationsWithAssetID_includingDeleted(const std::string& assetID, bool includingDeleted);
    static NSPredicate predicateForAnnotationsWithAssetIDInList_includingDeleted(const std::vector<std::string>& assetIDs,
                                                                                 bool includingDeleted);
    static NSPredicate predicateForGlobalAnnotationWithAssetID(const std::string& assetID);
    static NSPredicate predicateForUserAnnotationsWithAssetID_includingDeleted(const std::string& assetID, bool includingDeleted);
    static NSPredicate predicateForUserAnnotationsWithAssetIDInList_includingDeleted(const std::vector<std::string>& assetIDs,
                                                                                     bool includingDeleted);

    // --- Fetches (nullopt / empty without a context) ---
    using List = std::vector<std::shared_ptr<AEAnnotation>>;
    // Sorted by creation date, oldest first. `readError`, when given, receives why the store could not
    // be read (an empty list then, which is no store without such annotations), else is emptied.
    static List annotationsForPredicate_inManagedObjectContext(const std::optional<NSPredicate>& predicate,
                                                               const NSManagedObjectContextRef& context, std::string* readError = nullptr);
    static std::shared_ptr<AEAnnotation> annotationWithUUID_assetID_inManagedObjectContext(const std::string& uuid,
                                                                                           const std::optional<std::string>& assetID,
                                                                                           const NSManagedObjectContextRef& context);
    static std::shared_ptr<AEAnnotation> globalAnnotationForAssetID_inManagedObjectContext(const std::string& assetID,
                                                                                           const NSManagedObjectContextRef& context,
                                                                                           std::string* readError = nullptr);
    static List annotationsForAssetID_includingDeleted_inManagedObjectContext(const std::string& assetID, bool includingDeleted,
                                                                              const NSManagedObjectContextRef& context);
    static List annotationsWithAssetIDInList_includingDeleted_inManagedObjectContext(const std::vector<std::string>& assetIDs,
                                                                                     bool includingDeleted,
                                                                                     const NSManagedObjectContextRef& context);
    static List annotationsWithUUIDInList_assetID_inManagedObjectContext(const std::vector<std::string>& uuids,
                                                                         const std::optional<std::string>& assetID,
                                                                         const NSManagedObjectContextRef& context);
    // nullopt without a context, or when the store could not be read (the reason in `readError` when
    // given, emptied when it was read).
    static std::optional<Value::Array> dictionaryResultsForAssetsWithPredicate_properties_inManagedObjectContext(
        const std::optional<NSPredicate>& predicate, const Value::Array& properties, const NSManagedObjectContextRef& context,
        std::string* readError = nullptr);
    static std::string maxModificationDateColumnName() { return "maxModificationDate"; }
    // A fetch column named `name`: the "max:" function over the property (result type undefined
    // until set); the latest modification date as "maxModificationDate", of date type.
    static std::shared_ptr<NSExpressionDescription> maxExpressionDescriptionForProperty_expressionName(const std::string& property,
                                                                                                      const std::string& name);
    static std::shared_ptr<NSExpressionDescription> maxModificationDateExpressionDescription();
    // Asset ID to the latest modification date of its matching annotations; nullopt when the store
    // could not be read (never an empty map: that says there are no such annotations), with the
    // reason in `readError` when given (emptied when the store was read).
    static std::optional<std::map<std::string, NSDate>> maxModificationDateForAssetsWithPredicate_inManagedObjectContext(
        const std::optional<NSPredicate>& predicate, const NSManagedObjectContextRef& context, std::string* readError = nullptr);
    // Asset ID to its row {"annotationAssetID", "futureProofing2": the largest version text}; nullopt
    // when the store could not be read, as above.
    static std::optional<std::map<std::string, Value>> maxAnnotationVersionForAssetsWithPredicate_inManagedObjectContext(
        const std::optional<NSPredicate>& predicate, const NSManagedObjectContextRef& context, std::string* readError = nullptr);
    // The latest modification date of any annotation; nullopt when there is none, or when the store
    // could not be read, which `readError` (when given) tells apart by the reason it receives.
    static std::optional<NSDate> maxModificationDateForAllAnnotationsInManagedObjectContext(const NSManagedObjectContextRef& context,
                                                                                            std::string* readError = nullptr);

    static std::shared_ptr<AEAnnotation> insertAnnotationWithAsset_creatorIdentifier_intoManagedObjectContext(
        const AEAssetProtocol& asset, const std::string& creatorIdentifier, const NSManagedObjectContextRef& context);
    // Asserts that the asset ID and creator are given; a new UUID when none is.
    static std::shared_ptr<AEAnnotation> insertAnnotationWithAssetID_creatorIdentifier_annotationUuid_intoManagedObjectContext(
        const std::string& assetID, const std::string& creatorIdentifier, const std::optional<std::string>& uuid,
        const NSManagedObjectContextRef& context);

    // Texts written into the legacy form: at most 5000 characters.
    static std::string optimizedSelectedTextForSerialization(const std::string& text);
    static std::optional<std::string> optimizedRepresentativeTextForSerialization_selectedText(
        const std::optional<std::string>& text, const std::optional<std::string>& selectedText);

    // --- Dictionary forms and merging (AEAnnotation+Dictionary.cpp) ---
    static const std::vector<std::string>& requiredKeysForDictionaryRepresentation();
    static const std::vector<std::string>& dateKeysForDictionaryRepresentation();
    static const std::vector<std::string>& optionalKeysForDictionaryRepresentation();
    static bool isFXBookmarkCreatorIdentifier(const std::optional<std::string>& identifier);

    Value::Dictionary dictionaryRepresentation() const;
    Value::Dictionary aeAnnotationDictionaryRepresentation() const { return dictionaryRepresentation(); }
    Value::Dictionary Folia_dictionaryRepresentation();
    bool doesSerializeAs_Folia() const;
    bool usesLegacySerializationMethod() const { return doesSerializeAs_Folia(); }
    bool isValidForSerialization() const;
    void deserializeFromDictionary_trustedSource(const Value::Dictionary& dictionary, bool trustedSource);
    void aeAnnotationDeserializeFromDictionary_trustedSource(const Value::Dictionary& dictionary, bool trustedSource);
    void Folia_deserializeFromDictionary_trustedSource(const Value::Dictionary& dictionary, bool trustedSource);
    // Optional hook of a reader that converts a legacy dictionary's location data: nullopt (the
    // default) when it does not answer, and "locationBPlist" is read as it is.
    virtual std::optional<Value::Data> preferredDeserializedLocationDataFromDictionary_trustedSource(const Value::Dictionary&, bool) {
        return std::nullopt;
    }
    // A reader that converts location data overrides this (or the hook above); the default is "locationBPlist".
    virtual std::optional<Value::Data> fxBookmarkDeserializeLocationDataFromDictionary_trustedSource(const Value::Dictionary& dictionary,
                                                                                                     bool trustedSource);
    std::string validateAnnotationUuid();

    // A fetch of dictionaries of `properties` (attribute names, or expression descriptions) for the
    // predicate. The map renames them: a null entry leaves the property out, a string renames it, an
    // expression description takes its place. Date attributes come out as whole seconds since 1970.
    // nullopt without a context or when the fetch fails (logged).
    static std::optional<Value::Array> dictionaryResultsForAnnotationsWithPredicate_properties_propertyNamesMap_inManagedObjectContext(
        const std::optional<NSPredicate>& predicate, const Value::Array& properties, const Value::Dictionary& propertyNamesMap,
        const NSManagedObjectContextRef& context);

    // The dictionary forms of the annotations to send, leaving out those deleted too long ago and those
    // holding text that cannot be sent (leaveOutTextThatCannotBeSent, whose uuids go into `leftOut`).
    static Value::Array dictionaryRepresentationsForAnnotations(const List& annotations, std::vector<std::string>* leftOut = nullptr);
    static Value::Array aeAnnotationDictionaryRepresentationsForAnnotations(const List& annotations) {
        return dictionaryRepresentationsForAnnotations(annotations);
    }
    // A record stored before text that is not UTF-8 was refused cannot be written out as text (JSON,
    // a property list, an HTML page): it is left out of what is written, so that the others still are,
    // with the same warning wherever that happens ("leaving out annotation ... of book ...: its text is
    // not valid UTF-8"). Whether the record (a dictionary of its values) holds such text, the warning
    // logged when it does.
    static bool leaveOutTextThatIsNotUTF8(const Value::Dictionary& record);
    // What is sent goes in an XML property list, which cannot hold the characters XML forbids
    // (NSString::characterXMLForbids): a record holding one, or text that is not UTF-8, is left out of
    // what is sent, with the warning. Other writers (JSON, a binary sidecar, an HTML page) take it.
    static bool leaveOutTextThatCannotBeSent(const Value::Dictionary& record);
    // The same for this annotation, judged by the texts of it about to be written.
    bool leaveOutTextThatIsNotUTF8(std::initializer_list<std::optional<std::string_view>> texts) const;
    // nullopt when the store could not be read, with the reason in `readError` when given.
    static std::optional<Value::Array> modernDictionaryRepresentationForAnnotationsMatchingPredicate_inManagedObjectContext(
        const std::optional<NSPredicate>& predicate, const NSManagedObjectContextRef& context, std::string* readError = nullptr);
    static std::optional<Value::Array> compatibleDictionaryRepresentationForAnnotationsMatchingPredicate_inManagedObjectContext(
        const std::optional<NSPredicate>& predicate, const NSManagedObjectContextRef& context);

    static bool isValidForDeserialization(const Value::Dictionary& dictionary);
    // YES when the local copy is newer than the incoming one.
    // `inserted` receives the annotation made for an incoming copy without a local partner.
    static bool mergeAnnotation_withServerAnnotation_moc(const std::shared_ptr<AEAnnotation>& local, const Value::Dictionary& incoming,
                                                         const NSManagedObjectContextRef& context,
                                                         std::shared_ptr<AEAnnotation>* inserted = nullptr);
    // Incoming copies are outside input: an entry for another asset, of a type outside `types`
    // (when given), or from another creator than its local partner is skipped with a log line.
    static bool mergeServerAnnotations_forAssetID_intoMoc(const Value::Array& incoming, const std::string& assetID,
                                                          const NSManagedObjectContextRef& context);
    // A merge whose read of the local annotations failed changes nothing (every entry would be taken
    // for a new one and stored twice): false, with the reason in `readError` when given.
    static bool mergeServerAnnotations_forAssetID_types_intoMoc(const Value::Array& incoming, const std::string& assetID,
                                                                const std::optional<std::vector<int64_t>>& types,
                                                                const NSManagedObjectContextRef& context,
                                                                std::string* readError = nullptr);

    static std::optional<std::string> annotationUuidFromDictionaryRepresentation(const Value::Dictionary& d);
    static std::optional<std::string> annotationAssetIDFromDictionaryRepresentation(const Value::Dictionary& d);
    static uint64_t lastModificationFromDictionaryRepresentation(const Value::Dictionary& d);
    static bool deletedFlagFromDictionaryRepresentation(const Value::Dictionary& d);
    static std::string annotationCreatorIdentifierFromDictionaryRepresentation(const Value::Dictionary& d);
    static int64_t annotationTypeFromDictionaryRepresentation(const Value::Dictionary& d);

    static int64_t annotationStyleFromBookmarkColor(int64_t color);
    static int64_t bookmarkColorFromAnnotationStyle(int64_t style);
    static int64_t annotationTypeFromBookmarkType(int64_t type);
    static int64_t bookmarkTypeFromAnnotationType(int64_t type);

    // Numeric comparison of version texts ("10" is above "2"); -1, 0 or 1.
    static int compareVersions(std::string_view a, std::string_view b);

    // --- Excerpts (AEAnnotation+Excerpt.cpp) ---
    // Ranges count UTF-16 units (NSRange), as the user sees characters; the marked range of an
    // excerpt carries kAEAnnotationStyleAttributeName with the style (6 for an underline).
    static std::shared_ptr<NSAttributedString> annotatedAttributedStringWithString_annotationStyle_range(const std::string& string,
                                                                                                         int64_t style, NSRange range);
    std::shared_ptr<NSAttributedString> annotatedAttributedString() const;
    // The excerpt of at most about `length` characters: the selection in the representative text,
    // cut before it at a clause, a word or a letter, with the localized ellipsis in front; nullptr
    // when the annotation has no text at all.
    static std::shared_ptr<NSAttributedString> annotatedAttributedStringForAnnotation_withPossibleLength(const AEAnnotation& annotation,
                                                                                                         size_t length);
    // Missing texts, or a selection found more than once in the representative text.
    static bool isSelectedTextRepeatedInRepresentativeTextForAnnotation(const AEAnnotation& annotation);
    // The three cuts of `sentence` ending with the highlight: each answers the trimmed rest of the
    // sentence and rewrites `highlightedRange` (which must be given) to the selection's place in it.
    static std::optional<std::string> clauseForSelectedTextForAnnotation_inSentence_possibleLength_highlightedRange(
        const AEAnnotation& annotation, const std::string& sentence, size_t length, NSRange* highlightedRange);
    static std::optional<std::string> wordsForSelectedTextForAnnotation_inSentence_possibleLength_highlightedRange(
        const AEAnnotation& annotation, const std::string& sentence, size_t length, NSRange* highlightedRange);
    static std::optional<std::string> lettersForSelectedTextForAnnotation_inSentence_possibleLength_highlightedRange(
        const AEAnnotation& annotation, const std::string& sentence, size_t length, NSRange* highlightedRange);
    // The selected text with an ellipsis where its sentences go on in the representative text.
    static std::optional<std::string> contextAwareSelectedTextFromAnnotation(const AEAnnotation& annotation);

    // What an export of notes reads of each highlight, in one go: the attributes are found by the
    // entity's places for them, looked up once per entity and thread, not by name for every value
    // of every note. The texts are views of the object's own values: valid while it lives and is
    // not changed.
    struct NoteValues {
        int64_t type = 0, storedStyle = 0;
        bool underline = false;
        std::optional<NSDate> created;
        std::optional<std::string_view> note, selectedText;
    };
    NoteValues noteValues() const;

private:
    std::optional<std::string> string(std::string_view key) const;
    std::optional<NSDate> date(std::string_view key) const;
    std::optional<int64_t> integer(std::string_view key) const;
    void setRaw(std::string_view key, const Value& v) { setValue_forKey(v, key); }
    void setRaw(std::string_view key, const std::optional<std::string>& v) { setValue_forKey(v ? Value(*v) : Value(), key); }
    void setSystem(std::string_view key, const Value& v);
    void setSystem(std::string_view key, const std::optional<std::string>& v) { setSystem(key, v ? Value(*v) : Value()); }
    // A text attribute where the object keeps it; nothing when it holds none.
    std::optional<std::string_view> storedString(std::string_view key) const;
    // Applies a dictionary's value for the key at that place of the keys a dictionary is read for
    // (required, optional, dates), only when it has the attribute's type.
    bool applyValue(size_t appliedKeyIndex, const Value& value);

    // While a dictionary is applied, every setter would stamp the modification dates afresh; the
    // stamps are gathered into one, made when the batch ends (the latest kind asked for wins: all
    // dates over the system date alone).
    enum class DateUpdate : uint8_t { None, System, All };
    class DateUpdateBatch {
    public:
        explicit DateUpdateBatch(AEAnnotation& annotation);
        ~DateUpdateBatch();
        DateUpdateBatch(const DateUpdateBatch&) = delete;
        DateUpdateBatch& operator=(const DateUpdateBatch&) = delete;

    private:
        AEAnnotation& annotation_;
        bool outer_;
    };
    bool deferDateUpdates_ = false;
    DateUpdate pendingDateUpdate_ = DateUpdate::None;
};
using AEAnnotationRef = std::shared_ptr<AEAnnotation>;
