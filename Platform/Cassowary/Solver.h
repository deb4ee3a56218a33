#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Cassowary/Cassowary.h"

namespace cassowary {

enum class SolverError {
    None,
    DuplicateConstraint,
    // A required constraint that cannot hold together with the required constraints already added;
    // the solver is left as it was before the call.
    UnsatisfiableConstraint,
    UnknownConstraint,
    DuplicateEditVariable,
    UnknownEditVariable,
    // Edit variables cannot be required.
    BadRequiredStrength,
};
const char* describe(SolverError error);

namespace detail {
// An unknown of the tableau: a variable of the caller (external, unrestricted), or one of the
// solver's own, which are never negative (slack, error, dummy markers of required equalities).
struct Symbol {
    enum Type : uint8_t { Invalid, External, Slack, Error, Dummy };
    uint64_t id = 0;
    Type type = Invalid;
    bool valid() const { return type != Invalid; }
    bool restricted() const { return type == Slack || type == Error || type == Dummy; }
    friend bool operator==(Symbol a, Symbol b) { return a.id == b.id; }
};
struct SymbolHash {
    size_t operator()(Symbol s) const noexcept { return std::hash<uint64_t>()(s.id); }
};

// basic = constant + sum(coefficient * symbol), the cells kept sorted by symbol id.
class Row {
public:
    explicit Row(double constant = 0) : constant_(constant) {}
    double constant() const { return constant_; }
    const std::vector<std::pair<Symbol, double>>& cells() const { return cells_; }
    double add(double value) { return constant_ += value; }
    double coefficientFor(Symbol s) const;
    bool mayContain(Symbol s) const;
    // Adds `coefficient * s`; a coefficient that cancels to about zero drops the cell.
    void insert(Symbol s, double coefficient);
    void insert(const Row& other, double coefficient);
    void remove(Symbol s);
    void reverseSign();
    // For a row meaning 0 = this, makes it `s = ...` (s leaves the row).
    void solveFor(Symbol s);
    // For a row meaning lhs = this, makes it `rhs = ...`.
    void solveFor(Symbol lhs, Symbol rhs);
    // Replaces s by the row that defines it; false when s was not in this row.
    bool substitute(Symbol s, const Row& row);

private:
    std::vector<std::pair<Symbol, double>>::iterator find(Symbol s);
    void updateRange();
    double constant_;
    // The lowest and highest symbol id among the cells, kept beside them so that telling a row
    // cannot hold a symbol reads nothing but the row itself (empty: lowest above highest).
    uint64_t lowest_ = UINT64_MAX, highest_ = 0;
    std::vector<std::pair<Symbol, double>> cells_;
};

// The tableau's rows by their basic symbol, kept side by side in one array: every pivot scans all
// rows, and rows scattered over the heap (as nodes of a hash map are, more so the longer a solver
// lives and rows come and go) turn each scan into a chain of cache misses.
class RowTable {
public:
    using Entry = std::pair<Symbol, Row>;
    Entry* find(Symbol s);
    const Entry* find(Symbol s) const;
    void emplace(Symbol s, Row row);
    // False when there was no such row.
    bool erase(Symbol s);
    // Removes the row and hands it over; the row must be there.
    Row take(Symbol s);
    size_t size() const { return entries_.size(); }
    void clear();
    std::vector<Entry>::iterator begin() { return entries_.begin(); }
    std::vector<Entry>::iterator end() { return entries_.end(); }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }

private:
    std::vector<Entry> entries_;
    std::unordered_map<uint64_t, size_t> index_;
};
} // namespace detail

// An incremental solver for linear equalities and inequalities with strengths (the Cassowary
// method): a simplex tableau in which each added constraint is pivoted in, removing one pivots it
// out again, and the values of edit variables are changed in place and re-solved with the dual
// simplex. Required constraints hold exactly; among the others the solver minimises the sum of
// each one's error times its strength. Errors are answered, never thrown.
// Not thread-safe; one solver per thread.
class Solver {
public:
    Solver();
    ~Solver();
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    [[nodiscard]] SolverError addConstraint(const Constraint& constraint);
    [[nodiscard]] SolverError removeConstraint(const Constraint& constraint);
    // Puts `replacement` in the place of `constraint`. When the two differ only in their
    // expression's constant and are not required (a view's intrinsic size or a constant that
    // changed), the tableau is shifted by the difference and re-solved in place, as an edit
    // variable's new value is; otherwise this is a removal and an addition. On an error the solver
    // is as after the removal.
    [[nodiscard]] SolverError replaceConstraint(const Constraint& constraint, const Constraint& replacement);
    // Whether replaceConstraint would put `replacement` in place of `constraint` without pivoting.
    static bool replacesInPlace(const Constraint& constraint, const Constraint& replacement);
    bool hasConstraint(const Constraint& constraint) const;
    size_t constraintCount() const { return constraints_.size(); }

    // An edit variable is pulled towards the last suggested value at the given strength (it starts
    // at the variable's current value).
    [[nodiscard]] SolverError addEditVariable(const Variable& variable, double strength);
    [[nodiscard]] SolverError removeEditVariable(const Variable& variable);
    bool hasEditVariable(const Variable& variable) const;
    [[nodiscard]] SolverError suggestValue(const Variable& variable, double value);

    // The tableau's size: its rows, the cells of all rows and of the objective, and the variables
    // it keeps values for. Removing what was added brings these back to where they were.
    struct Size {
        size_t rows = 0, cells = 0, variables = 0;
        friend bool operator==(const Size&, const Size&) = default;
    };
    Size size() const;

    // Writes the solution into the variables the constraints mention.
    void updateVariables();
    // Forgets every constraint and edit variable.
    void reset();

private:
    using Symbol = detail::Symbol;
    using SymbolHash = detail::SymbolHash;
    using Row = detail::Row;

    struct Tag {
        Symbol marker, other;
    };
    struct EditInfo {
        Tag tag;
        Constraint constraint;
        double constant = 0;
    };
    using Pivots = std::vector<std::pair<Symbol, Symbol>>;  // (entering, leaving)

    Symbol newSymbol(Symbol::Type type) { return {++lastId_, type}; }
    Symbol symbolFor(const Variable& v);
    Row createRow(const Constraint& c, Tag& tag);
    Symbol chooseSubject(const Row& row, const Tag& tag) const;
    bool addWithArtificialVariable(Row row);
    void substitute(Symbol symbol, const Row& row);
    void pivot(Symbol entering, Symbol leaving);
    // Primal simplex on `objective`; false when it is unbounded.
    bool optimize(const Row& objective, Pivots* log = nullptr);
    void dualOptimize();
    Symbol enteringSymbol(const Row& objective) const;
    Symbol leavingSymbol(Symbol entering) const;
    Symbol dualEnteringSymbol(const Row& row) const;
    Symbol markerLeavingSymbol(Symbol marker) const;
    void removeMarkerEffects(Symbol marker, double strength);
    void removeTagged(const Tag& tag, double strength);
    // Moves the constraint's constant by `delta` in place (tag and relation of a non-required one).
    void shiftConstant(const Tag& tag, Relation relation, double delta);

    uint64_t lastId_ = 0;
    std::unordered_map<const void*, std::pair<Constraint, Tag>> constraints_;
    std::unordered_map<const void*, std::pair<Variable, Symbol>> variables_;
    std::unordered_map<const void*, std::pair<Variable, EditInfo>> edits_;
    detail::RowTable rows_;
    std::vector<Symbol> infeasible_;
    std::unique_ptr<Row> objective_;
    std::unique_ptr<Row> artificial_;
};

} // namespace cassowary
