/*
 * Exercises the constraint solver through its public calls: constraints and edit variables go in,
 * updateVariables writes the solution into the Variable objects, and the tests read it back with
 * value(). The first tests use small systems with answers worked out by hand. The last three drive
 * one long-lived solver through random changes from fixed seeds and compare it with a fresh solver
 * given the same set. Both solvers write to the same variables, so one result has to be saved or
 * measured before the other is produced. Where several solutions are equally good, the weighted
 * error is compared and not the positions.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "Cassowary/Solver.h"

using namespace cassowary;

namespace {

struct Unknowns {
    Variable x{"x"}, y{"y"}, z{"z"};
};

// One row of the table: the constraints to add and the values expected afterwards. A variable that
// the row's constraints do not mention is expected to read 0.
struct SystemCase {
    const char* name;
    // A function rather than a ready list, because constraints refer to particular variables and
    // each case gets new ones.
    std::function<std::vector<Constraint>(Unknowns&)> constraints;
    double x, y, z;
};

} // namespace

TEST(CassowarySolver, SolvesSmallSystems) {
    const SystemCase cases[] = {
        {"one equality", [](Unknowns& u) { return std::vector<Constraint>{u.x == 10}; }, 10, 0, 0},
        {"chained equalities",
         [](Unknowns& u) { return std::vector<Constraint>{u.x == 10, u.y == u.x + 5, u.z == 2.0 * u.y - u.x}; }, 10, 15, 20},
        {"weak default beaten by required inequality",
         [](Unknowns& u) { return std::vector<Constraint>{u.x >= 30, (u.x == 10) | strength::weak}; }, 30, 0, 0},
        {"inequality already met leaves the weak value",
         [](Unknowns& u) { return std::vector<Constraint>{u.x <= 30, (u.x == 10) | strength::weak}; }, 10, 0, 0},
        {"stronger preference wins",
         [](Unknowns& u) { return std::vector<Constraint>{(u.x == 10) | strength::weak, (u.x == 20) | strength::strong}; }, 20, 0, 0},
        {"numeric priorities order like strengths",
         [](Unknowns& u) {
             // Neighbouring priorities must still be ordered: 750 beats 749, so x is 20 and not 10
             // or something between.
             return std::vector<Constraint>{(u.x == 10) | strength::fromPriority(749), (u.x == 20) | strength::fromPriority(750)};
         },
         20, 0, 0},
        {"sum with bounds",
         [](Unknowns& u) {
             // The weak wish pulls x towards 0 but the required bound stops it at 60, which leaves
             // y = 100 - 60 = 40, well above its own bound of 10.
             return std::vector<Constraint>{u.x + u.y == 100, u.x >= 60, u.y >= 10, (u.x == 0) | strength::weak};
         },
         60, 40, 0},
        {"midpoint",
         [](Unknowns& u) {
             // The required equality gives 2y = 0 + 100, so y is 50 and the strong wish for 10 has
             // to yield entirely.
             return std::vector<Constraint>{u.x == 0, u.z == 100, 2.0 * u.y == u.x + u.z, (u.y == 10) | strength::strong};
         },
         0, 50, 100},
        {"inequalities squeeze a weak wish",
         [](Unknowns& u) {
             // z = 40 caps y and y caps x, so x can come no nearer to 45 than 40. Reaching it
             // leaves y no room either: 40 <= y <= 40.
             return std::vector<Constraint>{u.x <= u.y, u.y <= u.z, u.z == 40, (u.x >= 45) | strength::medium};
         },
         40, 40, 40},
        {"redundant required equality",
         [](Unknowns& u) { return std::vector<Constraint>{u.x == 10, u.y == u.x, u.y == 10, u.x + u.y == 20}; }, 10, 10, 0},
    };
    for (const SystemCase& c : cases) {
        SCOPED_TRACE(c.name);
        Unknowns u;
        Solver solver;
        for (const Constraint& constraint : c.constraints(u)) ASSERT_EQ(solver.addConstraint(constraint), SolverError::None);
        // Adding constraints is not relied on to change the variables; values are read only after
        // this call.
        solver.updateVariables();
        EXPECT_NEAR(u.x.value(), c.x, 1e-6);
        EXPECT_NEAR(u.y.value(), c.y, 1e-6);
        EXPECT_NEAR(u.z.value(), c.z, 1e-6);
    }
}

TEST(CassowarySolver, PrioritiesMapOntoStrengths) {
    EXPECT_EQ(strength::fromPriority(1000), strength::required);
    EXPECT_EQ(strength::toPriority(strength::required), 1000);
    for (double p : {1.0, 50.0, 249.0, 250.0, 500.0, 750.0, 999.0}) {
        // The comparison is exact, so the mapping has to give back the very same double for these
        // priorities.
        EXPECT_EQ(strength::toPriority(strength::fromPriority(p)), p);
        // Leaves out p = 1, whose lower neighbour would be priority 0.
        if (p > 1) {
            EXPECT_GT(strength::fromPriority(p), strength::fromPriority(p - 1));
        }
    }
    EXPECT_LT(strength::weak, strength::medium);
    EXPECT_LT(strength::medium, strength::strong);
    // Even the highest priority below 1000 must remain one that can give way.
    EXPECT_LT(strength::fromPriority(999), strength::required);
}

TEST(CassowarySolver, EditVariablesResolveIncrementally) {
    Variable left("left"), width("width"), right("right");
    Solver solver;
    ASSERT_EQ(solver.addConstraint(right == left + width), SolverError::None);
    ASSERT_EQ(solver.addConstraint(left >= 0), SolverError::None);
    ASSERT_EQ(solver.addConstraint(right <= 100), SolverError::None);
    // The width holds more strongly than the suggestions.
    ASSERT_EQ(solver.addConstraint((width == 30) | strength::strong), SolverError::None);
    ASSERT_EQ(solver.addEditVariable(left, strength::medium), SolverError::None);
    // Each row is the suggestion, then the expected left and right. Width stays 30, so left can
    // only range from 0 to 70: 90 is held at 70 with right at 100, and -20 is held at 0 with right
    // at 30. The last row shows that a suggestion within range is followed again after clamped
    // ones.
    const double suggestions[][3] = {{10, 10, 40}, {50, 50, 80}, {90, 70, 100}, {-20, 0, 30}, {20, 20, 50}};
    for (const auto& s : suggestions) {
        ASSERT_EQ(solver.suggestValue(left, s[0]), SolverError::None);
        solver.updateVariables();
        EXPECT_NEAR(left.value(), s[1], 1e-6) << "suggested " << s[0];
        EXPECT_NEAR(right.value(), s[2], 1e-6) << "suggested " << s[0];
        EXPECT_NEAR(width.value(), 30, 1e-6);
    }
    // The strength differs from the first registration, but a variable can be edited only once at
    // a time.
    EXPECT_EQ(solver.addEditVariable(left, strength::strong), SolverError::DuplicateEditVariable);
    EXPECT_EQ(solver.addEditVariable(width, strength::required), SolverError::BadRequiredStrength);
    // The refused registration just above must not have left width half registered.
    EXPECT_EQ(solver.suggestValue(width, 3), SolverError::UnknownEditVariable);
    ASSERT_EQ(solver.removeEditVariable(left), SolverError::None);
    EXPECT_EQ(solver.removeEditVariable(left), SolverError::UnknownEditVariable);
}

TEST(CassowarySolver, RemovalRestoresTheEarlierSolution) {
    Variable x("x"), y("y");
    Solver solver;
    ASSERT_EQ(solver.addConstraint(x + y == 50), SolverError::None);
    ASSERT_EQ(solver.addConstraint((x == 10) | strength::weak), SolverError::None);
    solver.updateVariables();
    // Copied out, since each later updateVariables overwrites the variables. The weak wish gives x
    // = 10, hence y = 40.
    const double before[] = {x.value(), y.value()};
    const Solver::Size sizeBefore = solver.size();
    EXPECT_NEAR(before[0], 10, 1e-9);
    // Each of these moves x off 10, so a removal that did nothing would be noticed: x becomes 20,
    // then 35, then 45 (y held to 5), then 25 (y equal to x).
    const Constraint overrides[] = {x >= 20, (x == 35) | strength::strong, y <= 5, y == x};
    for (const Constraint& c : overrides) {
        SCOPED_TRACE(c.description());
        ASSERT_EQ(solver.addConstraint(c), SolverError::None);
        solver.updateVariables();
        EXPECT_NE(x.value(), before[0]);
        ASSERT_EQ(solver.removeConstraint(c), SolverError::None);
        solver.updateVariables();
        EXPECT_NEAR(x.value(), before[0], 1e-9);
        EXPECT_NEAR(y.value(), before[1], 1e-9);
        // Equal values alone would not show a row left behind by the removed constraint, so the
        // row count is compared as well.
        EXPECT_EQ(solver.size().rows, sizeBefore.rows);
    }
    // It was added and removed in the loop, so a second removal finds nothing.
    EXPECT_EQ(solver.removeConstraint(overrides[0]), SolverError::UnknownConstraint);
    const Constraint again = x <= 40;
    ASSERT_EQ(solver.addConstraint(again), SolverError::None);
    EXPECT_EQ(solver.addConstraint(again), SolverError::DuplicateConstraint);
    EXPECT_TRUE(solver.hasConstraint(again));
    // The two original constraints and this one; the refused duplicate is not counted.
    EXPECT_EQ(solver.constraintCount(), 3u);
}

TEST(CassowarySolver, UnsatisfiableRequiredConstraintIsRefusedAndLeavesTheSystemAlone) {
    Variable x("x"), y("y"), z("z");
    Solver solver;
    ASSERT_EQ(solver.addConstraint(x == 10), SolverError::None);
    ASSERT_EQ(solver.addConstraint(y >= x + 5), SolverError::None);
    ASSERT_EQ(solver.addConstraint(z == y + 1), SolverError::None);
    ASSERT_EQ(solver.addConstraint((y == 40) | strength::weak), SolverError::None);
    // Each contradicts the required part, where x = 10, y >= 15 and z = y + 1. For example, z <= x
    // would need z <= 10 while z is at least 16, and z - y == 2 clashes with a difference fixed at
    // 1. The weak wish for y = 40 plays no part in the refusals.
    const Constraint conflicts[] = {x == 20, y <= 12, z <= x, x + y == 0, z - y == 2};
    for (const Constraint& c : conflicts) {
        SCOPED_TRACE(c.description());
        EXPECT_EQ(solver.addConstraint(c), SolverError::UnsatisfiableConstraint);
        EXPECT_FALSE(solver.hasConstraint(c));
        // Solved again after each refusal, so that anything left over from the failed attempt
        // would show in the values.
        solver.updateVariables();
        EXPECT_NEAR(x.value(), 10, 1e-9);
        EXPECT_NEAR(y.value(), 40, 1e-9);
        EXPECT_NEAR(z.value(), 41, 1e-9);
    }
    // The system still takes satisfiable changes.
    const Constraint fine = y <= 30;
    // Allowed although y is 40 at this point: that value is only a weak wish, and 30 still
    // satisfies y >= 15.
    ASSERT_EQ(solver.addConstraint(fine), SolverError::None);
    solver.updateVariables();
    EXPECT_NEAR(y.value(), 30, 1e-9);
    ASSERT_EQ(solver.removeConstraint(fine), SolverError::None);
    solver.updateVariables();
    EXPECT_NEAR(y.value(), 40, 1e-9);
}

TEST(CassowarySolver, IncrementalChangesMatchSolvingFromScratch) {
    // A chain of boxes with random required spacings and weak sizes; adding and removing in random
    // order must always give what a fresh solver gives for the same set.
    std::mt19937 random(7);
    constexpr int n = 12;
    std::vector<Variable> left, width;
    for (int i = 0; i < n; ++i) left.emplace_back("l" + std::to_string(i)), width.emplace_back("w" + std::to_string(i));
    std::vector<Constraint> all;
    all.push_back(left[0] == 0);
    for (int i = 0; i < n; ++i) {
        // Priorities run from 1 to 998, so a preferred width of 10 to 29 can always give way.
        all.push_back((width[i] == double(10 + random() % 20)) | strength::fromPriority(double(1 + random() % 998)));
        all.push_back(width[i] >= 5);
        // The gap is 0 to 7, and the inequality lets boxes drift apart; the weak equality below
        // pulls them back together.
        if (i > 0) all.push_back(left[i] >= left[i - 1] + width[i - 1] + double(random() % 8));
        if (i > 0) all.push_back((left[i] == left[i - 1]) | strength::weak);
    }
    // The whole set can be satisfied, since least widths and largest gaps need only 12 * 5 + 11 *
    // 7 = 137. So every subset can be too, and each addition below must succeed. Preferred widths
    // may need up to 12 * 29 + 77 = 425, so this limit can force some to give way.
    all.push_back(left[n - 1] + width[n - 1] <= 400);
    Solver incremental;
    // Mirrors what the incremental solver holds: in[i] is true while all[i] is in it. Each step
    // flips one entry, which decides between adding and removing.
    std::vector<bool> in(all.size(), false);
    for (int step = 0; step < 200; ++step) {
        const size_t i = random() % all.size();
        if (in[i]) {
            ASSERT_EQ(incremental.removeConstraint(all[i]), SolverError::None);
        }
        else
            ASSERT_EQ(incremental.addConstraint(all[i]), SolverError::None);
        in[i] = !in[i];
        // Compares at steps 19, 39 and so on up to 199, so twenty changes pile up between
        // comparisons.
        if (step % 20 != 19) continue;
        incremental.updateVariables();
        std::vector<double> got;
        // Saved as left, width pairs before the fresh solver writes over the same variables:
        // left[k] is at 2k and width[k] at 2k + 1.
        for (int k = 0; k < n; ++k) got.push_back(left[k].value()), got.push_back(width[k].value());
        Solver fresh;
        // Added in list order, not in the order of the random history, so the result must not
        // depend on that order.
        for (size_t k = 0; k < all.size(); ++k)
            if (in[k]) {
                ASSERT_EQ(fresh.addConstraint(all[k]), SolverError::None);
            }
        fresh.updateVariables();
        // Compare the objective's view: required constraints hold in both, and the weighted error
        // is the same (ties may pick different points).
        auto cost = [&] {
            // Reads whatever the variables hold at the moment of the call, so it measures the
            // fresh solution first and the restored incremental one later.
            double total = 0;
            for (size_t k = 0; k < all.size(); ++k) {
                if (!in[k]) continue;
                const double v = all[k].expression().value();
                // The relation compares the expression with zero. At a value of 4, an equality or
                // a <= is off by 4 and a >= by nothing; at -4 the equality and the >= are off by
                // 4.
                const double error = all[k].relation() == Relation::Equal ? std::abs(v)
                                     : all[k].relation() == Relation::LessOrEqual ? std::max(0.0, v)
                                                                                  : std::max(0.0, -v);
                // Required constraints are checked on their own and kept out of the sum, where
                // only preferences may carry an error.
                if (all[k].isRequired()) {
                    EXPECT_LT(error, 1e-6) << all[k].description();
                }
                else
                    total += error * all[k].strength();
            }
            return total;
        };
        const double freshCost = cost();
        // Puts the incremental solution back into the variables so that the same function can
        // measure it.
        for (int k = 0; k < n; ++k) left[k].setValue(got[2 * k]), width[k].setValue(got[2 * k + 1]);
        // The tolerance grows with the cost, because strengths multiply rounding errors; the floor
        // of 1 keeps it from vanishing when the cost is near 0.
        EXPECT_NEAR(cost(), freshCost, 1e-6 * std::max(1.0, freshCost)) << "step " << step;
    }
}

TEST(CassowarySolver, SuggestionsAmongChangesMatchSolvingFromScratch) {
    // An edited variable is the same as a constraint pulling it to the last suggestion at the edit's
    // strength, whatever was added or removed around the suggestions.
    std::mt19937 random(11);
    Variable a("a"), b("b"), c("c");
    const std::vector<Constraint> all = {
        Expression(a) >= 0,         Expression(b) >= a + 10,     Expression(c) >= b + 10,
        Expression(c) <= 100,       (Expression(b) == 50) | strength::weak, (Expression(c) == a + 40) | strength::strong,
        (Expression(a) <= 30) | strength::medium,
    };
    Solver incremental;
    ASSERT_EQ(incremental.addEditVariable(b, strength::medium), SolverError::None);
    std::vector<bool> in(all.size(), false);
    // Before the first suggestion the edit is taken to pull b towards 0, so the comparison
    // constraint starts there too.
    double suggested = 0;
    for (int step = 0; step < 120; ++step) {
        if (random() % 3 == 0) {
            // Converted to double before subtracting, so the range is -20 to 119 and does not wrap
            // around. With the required constraints all present b must lie between 10 and 90, so
            // suggestions fall on both sides of what is possible.
            suggested = double(random() % 140) - 20;
            ASSERT_EQ(incremental.suggestValue(b, suggested), SolverError::None);
        } else {
            const size_t i = random() % all.size();
            // The required constraints can hold together (a = 0, b = 10, c = 20, for one), so no
            // addition may be refused, whatever is present.
            ASSERT_EQ(in[i] ? incremental.removeConstraint(all[i]) : incremental.addConstraint(all[i]), SolverError::None);
            in[i] = !in[i];
        }
        incremental.updateVariables();
        const double got[] = {a.value(), b.value(), c.value()};

        const Constraint pull = (Expression(b) == suggested) | strength::medium;
        auto cost = [&] {
            // The pull is not in the list, so its error is counted here; it stands for the edit in
            // both solutions.
            double total = std::abs(pull.expression().value()) * pull.strength();
            for (size_t k = 0; k < all.size(); ++k) {
                if (!in[k]) continue;
                const double v = all[k].expression().value();
                const double error = all[k].relation() == Relation::Equal ? std::abs(v)
                                     : all[k].relation() == Relation::LessOrEqual ? std::max(0.0, v)
                                                                                  : std::max(0.0, -v);
                if (all[k].isRequired()) {
                    EXPECT_LT(error, 1e-6) << all[k].description() << " at step " << step;
                } else {
                    total += error * all[k].strength();
                }
            }
            return total;
        };
        // Must be taken before the fresh solver updates the variables, while they still hold the
        // incremental result.
        const double incrementalCost = cost();
        Solver fresh;
        ASSERT_EQ(fresh.addConstraint(pull), SolverError::None);
        for (size_t k = 0; k < all.size(); ++k)
            if (in[k]) {
                ASSERT_EQ(fresh.addConstraint(all[k]), SolverError::None);
            }
        fresh.updateVariables();
        EXPECT_NEAR(incrementalCost, cost(), 1e-6 * std::max(1.0, incrementalCost)) << "step " << step;
        // Leaves the variables as the incremental solver set them, not as the fresh one did.
        a.setValue(got[0]), b.setValue(got[1]), c.setValue(got[2]);
    }
}

TEST(CassowarySolver, ReplacedConstantsMatchSolvingFromScratch) {
    // Boxes in a row whose preferred and least widths change, as intrinsic sizes do: a replacement
    // that differs only in its constant (and may give way) moves in place, any other is a removal
    // and an addition. Whichever way, the result is what a fresh solver gives for the same set.
    std::mt19937 random(23);
    constexpr int n = 6;
    std::vector<Variable> left, width;
    for (int i = 0; i < n; ++i) left.emplace_back("l" + std::to_string(i)), width.emplace_back("w" + std::to_string(i));
    // Boxes start at 20 wide and fit: 6 * 20 + 5 * 4 = 140. Later values reach 64, and 6 * 64 + 20
    // = 404 exceeds 300, so preferences then have to be broken.
    std::vector<Constraint> fixed{left[0] == 0, left[n - 1] + width[n - 1] <= 300};
    for (int i = 1; i < n; ++i) fixed.push_back(left[i] >= left[i - 1] + width[i - 1] + 4);
    // Per box: hugging (<=, weak), resisting (>=, strong), and a preference (==, medium); the
    // last box's preference is required, so its changes take the slow road.
    auto make = [&](int box, int kind, double value) {
        switch (kind) {
        case 0: return (Expression(width[size_t(box)]) <= value) | strength::weak;
        case 1: return (Expression(width[size_t(box)]) >= value) | strength::strong;
        default: return box == n - 1 ? Expression(width[size_t(box)]) == value
                                     : (Expression(width[size_t(box)]) == value) | strength::medium;
        }
    };
    Solver incremental;
    for (const Constraint& c : fixed) ASSERT_EQ(incremental.addConstraint(c), SolverError::None);
    std::vector<Constraint> changing;
    for (int box = 0; box < n; ++box)
        for (int kind = 0; kind < 3; ++kind) {
            // Stored box by box, three kinds each, so an index gives back both: i / 3 is the box
            // and i % 3 the kind.
            changing.push_back(make(box, kind, 20));
            ASSERT_EQ(incremental.addConstraint(changing.back()), SolverError::None);
        }
    for (int step = 0; step < 150; ++step) {
        const size_t i = random() % changing.size();
        const Constraint next = make(int(i / 3), int(i % 3), double(5 + random() % 60));
        // False only for index 17, box 5 with kind 2, which is the required preference.
        EXPECT_EQ(Solver::replacesInPlace(changing[i], next), i / 3 != n - 1 || i % 3 != 2);
        const Solver::Size before = incremental.size();
        ASSERT_EQ(incremental.replaceConstraint(changing[i], next), SolverError::None);
        // The new value can equal the old one, so a constraint has to be recognized as itself and
        // not by its content.
        EXPECT_FALSE(incremental.hasConstraint(changing[i]));
        EXPECT_TRUE(incremental.hasConstraint(next));
        if (Solver::replacesInPlace(changing[i], next)) {
            // Moving a constant in place neither adds nor drops a row.
            EXPECT_EQ(incremental.size().rows, before.rows);
        }
        // Keeps the list in step with the solver; the next replacement of this slot must name the
        // constraint now held.
        changing[i] = next;
        incremental.updateVariables();
        std::vector<double> got;
        for (int k = 0; k < n; ++k) got.push_back(left[k].value()), got.push_back(width[k].value());
        auto cost = [&] {
            double total = 0;
            // Walks both lists through pointers, so the constraints that never change are measured
            // along with the replaced ones.
            for (const auto* list : {&fixed, &changing})
                for (const Constraint& c : *list) {
                    const double v = c.expression().value();
                    const double error = c.relation() == Relation::Equal ? std::abs(v)
                                         : c.relation() == Relation::LessOrEqual ? std::max(0.0, v)
                                                                                 : std::max(0.0, -v);
                    if (c.isRequired()) {
                        EXPECT_LT(error, 1e-6) << c.description() << " at step " << step;
                    }
                    else
                        total += error * c.strength();
                }
            return total;
        };
        const double incrementalCost = cost();
        Solver fresh;
        for (const auto* list : {&fixed, &changing})
            for (const Constraint& c : *list) ASSERT_EQ(fresh.addConstraint(c), SolverError::None);
        fresh.updateVariables();
        EXPECT_NEAR(incrementalCost, cost(), 1e-6 * std::max(1.0, incrementalCost)) << "step " << step;
        for (int k = 0; k < n; ++k) left[k].setValue(got[2 * k]), width[k].setValue(got[2 * k + 1]);
    }
    // Replacing what is not there, or with what is, is refused and changes nothing.
    const Constraint stranger = (Expression(width[0]) <= 1) | strength::weak;
    // The stranger has the same variable, relation and strength as changing[0], yet it was never
    // added and so cannot be replaced.
    EXPECT_EQ(incremental.replaceConstraint(stranger, make(0, 0, 2)), SolverError::UnknownConstraint);
    // changing[1] is already in the solver, and accepting it here would make it stand there twice.
    EXPECT_EQ(incremental.replaceConstraint(changing[0], changing[1]), SolverError::DuplicateConstraint);
    EXPECT_TRUE(incremental.hasConstraint(changing[0]));
}
