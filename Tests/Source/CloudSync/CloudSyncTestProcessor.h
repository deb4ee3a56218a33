/*
 * Supplies a do-nothing processor for tests in which the answer about user opt-in is what matters.
 * It offers no version and no data, finishes each merge at once, and returns the opt-in answer
 * given at construction, so a derived test class need only choose that answer.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "CloudSync/QVCloudSyncTransaction.h"
#include "CloudSync/QVCloudSyncTransactionProcessing.h"

// A processor with nothing to send or merge that needs the user's opt-in, or not (nullopt: it does
// not answer the question, which counts as YES).
class OptInTestProcessor : public QVCloudSyncTransactionProcessing {
public:
    explicit OptInTestProcessor(std::optional<bool> optIn = std::nullopt) : optIn_(optIn) {}
    std::optional<std::string> versionForGetTransaction_key(const std::shared_ptr<QVCloudSyncTransaction>&,
                                                            const std::string&) override {
        return std::nullopt;
    }
    // The version parameter is an output that stays as the caller set it; with no data returned
    // there is nothing to send for the key.
    std::optional<Value::Data> dataForSetTransaction_key_version(const std::shared_ptr<QVCloudSyncTransaction>&,
                                                                 const std::string&, std::optional<std::string>&) override {
        return std::nullopt;
    }
    void transaction_mergeData_forKey_version_mismatch_finishedBlock(const std::shared_ptr<QVCloudSyncTransaction>&,
                                                                     const std::optional<Value::Data>&, const std::string&,
                                                                     const Value&, bool, const FinishedBlock& finished) override {
        // Called before returning, so a caller waiting for the merge to end is not left hanging;
        // false reports that nothing differs.
        finished(false);
    }
    std::optional<bool> requiresUserOptInForTransaction(const std::shared_ptr<QVCloudSyncTransaction>&) override {
        return optIn_;
    }

private:
    // Three states: true, false, and nullopt for a processor that leaves the question open.
    std::optional<bool> optIn_;
};
