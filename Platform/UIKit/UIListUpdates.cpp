/*
 * Turns a batch of announced list changes into lookup tables from old positions to new ones.
 * Sections are settled first, then the items inside them, by the same rule: announced arrivals get
 * the places they name, and whatever neither left nor moved fills the gaps in its old order. The
 * first disagreement ends the work with a mapping that holds only an error text. The mapping's own
 * methods just read the finished tables, forwards or inverted, so a failed mapping finds no
 * position at all.
 */
#include "UIKit/UIListUpdates.h"

#include <algorithm>
#include <map>
#include <set>

#include "Foundation/NSString.h"

// None covers three cases: a position outside the old list, an item with no new place, and a
// failed mapping, whose table is empty. Negative values are tested before the casts to size_t,
// which would turn them into huge indexes.
std::optional<NSIndexPath> UIListMapping::map(const NSIndexPath& old) const {
    if (old.section < 0 || old.section >= int64_t(oldToNew.size())) return std::nullopt;
    const auto& items = oldToNew[size_t(old.section)];
    if (old.row < 0 || old.row >= int64_t(items.size())) return std::nullopt;
    return items[size_t(old.row)];
}

namespace {
std::string describeUpdate(const NSIndexPath& p) { return NSString::stringWithFormat("(section %ld, item %ld)", long(p.section), long(p.row)); }

// Starts from a fresh mapping, so tables already partly filled when a later check fails never
// reach the caller.
UIListMapping mappingFailure(std::string error) {
    UIListMapping m;
    m.error = std::move(error);
    return m;
}
} // namespace

UIListMapping UIListMapUpdates(const std::vector<int64_t>& oldCounts, const std::vector<int64_t>& newCounts,
                               const UIListUpdates& u) {
    const int64_t oldSections = int64_t(oldCounts.size()), newSections = int64_t(newCounts.size());

    // Sections: inserted ones take their places, the others keep their order.
    std::set<int64_t> deletedS, insertedS, reloadedS;
    // Deletions must be collected before reloads and moves, whose checks look them up. The sets
    // also catch duplicates: insert().second is false for a repeated index.
    for (int64_t s : u.deletedSections) {
        if (s < 0 || s >= oldSections) return mappingFailure(NSString::stringWithFormat("deleting section %ld, but there were only %ld sections", long(s), long(oldSections)));
        if (!deletedS.insert(s).second) return mappingFailure(NSString::stringWithFormat("section %ld deleted twice", long(s)));
    }
    for (int64_t s : u.insertedSections) {
        if (s < 0 || s >= newSections) return mappingFailure(NSString::stringWithFormat("inserting section %ld, but there are only %ld sections after the update", long(s), long(newSections)));
        if (!insertedS.insert(s).second) return mappingFailure(NSString::stringWithFormat("section %ld inserted twice", long(s)));
    }
    for (int64_t s : u.reloadedSections) {
        if (s < 0 || s >= oldSections || deletedS.count(s)) return mappingFailure(NSString::stringWithFormat("reloading section %ld, which did not exist or was deleted", long(s)));
        // A section reloaded twice is accepted and counts once, unlike a repeated deletion or
        // insertion.
        reloadedS.insert(s);
    }
    std::map<int64_t, int64_t> movedS; // old section -> new section
    std::set<int64_t> movedTo;
    for (const auto& [from, to] : u.movedSections) {
        if (from < 0 || from >= oldSections || deletedS.count(from) || reloadedS.count(from) || movedS.count(from))
            return mappingFailure(NSString::stringWithFormat("moving section %ld, which did not exist, was deleted or reloaded, or moved twice", long(from)));
        // Destinations may not coincide with inserted sections or each other. The gap filling
        // below relies on this: every reserved index is then reserved once.
        if (to < 0 || to >= newSections || insertedS.count(to) || !movedTo.insert(to).second)
            return mappingFailure(NSString::stringWithFormat("moving a section to %ld, which does not exist after the update or is taken", long(to)));
        movedS[from] = to;
    }
    // Moved sections count as survivors, since a move leaves the total alone. With the totals
    // equal, the free new indexes exactly match the unmoved survivors, so the search for a free
    // index stays below newSections.
    const int64_t survivors = oldSections - int64_t(deletedS.size());
    if (survivors + int64_t(insertedS.size()) != newSections) {
        return mappingFailure(NSString::stringWithFormat(
            "the number of sections after the update (%ld) must be the number before it (%ld) plus the inserted (%ld) less the deleted (%ld)",
            long(newSections), long(oldSections), long(insertedS.size()), long(deletedS.size())));
    }
    std::vector<int64_t> sectionMap(size_t(oldSections), -1);
    {
        int64_t next = 0;
        // With four old sections, deleting 1, inserting 0 and moving 3 to 1, indexes 0 and 1 are
        // reserved. Section 0 gets 2, section 2 gets 3, and the map becomes 2, -1, 3, 1.
        for (int64_t s = 0; s < oldSections; ++s) {
            if (deletedS.count(s)) continue;
            if (auto moved = movedS.find(s); moved != movedS.end()) {
                sectionMap[size_t(s)] = moved->second;
                continue;
            }
            while (insertedS.count(next) || movedTo.count(next)) ++next;
            sectionMap[size_t(s)] = next++;
        }
    }

    UIListMapping m;
    m.sections = sectionMap;
    m.oldToNew.resize(size_t(oldSections));
    // Every item starts without a new place, so deleted items and those of deleted sections need
    // no further step.
    for (int64_t s = 0; s < oldSections; ++s) m.oldToNew[size_t(s)].assign(size_t(std::max<int64_t>(0, oldCounts[size_t(s)])), std::nullopt);

    auto oldValid = [&](const NSIndexPath& p) {
        return p.section >= 0 && p.section < oldSections && p.row >= 0 && p.row < oldCounts[size_t(p.section)];
    };
    auto newValid = [&](const NSIndexPath& p) {
        return p.section >= 0 && p.section < newSections && p.row >= 0 && p.row < newCounts[size_t(p.section)];
    };

    // Items leaving their old places and items arriving at new places, per section.
    std::vector<std::set<int64_t>> leaving(static_cast<size_t>(oldSections));
    std::vector<std::set<int64_t>> arriving(static_cast<size_t>(newSections));
    std::set<NSIndexPath> reloaded;
    for (const auto& p : u.deletedItems) {
        if (!oldValid(p)) return mappingFailure("deleting item " + describeUpdate(p) + ", which did not exist before the update");
        // Moves below share this set, so an item both deleted and moved is refused there.
        if (!leaving[size_t(p.section)].insert(p.row).second) return mappingFailure("item " + describeUpdate(p) + " deleted twice");
    }
    for (const auto& p : u.insertedItems) {
        if (!newValid(p)) return mappingFailure("inserting item " + describeUpdate(p) + ", which does not exist after the update");
        if (!arriving[size_t(p.section)].insert(p.row).second) return mappingFailure("item " + describeUpdate(p) + " inserted twice");
        m.refreshed.push_back(p);
    }
    for (const auto& [from, to] : u.movedItems) {
        if (!oldValid(from) || deletedS.count(from.section)) return mappingFailure("moving item " + describeUpdate(from) + ", which did not exist before the update");
        if (!newValid(to) || insertedS.count(to.section)) return mappingFailure("moving an item to " + describeUpdate(to) + ", which does not exist after the update");
        if (!leaving[size_t(from.section)].insert(from.row).second) return mappingFailure("item " + describeUpdate(from) + " moved or deleted twice");
        // Insertions share this set, so a move onto an inserted position fails too.
        if (!arriving[size_t(to.section)].insert(to.row).second) return mappingFailure("two items arrive at " + describeUpdate(to));
    }
    for (const auto& p : u.reloadedItems) {
        // Needs the deletions and moves to be recorded already: an item in either cannot also be
        // reloaded.
        if (!oldValid(p) || leaving[size_t(p.section)].count(p.row)) return mappingFailure("reloading item " + describeUpdate(p) + ", which did not exist or was deleted");
        reloaded.insert(p);
    }

    for (int64_t s = 0; s < oldSections; ++s) {
        const int64_t ns = sectionMap[size_t(s)];
        if (ns < 0) continue; // deleted: its items are gone
        if (reloadedS.count(s)) {
            // The new count is used because a reload may change the number of items.
            for (int64_t r = 0; r < newCounts[size_t(ns)]; ++r) m.refreshed.push_back({ns, r});
            continue;
        }
        const int64_t oldCount = oldCounts[size_t(s)], newCount = newCounts[size_t(ns)];
        const int64_t staying = oldCount - int64_t(leaving[size_t(s)].size());
        // This equality also keeps the gap search below within newCount.
        if (staying + int64_t(arriving[size_t(ns)].size()) != newCount) {
            return mappingFailure(NSString::stringWithFormat(
                "the number of items in section %ld after the update (%ld) must be the number before it (%ld) plus the inserted or moved in (%ld) less the deleted or moved out (%ld)",
                long(ns), long(newCount), long(oldCount), long(arriving[size_t(ns)].size()), long(leaving[size_t(s)].size())));
        }
        // Staying items fill the places no arriving item takes, in their old order.
        const auto& taken = arriving[size_t(ns)];
        int64_t next = 0;
        auto& items = m.oldToNew[size_t(s)];
        // With five items, deleting 1 and inserting at 0 and 2, item 0 goes to 1, item 2 to 3,
        // item 3 to 4 and item 4 to 5.
        for (int64_t r = 0; r < oldCount; ++r) {
            if (leaving[size_t(s)].count(r)) continue;
            while (taken.count(next)) ++next;
            items[size_t(r)] = NSIndexPath{ns, next};
            // A reloaded item keeps its mapping and is also listed as refreshed, at its new
            // position rather than its announced old one.
            if (reloaded.count({s, r})) m.refreshed.push_back({ns, next});
            ++next;
        }
    }
    // The loop above skipped moved items as leaving, so their destinations are filled in here.
    for (const auto& [from, to] : u.movedItems) m.oldToNew[size_t(from.section)][size_t(from.row)] = to;
    return m;
}

std::map<NSIndexPath, NSIndexPath> UIListMapping::newToOld() const {
    std::map<NSIndexPath, NSIndexPath> out;
    for (size_t s = 0; s < oldToNew.size(); ++s) {
        for (size_t r = 0; r < oldToNew[s].size(); ++r) {
            // Items without a new place are skipped, so inserted positions have no entry in the
            // result.
            if (const auto& to = oldToNew[s][r]) out.emplace(*to, NSIndexPath{int64_t(s), int64_t(r)});
        }
    }
    return out;
}

std::map<int64_t, int64_t> UIListMapping::newToOldSections() const {
    std::map<int64_t, int64_t> out;
    for (size_t old = 0; old < sections.size(); ++old) {
        // Deleted sections carry -1 and are left out.
        if (sections[old] >= 0) out[sections[old]] = int64_t(old);
    }
    return out;
}
