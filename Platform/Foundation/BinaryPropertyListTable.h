#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/FlatIndex.h"
#include "Foundation/Value.h"

// The object table of a binary property list ("bplist00"), filled in the order the file lists its
// objects and then written with its offset table and trailer. Both writers of binary property lists
// fill one: the property-list writer from a Value tree, the keyed archiver from its own entries, which
// it never turns into Values.
//
// Strings equal in text (keys and values alike) are stored once; every other object where it is
// added. Texts and values are referred to, not copied: they must outlive the table. Nothing is checked
// here: the callers refuse what a property list cannot hold before they add it.
class BinaryPropertyListTable {
public:
    // Room for about this many objects.
    void reserve(size_t objects);

    // Each add answers the object's index, which containers refer to it by.
    uint64_t addString(std::string_view text);
    // Booleans, integers, reals, dates and data.
    uint64_t addLeaf(const Value& value);
    // A keyed archive's reference to one of its objects.
    uint64_t addUID(uint64_t uid);

    // A container takes the next index; the references pushed until it is closed are its contents
    // (a dictionary's keys, then its values). Containers nest: a child is closed before its index is
    // pushed to its parent.
    uint64_t openArray() { return open(Kind::Array); }
    uint64_t openDictionary() { return open(Kind::Dictionary); }
    void pushReference(uint64_t index) { pending_.push_back(index); }
    void close();

    // The file, the first object added being its top.
    std::string write() const;

private:
    enum class Kind : uint8_t { String, Leaf, UID, Array, Dictionary };
    struct Object {
        explicit Object(Kind k) : kind(k) {}
        Kind kind;
        std::string_view text;         // String
        const Value* value = nullptr;  // Leaf
        uint64_t uid = 0;              // UID
        size_t first = 0;              // Array, Dictionary: references_[first, first + count)
        size_t count = 0;
    };

    uint64_t open(Kind kind);
    void writeObject(const Object& object, size_t refSize, std::string& out) const;

    std::vector<Object> objects_;
    std::vector<uint64_t> references_;
    // The references of the containers still open, and where each one's begin.
    std::vector<uint64_t> pending_;
    std::vector<std::pair<size_t, size_t>> open_;  // (object, start in pending_)
    FlatIndex strings_;  // the String objects, by text
};
