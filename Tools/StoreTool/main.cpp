// store-tool: looks into an object store file and runs the compressed archive both ways.
//
//   store-tool FILE                          entities, row counts and metadata
//   store-tool FILE --fetch ENTITY PREDICATE the matching rows as JSON ("" or TRUEPREDICATE: all)
//   store-tool --zip SOURCE ARCHIVE [--without-parent]
//   store-tool --unzip ARCHIVE FOLDER
//
// The store is read with the model written into it, so any store of the program can be shown.

#include <cstdio>
#include <string>
#include <vector>

#include "CoreData/NSManagedObjectContext.h"
#include "CoreData/NSPersistentStoreCoordinator.h"
#include "CoreData/NSSQLiteStore.h"
#include "Foundation/NSJSONSerialization.h"
#include "Foundation/NSURL.h"
#include "Storage/QVCompressedArchive.h"
#include "Utilities/NSData+Base64.h"
#include "System/ProcessShutdown.h"

namespace {

constexpr char kUsage[] =
    "usage: store-tool FILE [--fetch ENTITY PREDICATE]\n"
    "       store-tool --zip SOURCE ARCHIVE [--without-parent]\n"
    "       store-tool --unzip ARCHIVE FOLDER\n";

// A bad command line: what is wrong (when there is more to say than the usage), the usage, exit 2.
int usage(const std::string& problem = {}) {
    if (!problem.empty()) std::fprintf(stderr, "store-tool: %s\n", problem.c_str());
    std::fputs(kUsage, stderr);
    return 2;
}

const char* typeName(NSAttributeType type) {
    switch (type) {
    case NSInteger16AttributeType: return "integer 16";
    case NSInteger32AttributeType: return "integer 32";
    case NSInteger64AttributeType: return "integer 64";
    case NSDecimalAttributeType: return "decimal";
    case NSDoubleAttributeType: return "double";
    case NSFloatAttributeType: return "float";
    case NSStringAttributeType: return "string";
    case NSBooleanAttributeType: return "boolean";
    case NSDateAttributeType: return "date";
    case NSBinaryDataAttributeType: return "data";
    case NSTransformableAttributeType: return "transformable";
    default: return "undefined";
    }
}

// A value JSON can hold: dates as their text, data in base64, objects by their URI.
Value forJSON(const Value& v) {
    if (v.isDate() || v.isObject()) {
        if (auto object = v.asObject<NSManagedObject>()) return Value(object->objectID()->URIRepresentation());
        if (auto id = v.asObject<NSManagedObjectID>()) return Value(id->URIRepresentation());
        return Value(v.stringValue());
    }
    if (v.isData()) return Value(NSData_Base64::base64Encoding(*v.asData()));
    if (const auto* items = v.asArray()) {
        Value::Array out;
        for (const auto& item : *items) out.push_back(forJSON(item));
        return Value(std::move(out));
    }
    if (const auto* entries = v.asDictionary()) {
        Value out = Value::dictionary({});
        for (const auto& [key, value] : *entries) out.set(std::string(key), forJSON(value));
        return out;
    }
    return v;
}

std::string json(const Value& v) {
    auto text = NSJSONSerialization::stringWithJSONObject_options_error(forJSON(v), NSJSONSerialization::NSJSONWritingPrettyPrinted | NSJSONSerialization::NSJSONWritingWithoutEscapingSlashes);
    return text ? *text : std::string("null");
}

int archive(const std::vector<std::string>& args) {
    const bool zip = args[0] == "--zip";
    if (args.size() < 3) return usage(zip ? "--zip needs a SOURCE and an ARCHIVE" : "--unzip needs an ARCHIVE and a FOLDER");
    // Only --zip takes one more word, and only that one: anything else is a mistyped command.
    const bool withoutParent = zip && args.size() == 4 && args[3] == "--without-parent";
    if (args.size() > 3 && !withoutParent)
        return usage((zip && args.size() == 4 ? "unknown option " + args[3] + " (--zip takes only --without-parent)"
                                              : "a word too many: " + args[zip && args[3] == "--without-parent" ? 4 : 3]));
    auto source = NSURL::fileURLWithPath(args[1]), destination = NSURL::fileURLWithPath(args[2]);
    const bool ok = !zip ? QVCompressedArchive::extractZipArchiveFromSource_toDestination(source, destination)
                    : withoutParent ? QVCompressedArchive::createZipArchiveExcludingParentFromSource_toDestination(source, destination)
                                    : QVCompressedArchive::createZipArchiveFromSource_toDestination(source, destination);
    if (!ok) {
        std::fprintf(stderr, "store-tool: %s refused: %s\n", zip ? "zip" : "unzip", QVCompressedArchive::lastFailureReason().c_str());
        return 1;
    }
    return 0;
}

}  // namespace

static int storeToolMain(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    if (args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args[0] == "--zip" || args[0] == "--unzip") return archive(args);
    // The command line's shape first: a mistyped one opens no store.
    const bool fetch = args.size() >= 2 && args[1] == "--fetch";
    if (fetch && args.size() < 3) return usage("--fetch needs an ENTITY");
    if (fetch ? args.size() > 4 : args.size() > 1) return usage("a word too many: " + args[fetch ? 4 : 1]);

    const std::string path = args[0];
    NSError error;
    auto model = NSSQLiteStore::modelOfStoreAtPath(path, &error);
    auto metadata = model ? NSSQLiteStore::metadataAtPath(path, &error) : std::nullopt;
    if (!model || !metadata) {
        std::fprintf(stderr, "store-tool: %s\n", error.localizedDescription().c_str());
        return 1;
    }
    auto coordinator = std::make_shared<NSPersistentStoreCoordinator>(model);
    // Looking into a store changes nothing in it, and works where nothing can be written (a full
    // disk, a read-only folder): it is opened to read only, as `annotations list` opens its store.
    if (!coordinator->addPersistentStoreWithType_configuration_URL_options_error(
            NSSQLiteStoreType, "", path, Value::dictionary({{NSReadOnlyPersistentStoreOption, true}}), &error)) {
        std::fprintf(stderr, "store-tool: %s\n", error.localizedDescription().c_str());
        return 1;
    }
    auto context = std::make_shared<NSManagedObjectContext>();
    context->setPersistentStoreCoordinator(coordinator);

    if (fetch) {
        NSFetchRequest request(args[2]);
        if (args.size() > 3 && !args[3].empty()) {
            std::string reason;
            auto predicate = NSPredicate::parse(args[3], {}, &reason);
            if (!predicate) {
                std::fprintf(stderr, "store-tool: the predicate cannot be read: %s\n", reason.c_str());
                return 2;
            }
            request.setPredicate(predicate);
        }
        request.setResultType(NSDictionaryResultType);
        Value::Array properties;
        for (const auto& entity : model->entities())
            if (entity->name() == args[2]) {
                properties.emplace_back("objectID");
                for (size_t i = 0; i < entity->propertyCount(); ++i)
                    if (!entity->relationshipNamed(entity->propertyNameAt(i)) || !entity->relationshipNamed(entity->propertyNameAt(i))->toMany)
                        properties.emplace_back(entity->propertyNameAt(i));
            }
        request.setPropertiesToFetch(properties);
        auto rows = context->executeFetchRequestResults_error(request, &error);
        if (!rows) {
            std::fprintf(stderr, "store-tool: %s\n", error.localizedDescription().c_str());
            return 1;
        }
        std::printf("%s\n", json(Value(*rows)).c_str());
        return 0;
    }
    // Counted before anything is printed: a count that fails is an error, never a number of rows.
    std::vector<uint64_t> counts;
    for (const auto& entity : model->entities()) {
        counts.push_back(context->countForFetchRequest_error(NSFetchRequest(entity->name()), &error));
        if (counts.back() == NSNotFound) {
            std::fprintf(stderr, "store-tool: %s\n", error.localizedDescription().c_str());
            return 1;
        }
    }
    std::printf("Store %s\nUUID %s\n\nEntities:\n", path.c_str(), (*metadata)[NSStoreUUIDKey].stringValue().c_str());
    for (size_t i = 0; i < model->entities().size(); ++i) {
        const auto& entity = model->entities()[i];
        std::printf("  %s: %llu rows\n", entity->name().c_str(), static_cast<unsigned long long>(counts[i]));
        for (const auto& a : entity->attributes()) std::printf("    %-24s %s\n", a.name.c_str(), typeName(a.attributeType));
        for (const auto& r : entity->relationships())
            std::printf("    %-24s %s %s\n", r.name.c_str(), r.toMany ? "to many" : "to one", r.destinationEntityName.c_str());
    }
    std::printf("\nMetadata:\n%s\n", json(*metadata).c_str());
    return 0;
}

int main(int argc, char** argv) {
    // Work the command leaves in the background (loads, workers, timers) ends before exit destroys
    // what it uses.
    return ProcessShutdown::runMain("store-tool", [&] { return storeToolMain(argc, argv); });
}
