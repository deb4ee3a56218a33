/*
 * Builds immutable gradients by turning either packed component arrays or colour objects into a
 * list of located RGBA stops; without given locations the stops are spread evenly from 0 to 1.
 */
#include "CoreGraphics/CGGradient.h"

#include <algorithm>

CGGradientRef CGGradientCreateWithColorComponents(const CGColorSpaceRef& space, const CGFloat* components,
                                                  const CGFloat* locations, size_t count) {
    if (!space || !components || count == 0) return nullptr;
    const size_t n = space->numberOfComponents() + 1;
    std::vector<CGGradient::Stop> stops(count);
    for (size_t i = 0; i < count; ++i) {
        const CGFloat* c = components + i * n;
        CGGradient::Stop& s = stops[i];
        // Four stops get 0, 1/3, 2/3 and 1; a lone stop is put at 0 because count - 1 would divide
        // by zero.
        s.location = locations ? locations[i] : (count == 1 ? 0 : CGFloat(i) / CGFloat(count - 1));
        if (n == 4) std::copy(c, c + 4, s.rgba);
        else s.rgba[0] = s.rgba[1] = s.rgba[2] = c[0], s.rgba[3] = c[1];
    }
    return std::make_shared<CGGradient>(std::move(stops));
}

CGGradientRef CGGradientCreateWithColors(const CGColorSpaceRef&, const std::vector<CGColorRef>& colors,
                                         const CGFloat* locations) {
    if (colors.empty()) return nullptr;
    std::vector<CGGradient::Stop> stops(colors.size());
    for (size_t i = 0; i < colors.size(); ++i) {
        stops[i].location = locations ? locations[i] : (colors.size() == 1 ? 0 : CGFloat(i) / CGFloat(colors.size() - 1));
        // A null colour keeps the zeros the vector gave its stop, which is transparent black.
        if (colors[i]) colors[i]->getRGBA(stops[i].rgba);
    }
    return std::make_shared<CGGradient>(std::move(stops));
}
