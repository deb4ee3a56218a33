#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSCoder.h"
#include "Foundation/NSObject.h"

// An identified model object. Two objects of one class family with the same uid are the same
// object to every list, set and cache, and a plain uid string stands for the object in searches.
// Archived under the single key "uid".
class DataObject : public NSObject, public NSCoding {
public:
    DataObject() = default;
    static std::shared_ptr<DataObject> initWithUid(std::string uid);

    const std::optional<std::string>& uid() const { return uid_; }
    void setUid(std::optional<std::string> uid) { uid_ = std::move(uid); }

    // Equal to an object of this class (or a subclass) with the same uid, or to a string equal to the uid.
    bool isEqual(const Value& other) const override;
    size_t hash() const override;
    // The object itself for its own uid as key; null for every other key (never raises).
    Value valueForKey(std::string_view key) const override;
    std::string description() const override;

    void encodeWithCoder(NSCoder& coder) const override;
    std::string classNameForCoder() const override { return className(); }
    std::vector<std::string> classHierarchyForCoder() const override;

    // Decoding: sets the uid of a new object of class T from the coder.
    template <class T>
    static std::shared_ptr<NSObject> decode(NSCoder& coder) {
        auto object = std::make_shared<T>();
        object->readUid(coder);
        return object;
    }

protected:
    bool uidEquals(const Value& other) const;

private:
    void readUid(NSCoder& coder);
    std::optional<std::string> uid_;
};
