#pragma once

#include <memory>
#include <optional>

#include "Foundation/NSObject.h"
#include "StoreServices/StoreAccountStore.h"

// Asks a store operation to authenticate its request as one account. The account is read from its
// store when the operation runs: with nobody signed in the operation ends with a cancelled sign-in.
// Prompt style 1 (the only one used) means the user may be asked to sign in; this platform has no
// sign-in sheet of its own, so signing in is done beforehand (the sync command).
class StoreAuthenticationContext : public NSObject {
public:
    explicit StoreAuthenticationContext(std::shared_ptr<StoreAccountStore> store) : store_(std::move(store)) {}
    // A context for the active account of the default store.
    static std::shared_ptr<StoreAuthenticationContext> contextForActiveAccount() {
        return std::make_shared<StoreAuthenticationContext>(StoreAccountStore::defaultStore());
    }

    const std::shared_ptr<StoreAccountStore>& accountStore() const { return store_; }
    int promptStyle() const { return promptStyle_; }
    void setPromptStyle(int style) { promptStyle_ = style; }

private:
    const std::shared_ptr<StoreAccountStore> store_;
    int promptStyle_ = 1;
};
