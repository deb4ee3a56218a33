#pragma once

#include <memory>
#include <string>

#include "Cache/QVImageStore.h"

// The application's image store: the framework's two-tier store named "Default" in the caches
// directory (its files in "<caches>/QVImageStore-Default"). Every poster, still and banner the screens
// show is read, written and tested through defaultStore(); the application makes no other store.
class PJImageStore : public QVImageStore {
public:
    using QVImageStore::QVImageStore;

    // The shared store, made on first use from any thread. The program's caches directory never moves;
    // should it move (tests point the application's directories at a temporary folder), the next call
    // makes a store over the new folder, so no store writes into a folder that is gone.
    static std::shared_ptr<PJImageStore> defaultStore();
    // The application's caches directory (the framework's store defaults to the documents directory).
    static std::string defaultBasePath();
};
