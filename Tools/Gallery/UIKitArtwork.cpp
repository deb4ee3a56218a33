/*
 * Paints stretchable backgrounds, popover panels and small glyphs from code. Helpers turn sizes
 * and colours into images, each a size with a closure that draws later, and uikitArtworks() files
 * them in a map under their resource names. Listing the names and writing the files both build
 * that map anew, so an image added there reaches both. The closures hold their colours by value,
 * as they run after the helpers have returned.
 */
#include "Gallery/UIKitArtwork.h"

#include <cmath>
#include <functional>
#include <map>

#include "Gallery/Artwork.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIGraphics.h"

namespace UIKitArtwork {
namespace {

using namespace ::Artwork;
using Artwork = Image;

// A bar button background: a glossy rounded capsule, 11 points wide (5-point caps around the middle).
Artwork barButton(CGFloat height, const UIColorRef& top, const UIColorRef& bottom, const UIColorRef& edge) {
    return {{11, height}, [=] {
                // The half-point inset puts the outer side of the 1-point edge exactly on the
                // canvas border. With a width of 10 and a radius of 5 the ends are full
                // half-rounds; two 5-point caps leave one middle column of the 11 to stretch.
                const CGRect r = CGRectMake(0.5, 0.5, 10, height - 1);
                gradientRounded(r, 5, top, bottom);
                strokeRounded(r, 5, 1, edge);
                // A highlight along the top edge.
                white(1, 0.35)->setFill();
                UIRectFillUsingBlendMode(CGRectMake(3, 1.5, 5, 1), kCGBlendModeNormal);
            }};
}

// The panel of a popover with its arrow (up, down or none) centred at `arrowX`.
enum class Arrow { Up, Down, None };
// The arrow's 18 points are kept free at the top for Up and at the bottom otherwise, so the panel
// is 47 points high in each form: from y 19 to 66 for Up, from 1 to 48 for Down and None. `arrowX`
// has no effect for None.
Artwork popover(CGFloat width, Arrow arrow, CGFloat arrowX) {
    constexpr CGFloat kHeight = 67, kArrow = 18, kRadius = 6;
    return {{width, kHeight}, [=] {
                const CGFloat top = arrow == Arrow::Up ? kArrow : 0;
                const CGRect panel = CGRectMake(1, top + 1, width - 2, kHeight - kArrow - 2);
                auto path = UIBezierPath::bezierPathWithRoundedRect_cornerRadius(panel, kRadius);
                auto tip = UIBezierPath::bezierPath();
                if (arrow == Arrow::Up) {
                    // The base lies 1 point inside the panel, so the two white fills overlap and
                    // cover the border where the shapes meet.
                    tip->moveToPoint({arrowX - 15, top + 2});
                    tip->addLineToPoint({arrowX, 2});
                    tip->addLineToPoint({arrowX + 15, top + 2});
                } else if (arrow == Arrow::Down) {
                    tip->moveToPoint({arrowX - 15, CGRectGetMaxY(panel) - 1});
                    tip->addLineToPoint({arrowX, kHeight - 2});
                    tip->addLineToPoint({arrowX + 15, CGRectGetMaxY(panel) - 1});
                }
                tip->closePath();
                // Border first (grown), then the white fill over it.
                const UIColorRef border = rgb(120, 128, 140);
                // Both outlines are stroked before either is filled. The fills then hide the inner
                // half of the 2-point lines, which leaves a 1-point border, and also the pieces
                // that would cut across the arrow's base.
                for (const auto& p : {path, tip}) {
                    p->setLineWidth(2);
                    border->setStroke();
                    p->stroke();
                }
                white(1)->setFill();
                path->fill();
                if (arrow != Arrow::None) tip->fill();
                // A faint band under the top edge.
                gradientRounded(CGRectMake(panel.origin.x + 1, panel.origin.y + 1, panel.size.width - 2, 10), kRadius - 1,
                                rgb(236, 240, 246), white(1));
            }};
}

// A panel with its arrow on the right edge, for chrome cut across: a 25-point top part, then the
// arrow (centred 19 points further down) and the rest; mirrored for left arrows.
Artwork sidePopover() {
    constexpr CGFloat kWidth = 60, kHeight = 100, kArrow = 18, kRadius = 6, kArrowY = 25 + 19;
    return {{kWidth, kHeight}, [=] {
                // The panel spans x 1 to 41 and the tip reaches 58. The arrow's base runs from y
                // 29 to 59 around kArrowY, which is 44.
                const CGRect panel = CGRectMake(1, 1, kWidth - kArrow - 2, kHeight - 2);
                auto path = UIBezierPath::bezierPathWithRoundedRect_cornerRadius(panel, kRadius);
                auto tip = UIBezierPath::bezierPath();
                tip->moveToPoint({CGRectGetMaxX(panel) - 1, kArrowY - 15});
                tip->addLineToPoint({kWidth - 2, kArrowY});
                tip->addLineToPoint({CGRectGetMaxX(panel) - 1, kArrowY + 15});
                tip->closePath();
                const UIColorRef border = rgb(120, 128, 140);
                for (const auto& p : {path, tip}) {
                    p->setLineWidth(2);
                    border->setStroke();
                    p->stroke();
                }
                white(1)->setFill();
                path->fill();
                tip->fill();
                gradientRounded(CGRectMake(panel.origin.x + 1, panel.origin.y + 1, panel.size.width - 2, 10), kRadius - 1,
                                rgb(236, 240, 246), white(1));
            }};
}

std::map<std::string, Artwork> uikitArtworks() {
    std::map<std::string, Artwork> all;
    // Bar-button backgrounds: done (blue) and delete (red), default and compact (landscape phone).
    const struct {
        const char* base;
        UIColorRef top, bottom, pressedTop, pressedBottom, edge;
    } families[] = {
        {"nav-button-done", rgb(88, 150, 235), rgb(38, 100, 205), rgb(36, 86, 170), rgb(26, 70, 150), rgb(20, 60, 130)},
        {"nav-button-delete", rgb(232, 96, 88), rgb(196, 42, 36), rgb(168, 36, 30), rgb(140, 24, 20), rgb(120, 20, 16)},
    };
    // Each family gives four images: 30 points high and 24 for the compact form, both at rest and
    // pressed. Pressing changes the gradient but keeps the edge colour.
    for (const auto& f : families) {
        const std::string base = f.base;
        all[base] = barButton(30, f.top, f.bottom, f.edge);
        all[base + "-press"] = barButton(30, f.pressedTop, f.pressedBottom, f.edge);
        all[base + "-iPhone-Landscape"] = barButton(24, f.top, f.bottom, f.edge);
        all[base + "-press-iPhone-Landscape"] = barButton(24, f.pressedTop, f.pressedBottom, f.edge);
    }
    // Popover templates: the arrow 29 points from the left edge (where the right slice puts it), or
    // in the narrow "Right" forms also 25 points from the right edge.
    const std::string t = std::string("UIPopoverView") + kPopoverTemplate + "BackgroundArrow";
    // At 29 the arrow's base covers x 14 to 44, clear of the 6-point corners even in the 54-point
    // form, whose panel ends at 53.
    all[t + "Up"] = popover(80, Arrow::Up, 29);
    all[t + "UpRight"] = popover(54, Arrow::Up, 29);
    all[t + "Down"] = popover(80, Arrow::Down, 29);
    all[t + "DownRight"] = popover(54, Arrow::Down, 29);
    all[t + "Side"] = popover(80, Arrow::None, 29);
    all[t + "SideRight"] = popover(54, Arrow::None, 29);
    const std::string chrome = std::string("UIPopoverView") + kPopoverChromeTemplate + "BackgroundArrow";
    // Copies the entries set just above, so this loop has to come after them: operator[] on a
    // missing name would add an empty image instead of failing.
    for (const char* name : {"Up", "UpRight", "Down", "DownRight"}) all[chrome + name] = all[t + name];
    all[chrome + "Side"] = sidePopover();
    // Quick scroller: a translucent capsule (13-point caps) and two sizes of dots.
    all["quickScroll-track"] = {{23, 27}, [] { fillRounded(CGRectMake(0, 0, 23, 27), 11.5, white(0, 0.28)); }};
    all["quickScroll-dot-large"] = {{7, 7}, [] { fillCircle({3.5, 3.5}, 3.5, white(0.35, 0.9)); }};
    all["quickScroll-dot-small"] = {{5, 5}, [] { fillCircle({2.5, 2.5}, 2.5, white(0.45, 0.8)); }};
    // Download progress: a ring whose middle lets the progress wedge show, and the glyphs on top.
    auto well = [](const UIColorRef& ring, const UIColorRef& inner) {
        return Artwork{{36, 36}, [=] {
                           // The ring covers radii 16 to 18 and the inner disc ends at 10.5. The
                           // band between them stays transparent, and that is where the wedge
                           // shows.
                           auto r = UIBezierPath::bezierPathWithOvalInRect(CGRectMake(1, 1, 34, 34));
                           r->setLineWidth(2);
                           ring->setStroke();
                           r->stroke();
                           fillCircle({18, 18}, 10.5, inner);
                       }};
    };
    auto pauseGlyph = [](const UIColorRef& color) {
        return Artwork{{36, 36}, [=] {
                           // The bars span x 13 to 17 and 19 to 23, symmetrical about 18, the
                           // centre of the well, which has the same 36-point canvas.
                           fillRounded(CGRectMake(13, 12, 4, 12), 1, color);
                           fillRounded(CGRectMake(19, 12, 4, 12), 1, color);
                       }};
    };
    auto playGlyph = [](const UIColorRef& color) {
        return Artwork{{36, 36}, [=] {
                           auto p = UIBezierPath::bezierPath();
                           // The corners average x 18.3, so the triangle looks centred on the well
                           // although its box, from 15 to 25, is not.
                           p->moveToPoint({15, 11.5});
                           p->addLineToPoint({25, 18});
                           p->addLineToPoint({15, 24.5});
                           p->closePath();
                           color->setFill();
                           p->fill();
                       }};
    };
    all["downloadProgressWell"] = well(rgb(32, 143, 254), white(1, 0.92));
    // The plain name holds the pause bars and the name ending in "Pause" the play triangle. Among
    // the grey images "pause" has the bars and "paused" the triangle.
    all["downloadProgressButton"] = pauseGlyph(rgb(32, 143, 254));
    all["downloadProgressButtonPause"] = playGlyph(rgb(32, 143, 254));
    all["download-progress-well-gray"] = well(white(0.55), white(0.97, 0.92));
    all["download-progress-button-pause-gray"] = pauseGlyph(white(0.35));
    all["download-progress-button-paused-gray"] = playGlyph(white(0.35));
    // The pressed indicator: a soft white glow.
    all["QVButtonPressedIndicator"] = {{44, 44}, [] {
                                           // Eleven discs shrink from radius 22 to 2 while their
                                           // alpha grows from 0.05 to 0.35. They overlap, so the
                                           // white builds up towards the centre.
                                           for (int i = 0; i < 11; ++i)
                                               fillCircle({22, 22}, 22 - 2 * i, white(1, 0.05 + 0.03 * i));
                                       }};
    // The badge the Vitre sample's "badge*" layer shows.
    all["vitre-badge"] = {{64, 64}, [] {
                              gradientRounded(CGRectMake(2, 2, 60, 60), 14, rgb(255, 196, 64), rgb(240, 120, 40));
                              strokeRounded(CGRectMake(2, 2, 60, 60), 14, 2, white(1, 0.8));
                              auto star = UIBezierPath::bezierPath();
                              // Ten corners, 36 degrees apart, alternate between radius 22 and 10.
                              // The first points straight up, since y grows downward: i = 0 gives
                              // (32, 11) and i = 1 about (37.9, 24.9).
                              for (int i = 0; i < 10; ++i) {
                                  const double a = -M_PI / 2 + i * M_PI / 5;
                                  const double r = i % 2 ? 10 : 22;
                                  const CGPoint p{32 + r * std::cos(a), 33 + r * std::sin(a)};
                                  if (i == 0) star->moveToPoint(p);
                                  else star->addLineToPoint(p);
                              }
                              star->closePath();
                              white(1)->setFill();
                              star->fill();
                          }};
    return all;
}

} // namespace

std::vector<std::string> imageNames() { return names(uikitArtworks()); }

bool writeAll(const std::string& directory, std::string* error) { return writeImages(uikitArtworks(), directory, error); }

} // namespace UIKitArtwork
