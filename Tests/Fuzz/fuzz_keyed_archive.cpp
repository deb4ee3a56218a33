// Any bytes: unarchiving answers a value or an error, whatever the archive holds (layer trees and
// animations included); a decoded graph archives again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "Foundation/NSKeyedArchiver.h"
#include "Foundation/NSKeyedUnarchiver.h"
#include "Foundation/NSObject.h"
#include "QuartzCore/CACoding.h"

namespace {

class Item : public NSObject, public NSCoding {
public:
    Value name;
    int64_t count = 0;
    double ratio = 0;
    bool flag = false;
    std::optional<Value::Data> bytes;
    Value child;

    void encodeWithCoder(NSCoder& coder) const override {
        coder.encodeObject_forKey(name, "name");
        coder.encodeInt64_forKey(count, "count");
        coder.encodeDouble_forKey(ratio, "ratio");
        coder.encodeBool_forKey(flag, "flag");
        if (bytes) coder.encodeBytes_length_forKey(bytes->data(), bytes->size(), "bytes");
        coder.encodeObject_forKey(child, "child");
    }
    std::string classNameForCoder() const override { return "Item"; }
};

void registerItem() {
    static std::once_flag once;
    std::call_once(once, [] {
        NSKeyedUnarchiver::setClass_forClassName(
            [](NSCoder& coder) -> std::shared_ptr<NSObject> {
                auto item = std::make_shared<Item>();
                item->name = coder.decodeObjectForKey("name");
                item->count = coder.decodeInt64ForKey("count");
                item->ratio = coder.decodeDoubleForKey("ratio");
                item->flag = coder.decodeBoolForKey("flag");
                item->bytes = coder.decodeBytesForKey("bytes");
                item->child = coder.decodeObjectForKey("child");
                if (coder.containsValueForKey("nil")) return nullptr;
                return item;
            },
            "Item");
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    registerItem();
    // The layer and animation classes decode too (the Vitre documents).
    CARegisterArchiveClasses();
    const Value::Data bytes(data, data + size);
    NSError error;
    const Value root = NSKeyedUnarchiver::unarchiveObjectWithData(bytes, &error);
    if (root.isNull()) return 0;
    // A decoded graph archives again, unless it holds a string the property list writer refuses (one with
    // a NUL character, which a binary archive can carry in UTF-16).
    if (NSKeyedArchiver::archivedDataWithRootObject(root, &error).empty() && error.code != 3852) {
        std::fprintf(stderr, "re-archiving failed: %s\n%s\n", error.userInfo.description().c_str(),
                     root.description().c_str());
        std::abort();
    }
    return 0;
}
