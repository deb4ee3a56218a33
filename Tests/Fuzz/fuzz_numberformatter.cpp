// Numbers typed by users or read from feeds: reading any bytes answers a number or nothing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Foundation/NSLocale.h"
#include "Foundation/NSNumberFormatter.h"

// Reads the input after its first byte as a number and writes back whatever was read, using one of
// sixteen formatters that pair a style with a locale. The formatters are static and set up on the
// first call, so later inputs reuse them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const NSNumberFormatterStyle styles[] = {NSNumberFormatterNoStyle, NSNumberFormatterDecimalStyle,
                                                    NSNumberFormatterPercentStyle, NSNumberFormatterCurrencyStyle};
    static const char* const locales[] = {"en_US", "de_DE", "fr_FR", "ar_EG"};
    static NSNumberFormatter formatters[4][4];
    static bool ready = [] {
        for (int s = 0; s < 4; ++s)
            for (int l = 0; l < 4; ++l) {
                formatters[s][l].setLocale(NSLocale::localeWithLocaleIdentifier(locales[l]));
                formatters[s][l].setNumberStyle(styles[s]);
            }
        return true;
    }();
    (void)ready;
    if (size == 0) return 0;
    // The low two bits pick the style and the next two the locale: 6 gives styles[2] and
    // locales[1], percent in de_DE.
    NSNumberFormatter& f = formatters[data[0] % 4][(data[0] / 4) % 4];
    const Value number = f.numberFromString(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    if (!number.isNull()) (void)f.stringFromNumber(number);
    return 0;
}
