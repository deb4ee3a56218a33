// The constraint solver on a list of rows: adding one more row's 10 constraints to a solved list
// of 500 rows, beside solving all 5,010 constraints from scratch.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Cassowary/Solver.h"

using namespace cassowary;

namespace {

// Builds the constraints of a 500-row list, each row hanging below the one before, and times the
// solver on them in two ways. One benchmark feeds the whole set to a new solver in each iteration;
// the other keeps a solved list and times only the adding of one more row. Constraints go in
// first, then updateVariables carries the solution into the variables, whose values are read last.
struct Box {
    Variable left, top, width, height;
    explicit Box(const std::string& name)
        : left(name + ".left"), top(name + ".top"), width(name + ".width"), height(name + ".height") {}
};

// The list's container (its edges and margins): 10 constraints.
struct Container {
    Box box{"list"};
    Variable marginLeft{"list.marginLeft"}, marginRight{"list.marginRight"}, marginTop{"list.marginTop"};
    std::vector<Constraint> constraints() const {
        // The two height rules work together: the required one only forbids a negative height,
        // while the weak 667 picks the value. The margins come out at 15 and 360 (375 - 15).
        return {Expression(box.left) == 0,
                Expression(box.top) == 0,
                Expression(box.width) == 375,
                Expression(box.height) >= 0,
                (Expression(box.height) == 667) | strength::weak,
                Expression(marginLeft) == Expression(box.left) + 15,
                Expression(marginRight) == box.left + box.width - 15,
                Expression(marginTop) == Expression(box.top) + 8,
                Expression(marginLeft) <= marginRight,
                Expression(marginTop) <= box.top + box.height};
    }
};

// A row with a poster and a title below the previous row: 10 constraints.
struct Row {
    Variable top, height;
    Box image, title;
    explicit Row(int i)
        : top("row" + std::to_string(i) + ".top"), height("row" + std::to_string(i) + ".height"),
          image("row" + std::to_string(i) + ".image"), title("row" + std::to_string(i) + ".title") {}
    // Pass null for the first row, which then starts at the list's top margin; other rows start
    // where the previous one ends.
    std::vector<Constraint> constraints(const Container& list, const Row* previous) const {
        // The weak height of 44 gives way to the required minimum: the image starts 5 below the
        // row's top and is 60 high, so the height is at least 5 + 60 + 5 = 70.
        return {previous ? Expression(top) == previous->top + previous->height : Expression(top) == list.marginTop,
                Expression(height) >= image.top + image.height - top + 5,
                (Expression(height) == 44) | strength::weak,
                Expression(image.left) == list.marginLeft,
                Expression(image.width) == 40,
                Expression(image.top) == Expression(top) + 5,
                Expression(image.height) == 60,
                Expression(title.left) == image.left + image.width + 10,
                title.left + title.width == Expression(list.marginRight),
                (Expression(title.top) == image.top) | strength::strong};
    }
};

struct List {
    Container container;
    std::vector<std::unique_ptr<Row>> rows;
    std::vector<Constraint> all;
    explicit List(int count) {
        all = container.constraints();
        for (int i = 0; i < count; ++i) {
            rows.push_back(std::make_unique<Row>(i));
            // The new row is already in the vector, so its predecessor is at i - 1.
            auto more = rows.back()->constraints(container, i > 0 ? rows[size_t(i) - 1].get() : nullptr);
            all.insert(all.end(), more.begin(), more.end());
        }
    }
};

void SolveListFromScratch(benchmark::State& state) {
    const List list(500);
    for (auto _ : state) {
        // A new solver for each iteration, so that nothing solved earlier is reused; the list
        // itself is built outside the timing.
        Solver solver;
        for (const Constraint& c : list.all)
            if (solver.addConstraint(c) != SolverError::None) state.SkipWithError("constraint refused");
        solver.updateVariables();
        benchmark::DoNotOptimize(list.rows.back()->top.value());
    }
    state.counters["constraints"] = double(list.all.size());
}
BENCHMARK(SolveListFromScratch)->Unit(benchmark::kMillisecond);

void AddOneRowToSolvedList(benchmark::State& state) {
    const List list(500);
    Solver solver;
    for (const Constraint& c : list.all)
        if (solver.addConstraint(c) != SolverError::None) state.SkipWithError("constraint refused");
    solver.updateVariables();
    const Row extra(500);
    // Hangs below row 499, so its top depends on the whole chain of rows.
    const std::vector<Constraint> row = extra.constraints(list.container, list.rows.back().get());
    for (auto _ : state) {
        for (const Constraint& c : row)
            if (solver.addConstraint(c) != SolverError::None) state.SkipWithError("constraint refused");
        solver.updateVariables();
        benchmark::DoNotOptimize(extra.top.value());
        state.PauseTiming();
        // Takes the same constraints out again, untimed, so that each iteration adds to a list of
        // 500 rows and no constraint is added twice.
        for (const Constraint& c : row)
            if (solver.removeConstraint(c) != SolverError::None) state.SkipWithError("constraint not found");
        state.ResumeTiming();
    }
    // 5,010 for the list and 10 for the extra row: 5,020.
    state.counters["constraints"] = double(list.all.size() + row.size());
}
BENCHMARK(AddOneRowToSolvedList)->Unit(benchmark::kMicrosecond);

} // namespace
