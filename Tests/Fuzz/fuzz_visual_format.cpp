// Visual format strings: any bytes must give constraints or raise the invalid-argument exception
// with a parse message, never crash; what parses must lay out without crashing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Foundation/NSException.h"
#include "UIKit/NSLayoutConstraint.h"
#include "UIKit/UIView.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the options; the rest is the format.
    const NSLayoutFormatOptions options = data[0] & 0x8 ? NSLayoutFormatAlignAllCenterY : data[0] & 0x3ul << 16;
    const std::string format(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, 100));
    auto a = std::make_shared<UIView>(), b = std::make_shared<UIView>();
    a->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(a);
    root->addSubview(b);
    const Value views = Value::dictionary({{"a", Value(a)}, {"b", Value(b)}});
    const Value metrics = Value::dictionary({{"m", 8}, {"p", 500}, {"big", 1e12}});
    try {
        root->addConstraints(NSLayoutConstraint::constraintsWithVisualFormat_options_metrics_views(format, options, metrics, views));
    } catch (const NSException& e) {
        if (e.name() != NSInvalidArgumentException) std::abort();
        return 0;
    }
    root->layoutIfNeeded();
    return 0;
}
