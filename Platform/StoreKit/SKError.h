#pragma once

#include <cstdint>

// The domain of the store's errors: one process-wide array, so an error's domain can be checked
// against this very constant.
inline constexpr char SKErrorDomain[] = "SKErrorDomain";

enum SKErrorCode : int64_t {
    SKErrorUnknown = 0,
    SKErrorClientInvalid = 1,
    SKErrorPaymentCancelled = 2,
    SKErrorPaymentInvalid = 3,
    SKErrorPaymentNotAllowed = 4,
    SKErrorStoreProductNotAvailable = 5,
};
