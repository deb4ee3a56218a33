#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "Foundation/Value.h"

// The memory of one parsed document (JSON): its arrays and dictionaries, with the arrays' elements,
// the dictionaries' entries and the text of its longer strings, are made one after another in a few large
// blocks instead of one allocation each, and all go at once with the document. Values see no
// difference: a document's containers and strings read like any others, a mutable accessor gives the
// value a copy of its own, and a value taken out of a document (a copy of an element, of the root)
// holds the whole document, so a part kept alive keeps all of it.
//
// For readers: make a document, write the root into a null value with the calls below (a container
// first, at its final size, then each of its elements in place), then `finish` with the root.
class ValueDocument {
public:
    // A new document; `sizeHint` is the length of the text it is read from, when known.
    static ValueDocument* make(size_t sizeHint);

    // Makes `slot` an array of this document with `count` null elements, to be set in place; the
    // elements sit right behind the array.
    Value::Array& array(size_t count, Value& slot);
    // Makes `slot` a dictionary of this document with room for `capacity` entries, to be added with
    // appendSorted.
    ValueDictionary& dictionary(size_t capacity, Value& slot);
    // Adds an entry whose key sorts after every key present, with a null value to be set in place.
    static Value& appendSorted(ValueDictionary& dictionary, std::string_view key);
    // Writes a scalar into `slot`, which must still be the null value the calls above made: nothing
    // is there to destroy, so the value is built in place without the generic assignment. A string's
    // text is copied into the document's memory, which needs no destruction when the document goes.
    void setString(Value& slot, std::string_view text);
    template <class T>
    static void setScalar(Value& slot, T scalar) {
        std::construct_at(&slot.storage_, std::in_place_type<T>, scalar);
    }

    // The value handed out for the document's root, holding the document. The document goes away
    // at once when the root keeps nothing in it (a number, a boolean, null).
    static Value finish(ValueDocument* document, Value root);

    ValueDocument(const ValueDocument&) = delete;
    ValueDocument& operator=(const ValueDocument&) = delete;

private:
    friend void value_detail::retainDocument(ValueDocument*) noexcept;
    friend void value_detail::releaseDocument(ValueDocument*) noexcept;

    // Each container is preceded by one of these, so that the document can destroy them all: the
    // container made before it, and in the lowest bit whether this one is a dictionary.
    struct Made {
        uintptr_t link;
    };
    static constexpr uintptr_t kDictionary = 1;
    struct Block {
        Block* next;
        size_t size;
    };

    explicit ValueDocument(size_t firstBlock);
    ~ValueDocument();
    void* allocate(size_t bytes);
    template <class T>
    void* allocateMade(size_t extra);
    void addBlock(size_t atLeast);

    std::atomic<size_t> references_{0};
    Made* made_ = nullptr;
    Block* blocks_ = nullptr;
    char* cursor_ = nullptr;
    char* end_ = nullptr;
    size_t nextBlock_;
};
