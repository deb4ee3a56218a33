#pragma once

#include <memory>
#include <string>

#include "Foundation/Value.h"
#include "RetrieverInterface.h"
#include "TransactionCommand.h"

// Base of the managers: the class-level entry points through which screens and services ask for
// content. A request registers the retriever for one or more result names on the default
// notification centre and runs one transaction; each content that comes back on the main thread is
// posted under its result name with the payload as the object (a ValueObject for arrays and
// dictionaries). Results travel by name: every retriever registered for a name receives every result
// posted under it, whoever asked.
class Manager {
public:
    Manager() = delete;

    // What the pipeline calls with each content: this class's retrieved.
    static RetrievalCallback callback() { return &Manager::retrieved; }

    // One more registration of the retriever for the name (any sender); twice means two calls per post.
    static void setupObserver_withName(const std::shared_ptr<RetrieverInterface>& retriever, const std::string& name);
    // Removes the retriever's registrations for the name (all of them for an empty name).
    static void removeObserver_withName(const RetrieverInterface* retriever, const std::string& name);
    // The key the retriever's registrations are kept under: the address of its complete object.
    static const void* observerKey(const RetrieverInterface* retriever) { return dynamic_cast<const void*>(retriever); }

    // Posts the name with the payload as object (no object for null).
    static void retrievedAndAvailable_name(const Value& payload, const std::string& name);
    // For a content of two elements or more, posts element 1 under the name in element 0.
    static void retrieved(const Value& content);
};
