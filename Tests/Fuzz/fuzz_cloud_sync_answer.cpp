// Any bytes as a sync server's answer: read as the transport reads it (a property list), then the
// status, retry seconds and values are read within the bounds of one value and of the whole answer,
// and every value merged into a processor that keeps what it is given. Nothing may crash or take
// memory far beyond the input's size, every merge finishes, and the report comes exactly once.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "CloudSync/QVCloudSyncDeserializer.h"
#include "CloudSync/QVCloudSyncKeyValueStoreProcessor.h"
#include "CloudSync/QVCloudSyncTransaction.h"
#include "Foundation/NSPropertyListSerialization.h"

namespace {

class CountingDelegate : public QVCloudsyncDeserializeOperationDelegate {
public:
    int reports = 0;
    void deserializeOperationDidFinish_shouldReschedule(QVCloudSyncDeserializer&, bool) override { ++reports; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto answer = NSPropertyListSerialization::propertyListWithData_options_format_error(bytes);
    if (!answer) return 0;
    for (auto type : {QVCloudSyncTransactionTypeGet, QVCloudSyncTransactionTypeSet}) {
        auto transaction = QVCloudSyncTransaction::initWithType_domain_URL_keys(type, "d", nullptr,
                                                                                std::vector<std::string>{"k"});
        auto processor = std::make_shared<QVCloudSyncKeyValueStoreProcessor>();
        transaction->setProcessor(processor);
        auto delegate = std::make_shared<CountingDelegate>();
        auto deserializer = std::make_shared<QVCloudSyncDeserializer>(transaction, *answer, 1 << 16, 1 << 20);
        deserializer->setDelegate(delegate);
        deserializer->deserialize();
        if (delegate->reports != 1 || !deserializer->pendingDeserializations().empty()) std::abort();
    }
    return 0;
}
