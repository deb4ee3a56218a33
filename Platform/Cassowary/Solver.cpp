/*
 * Keeps a simplex tableau in which each row expresses one basic symbol through non-basic ones, all
 * of which count as zero, so a row's constant is its symbol's current value. Adding a constraint
 * builds a row from the present tableau, picks a symbol to solve it for, substitutes that symbol
 * everywhere and minimises the objective again. Removing one takes its error costs out of the
 * objective and pivots its marker out. Changed constants only shift row constants; rows driven
 * negative are queued in infeasible_ and repaired by the dual simplex. The caller's variables
 * change only when updateVariables() is called.
 */
#include "Cassowary/Solver.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "System/PerThread.h"

namespace cassowary {

namespace {
// Repeated pivoting leaves rounding residue where terms should cancel. Smaller values count as
// zero, so such residue neither stays as a cell nor decides feasibility.
constexpr double epsilon = 1e-8;
bool nearZero(double v) { return std::abs(v) < epsilon; }
} // namespace

const char* describe(SolverError error) {
    switch (error) {
    case SolverError::None: return "no error";
    case SolverError::DuplicateConstraint: return "the constraint was already added";
    case SolverError::UnsatisfiableConstraint: return "the required constraint cannot be satisfied";
    case SolverError::UnknownConstraint: return "the constraint was not added";
    case SolverError::DuplicateEditVariable: return "the variable is already an edit variable";
    case SolverError::UnknownEditVariable: return "the variable is not an edit variable";
    case SolverError::BadRequiredStrength: return "an edit variable cannot be required";
    }
    return "unknown error";
}

// ---- Row

namespace detail {

std::vector<std::pair<Symbol, double>>::iterator Row::find(Symbol s) {
    // For a missing symbol this is the position where it would be inserted, so callers must
    // compare the id before using the cell.
    return std::lower_bound(cells_.begin(), cells_.end(), s.id, [](const auto& cell, uint64_t id) { return cell.first.id < id; });
}

bool Row::mayContain(Symbol s) const {
    // Cells are sorted: a symbol outside their id range is not there. Most rows of a large system
    // fail this test, which keeps scans over every row cheap.
    return s.id >= lowest_ && s.id <= highest_;
}

void Row::updateRange() {
    // With no cells the range is inverted, so mayContain() rejects every id.
    lowest_ = cells_.empty() ? UINT64_MAX : cells_.front().first.id;
    highest_ = cells_.empty() ? 0 : cells_.back().first.id;
}

double Row::coefficientFor(Symbol s) const {
    if (!mayContain(s)) return 0.0;
    auto it = std::lower_bound(cells_.begin(), cells_.end(), s.id, [](const auto& cell, uint64_t id) { return cell.first.id < id; });
    return it != cells_.end() && it->first.id == s.id ? it->second : 0.0;
}

void Row::insert(Symbol s, double coefficient) {
    auto it = find(s);
    if (it != cells_.end() && it->first.id == s.id) {
        it->second += coefficient;
        if (nearZero(it->second)) cells_.erase(it);
    } else if (!nearZero(coefficient)) {
        cells_.insert(it, {s, coefficient});
    }
    updateRange();
}

// Adds `coefficient * other` to this row. For example, 1 + 2a + b plus -1 times (3 + b + c) gives
// -2 + 2a - c: b cancels and its cell disappears.
void Row::insert(const Row& other, double coefficient) {
    constant_ += other.constant_ * coefficient;
    // Both are sorted: merge in one pass, into a reused buffer (rows can be long and this is the
    // solver's most frequent step).
    MB_PER_THREAD(thread_local std::vector<std::pair<Symbol, double>> merged;)
    merged.clear();
    merged.reserve(cells_.size() + other.cells_.size());
    auto a = cells_.begin();
    auto b = other.cells_.begin();
    while (a != cells_.end() || b != other.cells_.end()) {
        if (b == other.cells_.end() || (a != cells_.end() && a->first.id < b->first.id)) {
            merged.push_back(*a++);
        } else if (a == cells_.end() || b->first.id < a->first.id) {
            const double c = b->second * coefficient;
            if (!nearZero(c)) merged.emplace_back(b->first, c);
            ++b;
        } else {
            const double c = a->second + b->second * coefficient;
            if (!nearZero(c)) merged.emplace_back(a->first, c);
            ++a, ++b;
        }
    }
    // The row takes the merged storage and the buffer keeps the row's old storage for the next
    // call.
    cells_.swap(merged);
    updateRange();
}

void Row::remove(Symbol s) {
    auto it = find(s);
    if (it != cells_.end() && it->first.id == s.id) cells_.erase(it);
    updateRange();
}

void Row::reverseSign() {
    constant_ = -constant_;
    for (auto& cell : cells_) cell.second = -cell.second;
}

// The symbol must be in the row; its cell is used unchecked. From 0 = 10 - 2x + y, solving for x
// gives the factor -1 / -2 = 0.5 and leaves x = 5 + 0.5y.
void Row::solveFor(Symbol s) {
    auto it = find(s);
    const double factor = -1.0 / it->second;
    cells_.erase(it);
    constant_ *= factor;
    for (auto& cell : cells_) cell.second *= factor;
    updateRange();
}

// Moving lhs to the other side gives 0 = this - lhs, which can then be solved for rhs. From x = 4
// + 2s comes s = -2 + 0.5x.
void Row::solveFor(Symbol lhs, Symbol rhs) {
    insert(lhs, -1.0);
    solveFor(rhs);
}

bool Row::substitute(Symbol s, const Row& row) {
    if (!mayContain(s)) return false;
    auto it = find(s);
    if (it == cells_.end() || it->first.id != s.id) return false;
    const double coefficient = it->second;
    // The cell goes before its definition is added, so the old coefficient does not survive beside
    // the substituted terms. insert() then refreshes the id range.
    cells_.erase(it);
    insert(row, coefficient);
    return true;
}

// ---- RowTable

RowTable::Entry* RowTable::find(Symbol s) {
    // The pointer returned is good only until rows are added or erased, since both may move
    // entries.
    auto it = index_.find(s.id);
    return it == index_.end() ? nullptr : &entries_[it->second];
}

const RowTable::Entry* RowTable::find(Symbol s) const {
    auto it = index_.find(s.id);
    return it == index_.end() ? nullptr : &entries_[it->second];
}

void RowTable::emplace(Symbol s, Row row) {
    // A symbol that already has a row keeps it; the new row is then dropped.
    if (index_.emplace(s.id, entries_.size()).second) entries_.emplace_back(s, std::move(row));
}

bool RowTable::erase(Symbol s) {
    auto it = index_.find(s.id);
    if (it == index_.end()) return false;
    // The last row takes the place of the one that goes.
    const size_t slot = it->second;
    index_.erase(it);
    // Erasing slot 1 of 4 moves the entry of slot 3 into slot 1 and corrects its index. When the
    // last entry itself goes, nothing may be moved or re-indexed.
    if (slot + 1 != entries_.size()) {
        entries_[slot] = std::move(entries_.back());
        index_[entries_[slot].first.id] = slot;
    }
    entries_.pop_back();
    return true;
}

Row RowTable::take(Symbol s) {
    // The row is moved out first because erase() overwrites or destroys its slot.
    Row row = std::move(find(s)->second);
    erase(s);
    return row;
}

void RowTable::clear() {
    entries_.clear();
    index_.clear();
}

} // namespace detail

// ---- Solver

Solver::Solver() : objective_(std::make_unique<Row>()) {}
Solver::~Solver() = default;

// The symbol counter is left running, so ids stay unique over the solver's whole life.
void Solver::reset() {
    constraints_.clear();
    variables_.clear();
    edits_.clear();
    rows_.clear();
    infeasible_.clear();
    objective_ = std::make_unique<Row>();
    artificial_.reset();
}

bool Solver::hasConstraint(const Constraint& c) const { return !c.isNull() && constraints_.count(c.identity()) > 0; }
bool Solver::hasEditVariable(const Variable& v) const { return edits_.count(v.identity()) > 0; }

SolverError Solver::addConstraint(const Constraint& c) {
    if (c.isNull()) return SolverError::UnknownConstraint;
    if (hasConstraint(c)) return SolverError::DuplicateConstraint;
    Tag tag;
    // This also enters the costs of a non-required constraint's error terms into the objective.
    // Such a constraint cannot fail below: its slack and error terms, or its two error terms, have
    // opposite signs, so one of them can always be the subject. The two refusals therefore concern
    // required constraints only and leave no costs behind.
    Row row = createRow(c, tag);
    Symbol subject = chooseSubject(row, tag);
    // After a required x == 10, x is 10 - d1. A second x == 10 reduces to 0 = -d1 + d2, which is
    // redundant, while x == 12 leaves a constant of 2 and is refused.
    if (!subject.valid() && std::all_of(row.cells().begin(), row.cells().end(),
                                        [](const auto& cell) { return cell.first.type == Symbol::Dummy; })) {
        // Only markers of required equalities: redundant when it holds already, else a contradiction.
        if (!nearZero(row.constant())) return SolverError::UnsatisfiableConstraint;
        // A redundant equality still gets a row under its own marker, so it can be removed like
        // any other constraint.
        subject = tag.marker;
    }
    if (!subject.valid()) {
        if (!addWithArtificialVariable(std::move(row))) return SolverError::UnsatisfiableConstraint;
    } else {
        row.solveFor(subject);
        // The subject becomes basic, and a basic symbol may not appear in any other row or in the
        // objective.
        substitute(subject, row);
        rows_.emplace(subject, std::move(row));
    }
    // Recorded only once the row is in, so a refused constraint is not taken for an added one. The
    // stored copy also keeps the constraint alive, so its address stays unique as a key.
    constraints_.emplace(c.identity(), std::make_pair(c, tag));
    optimize(*objective_);
    return SolverError::None;
}

SolverError Solver::removeConstraint(const Constraint& c) {
    auto found = c.isNull() ? constraints_.end() : constraints_.find(c.identity());
    if (found == constraints_.end()) return SolverError::UnknownConstraint;
    // Copied because erasing the entry destroys it.
    const Tag tag = found->second.second;
    constraints_.erase(found);
    removeTagged(tag, c.strength());
    // Taking out a constraint's costs and row can leave negative objective coefficients, meaning a
    // better solution is now reachable.
    optimize(*objective_);
    return SolverError::None;
}

namespace {
// Terms are compared in order and exactly: x + y and y + x count as different, which merely sends
// the replacement through removal and addition.
bool sameTerms(const Expression& a, const Expression& b) {
    if (a.terms().size() != b.terms().size()) return false;
    for (size_t i = 0; i < a.terms().size(); ++i)
        if (!a.terms()[i].variable.sameAs(b.terms()[i].variable) || a.terms()[i].coefficient != b.terms()[i].coefficient)
            return false;
    return true;
}
} // namespace

bool Solver::replacesInPlace(const Constraint& c, const Constraint& replacement) {
    return !c.isNull() && !replacement.isNull() && !c.isRequired() && !replacement.isRequired() &&
           c.relation() == replacement.relation() && c.strength() == replacement.strength() &&
           sameTerms(c.expression(), replacement.expression());
}

SolverError Solver::replaceConstraint(const Constraint& c, const Constraint& replacement) {
    if (c.isNull() || replacement.isNull()) return SolverError::UnknownConstraint;
    if (c.sameAs(replacement)) return hasConstraint(c) ? SolverError::None : SolverError::UnknownConstraint;
    if (hasConstraint(replacement)) return SolverError::DuplicateConstraint;
    auto found = constraints_.find(c.identity());
    if (found == constraints_.end()) return SolverError::UnknownConstraint;
    if (!replacesInPlace(c, replacement)) {
        if (SolverError e = removeConstraint(c); e != SolverError::None) return e;
        return addConstraint(replacement);
    }
    const Tag tag = found->second.second;
    // Only the key and the constraint change; the symbols in the tableau stay, so the tag carries
    // over. Equal strengths matter here, because a later removal subtracts the replacement's
    // strength from the objective.
    constraints_.erase(found);
    constraints_.emplace(replacement.identity(), std::make_pair(replacement, tag));
    shiftConstant(tag, c.relation(), replacement.expression().constant() - c.expression().constant());
    return SolverError::None;
}

void Solver::shiftConstant(const Tag& tag, Relation relation, double delta) {
    if (delta == 0) return;
    // The constraint's row was `constant + terms + m * marker + o * other = 0` when it went in, and
    // every row since depends on the marker only through it. A new constant is the old equation
    // with the marker (or the other error term) moved by -delta / its coefficient: that row's
    // constant moves when the symbol is basic, else every row holding it moves with it. Only
    // feasibility can suffer, which the dual simplex restores.
    double markerCoefficient = -1, otherCoefficient = 1;  // an equality's error terms
    // These are the signs createRow() gives before it may flip the row. A flip negates both the
    // constant's change and the coefficient, so their quotient is unaffected.
    if (relation != Relation::Equal) {
        markerCoefficient = relation == Relation::LessOrEqual ? 1.0 : -1.0;  // the slack
        otherCoefficient = -markerCoefficient;                               // the error
    }
    // Replacing x - 10 <= 0 by x - 12 <= 0 gives delta = -2. With the slack basic, slack = 10 - x
    // + error, and its constant rises by 2 to 12. The marker and the other symbol enter with
    // opposite coefficients, so when one is basic, the other occurs in that row alone and no
    // further row needs shifting.
    if (auto* row = rows_.find(tag.marker)) {
        if (row->second.add(-delta / markerCoefficient) < 0) infeasible_.push_back(row->first);
    } else if (auto* other = tag.other.valid() ? rows_.find(tag.other) : nullptr) {
        if (other->second.add(-delta / otherCoefficient) < 0) infeasible_.push_back(other->first);
    } else {
        // With neither symbol basic, the shift spreads to each row through its marker coefficient.
        // If x = 10 + plus - minus for x == 10, changing to x == 12 adds 1 * -2 / -1 = 2 to x.
        // External rows may go negative and are not queued.
        for (auto& [symbol, r] : rows_) {
            const double coefficient = r.coefficientFor(tag.marker);
            if (coefficient != 0 && r.add(coefficient * delta / markerCoefficient) < 0 && symbol.type != Symbol::External)
                infeasible_.push_back(symbol);
        }
    }
    dualOptimize();
}

void Solver::removeTagged(const Tag& tag, double strength) {
    // The error terms leave the objective first.
    if (tag.marker.type == Symbol::Error) removeMarkerEffects(tag.marker, strength);
    // This must happen while the rows still exist, since the cost of a basic error term can be
    // worked out only from its row.
    if (tag.other.type == Symbol::Error) removeMarkerEffects(tag.other, strength);
    // Then the marker is made basic and its row dropped, which drops the constraint.
    if (rows_.erase(tag.marker)) return;
    const Symbol leaving = markerLeavingSymbol(tag.marker);
    if (!leaving.valid()) return;  // the marker is in no row: nothing of the constraint is left
    // This is a pivot whose resulting row is not stored: the marker is replaced by its definition
    // everywhere and the constraint's equation vanishes with it.
    Row row = rows_.take(leaving);
    row.solveFor(leaving, tag.marker);
    substitute(tag.marker, row);
}

// A basic error term does not stand in the objective itself; its cost was spread over its row's
// symbols. With strength 5 and error = 3 - 2s, the objective holds 15 - 10s for it, and exactly
// that is subtracted. A non-basic one is subtracted directly.
void Solver::removeMarkerEffects(Symbol marker, double strength) {
    if (const auto* entry = rows_.find(marker))
        objective_->insert(entry->second, -strength);
    else
        objective_->insert(marker, -strength);
}

SolverError Solver::addEditVariable(const Variable& v, double strength) {
    if (hasEditVariable(v)) return SolverError::DuplicateEditVariable;
    strength = std::clamp(strength, 0.0, strength::required);
    if (strength >= strength::required) return SolverError::BadRequiredStrength;
    const double start = v.value();
    // The edit is an ordinary non-required equality, v - start == 0, so it competes with the other
    // constraints by strength.
    Constraint c(Expression(v, 1, -start), Relation::Equal, strength);
    if (SolverError e = addConstraint(c); e != SolverError::None) return e;
    // The constraint is kept because removal goes by identity: an equal one built later would not
    // be found.
    EditInfo info{constraints_.at(c.identity()).second, c, start};
    edits_.emplace(v.identity(), std::make_pair(v, info));
    return SolverError::None;
}

SolverError Solver::removeEditVariable(const Variable& v) {
    auto it = edits_.find(v.identity());
    if (it == edits_.end()) return SolverError::UnknownEditVariable;
    // This copy keeps the constraint alive after its edit entry is erased.
    const Constraint c = it->second.second.constraint;
    edits_.erase(it);
    return removeConstraint(c);
}

SolverError Solver::suggestValue(const Variable& v, double value) {
    auto it = edits_.find(v.identity());
    if (it == edits_.end()) return SolverError::UnknownEditVariable;
    EditInfo& info = it->second.second;
    // Measured from the last suggestion, not from the variable's value, which stronger constraints
    // may hold elsewhere.
    const double delta = value - info.constant;
    info.constant = value;
    // The edit row reads 0 = v - constant - plus + minus: moving the constant shifts the error terms.
    if (auto* row = rows_.find(info.tag.marker)) {
        if (row->second.add(-delta) < 0) infeasible_.push_back(row->first);
    } else if (auto* minus = rows_.find(info.tag.other)) {
        if (minus->second.add(delta) < 0) infeasible_.push_back(minus->first);
    } else {
        // Both error terms are non-basic. With v = 10 + plus - minus, suggesting 25 gives delta =
        // 15, and v's row moves by 15 * 1 to 25; other rows holding the marker move in proportion
        // to their coefficients.
        for (auto& [symbol, r] : rows_) {
            const double coefficient = r.coefficientFor(info.tag.marker);
            if (coefficient != 0 && r.add(delta * coefficient) < 0 && symbol.type != Symbol::External)
                infeasible_.push_back(symbol);
        }
    }
    dualOptimize();
    return SolverError::None;
}

Solver::Size Solver::size() const {
    Size size{rows_.size(), objective_->cells().size(), variables_.size()};
    for (const auto& [symbol, row] : rows_) size.cells += row.cells().size();
    return size;
}

void Solver::updateVariables() {
    for (auto& [key, entry] : variables_) {
        // A variable without a row is non-basic and therefore zero. The stored Variable shares its
        // data with the caller's copies, so they all see the new value.
        const auto* row = rows_.find(entry.second);
        entry.first.setValue(row ? row->second.constant() : 0.0);
    }
}

// ---- Tableau

Solver::Symbol Solver::symbolFor(const Variable& v) {
    // Each variable keeps one symbol across all constraints. Holding a copy of the Variable keeps
    // its data alive, so another variable cannot come up with the same address.
    auto it = variables_.find(v.identity());
    if (it != variables_.end()) return it->second.second;
    const Symbol s = newSymbol(Symbol::External);
    variables_.emplace(v.identity(), std::make_pair(v, s));
    return s;
}

Solver::Row Solver::createRow(const Constraint& c, Tag& tag) {
    const Expression& e = c.expression();
    Row row(e.constant());
    for (const Term& t : e.terms()) {
        if (nearZero(t.coefficient)) continue;
        const Symbol s = symbolFor(t.variable);
        // Basic variables are replaced by their rows, so the new row speaks only of non-basic
        // symbols, as every row must. With x = 10 + s, the expression 2x - 30 becomes -10 + 2s.
        if (const auto* entry = rows_.find(s))
            row.insert(entry->second, t.coefficient);
        else
            row.insert(s, t.coefficient);
    }
    const bool required = c.isRequired();
    switch (c.relation()) {
    case Relation::LessOrEqual:
    case Relation::GreaterOrEqual: {
        // expr <= 0 becomes expr + slack = 0; expr >= 0 becomes expr - slack = 0.
        const double sign = c.relation() == Relation::LessOrEqual ? 1.0 : -1.0;
        tag.marker = newSymbol(Symbol::Slack);
        row.insert(tag.marker, sign);
        // The error term lets a non-required inequality be broken at a cost: expr + slack - error
        // = 0 allows expr to be positive by the amount of the error.
        if (!required) {
            tag.other = newSymbol(Symbol::Error);
            row.insert(tag.other, -sign);
            objective_->insert(tag.other, c.strength());
        }
        break;
    }
    case Relation::Equal:
        // The marker takes up a positive expression and the other symbol a negative one. Both cost
        // the same, so missing the target in either direction is equally bad.
        if (!required) {
            tag.marker = newSymbol(Symbol::Error);
            tag.other = newSymbol(Symbol::Error);
            row.insert(tag.marker, -1.0);
            row.insert(tag.other, 1.0);
            objective_->insert(tag.marker, c.strength());
            objective_->insert(tag.other, c.strength());
        } else {
            // The dummy stands for zero and is barred from entering during optimisation, so the
            // equality stays exact. It is there to trace the constraint through later pivots when
            // it is removed.
            tag.marker = newSymbol(Symbol::Dummy);
            row.insert(tag.marker, 1.0);
        }
        break;
    }
    // Restricted symbols must stay non-negative, which the subject's row keeps only with a
    // non-negative constant.
    if (row.constant() < 0) row.reverseSign();
    return row;
}

// Externals come first because they may take any sign. Otherwise only the constraint's own new
// symbols will do, as no other row holds them yet. The coefficient must be negative: 0 = 10 - 2s -
// slack gives slack = 10 - 2s, whereas a positive one would turn the non-negative constant
// negative. An invalid result sends addConstraint() on to its other cases.
Solver::Symbol Solver::chooseSubject(const Row& row, const Tag& tag) const {
    for (const auto& cell : row.cells())
        if (cell.first.type == Symbol::External) return cell.first;
    for (Symbol s : {tag.marker, tag.other})
        if ((s.type == Symbol::Slack || s.type == Symbol::Error) && row.coefficientFor(s) < 0) return s;
    return {};
}

bool Solver::addWithArtificialVariable(Row row) {
    // Minimise an artificial variable standing for the row; the constraint can hold only if it
    // reaches zero. When it cannot, every pivot made on the way is undone so that the tableau is
    // exactly what it was.
    const Symbol art = newSymbol(Symbol::Slack);
    // The artificial symbol starts out basic with the row's non-negative constant, a feasible
    // starting point. If x = 10 - d is required and x <= 5 is added, the row is 5 - d + slack.
    // Nothing but a dummy could lower it, so the minimum stays 5 and the constraint is refused.
    rows_.emplace(art, row);
    artificial_ = std::make_unique<Row>(row);
    Pivots pivots;
    optimize(*artificial_, &pivots);
    const bool success = nearZero(artificial_->constant());
    artificial_.reset();
    if (!success) {
        // Pivots are undone last to first, with entering and leaving exchanged. Afterwards the
        // artificial symbol is basic again and appears in no other row, so erasing its row is
        // enough.
        for (auto it = pivots.rbegin(); it != pivots.rend(); ++it) pivot(it->second, it->first);
        rows_.erase(art);
        // Rows queued during the pivots belong to states that no longer exist.
        infeasible_.clear();
        return false;
    }
    // Even at zero the artificial symbol may still be basic. Another symbol must take over its
    // row, or the constraint would be lost with it; as the constant is about zero, the sign of
    // that symbol's coefficient does not matter.
    if (rows_.find(art)) {
        Row artRow = rows_.take(art);
        if (!artRow.cells().empty()) {
            Symbol entering;
            for (const auto& cell : artRow.cells())
                if (cell.first.type == Symbol::Slack || cell.first.type == Symbol::Error) {
                    entering = cell.first;
                    break;
                }
            if (!entering.valid()) {
                // Only dummies: the constraint restates required equalities; it holds as they do.
                for (const auto& cell : artRow.cells())
                    if (cell.first.type == Symbol::Dummy) {
                        entering = cell.first;
                        break;
                    }
            }
            if (entering.valid()) {
                artRow.solveFor(art, entering);
                substitute(entering, artRow);
                rows_.emplace(entering, std::move(artRow));
            }
        }
    }
    // Now non-basic, the artificial symbol counts as zero, so dropping it changes no value. It
    // also fixes it at zero for good, which is what enforces the constraint.
    for (auto& [symbol, r] : rows_) r.remove(art);
    objective_->remove(art);
    return true;
}

// The row passed in must not be one stored in rows_, since those are modified during the loop.
// Both objectives are rewritten too, so they stay in terms of non-basic symbols.
void Solver::substitute(Symbol symbol, const Row& row) {
    for (auto& [basic, r] : rows_)
        if (r.substitute(symbol, row) && basic.type != Symbol::External && r.constant() < 0) infeasible_.push_back(basic);
    objective_->substitute(symbol, row);
    if (artificial_) artificial_->substitute(symbol, row);
}

// The leaving symbol must be basic and its row must contain the entering one. The row is taken out
// first, so the substitution runs over the other rows only.
void Solver::pivot(Symbol entering, Symbol leaving) {
    Row row = rows_.take(leaving);
    row.solveFor(leaving, entering);
    substitute(entering, row);
    rows_.emplace(entering, std::move(row));
}

// The objective must be *objective_ or *artificial_: the loop relies on each pivot rewriting it
// through substitute(), or the same symbol would be picked again.
bool Solver::optimize(const Row& objective, Pivots* log) {
    for (;;) {
        const Symbol entering = enteringSymbol(objective);
        if (!entering.valid()) return true;
        const Symbol leaving = leavingSymbol(entering);
        if (!leaving.valid()) return false;  // unbounded: cannot happen with non-negative strengths
        pivot(entering, leaving);
        if (log) log->emplace_back(entering, leaving);
    }
}

void Solver::dualOptimize() {
    while (!infeasible_.empty()) {
        const Symbol leaving = infeasible_.back();
        infeasible_.pop_back();
        const auto* entry = rows_.find(leaving);
        // Queue entries can be stale: the symbol may have left the basis or its row recovered
        // since, and a symbol may be queued twice. The current row decides.
        if (!entry || entry->second.constant() >= 0) continue;
        const Symbol entering = dualEnteringSymbol(entry->second);
        if (!entering.valid()) continue;  // cannot happen in a feasible system
        pivot(entering, leaving);
    }
}

Solver::Symbol Solver::enteringSymbol(const Row& objective) const {
    // The lowest-numbered improving symbol (Bland's rule), which cannot cycle.
    for (const auto& cell : objective.cells())
        if (cell.first.type != Symbol::Dummy && cell.second < 0) return cell.first;
    return {};
}

Solver::Symbol Solver::leavingSymbol(Symbol entering) const {
    double ratio = std::numeric_limits<double>::max();
    Symbol found;
    for (const auto& [basic, row] : rows_) {
        if (basic.type == Symbol::External) continue;
        const double coefficient = row.coefficientFor(entering);
        if (coefficient >= 0) continue;
        // This is how far the entering symbol can rise before the row reaches zero. With a = 6 -
        // 2e and b = 4 - e the limits are 3 and 4, so a must leave; choosing b would push a to -2.
        // Ties go to the lower id, as Bland's rule requires.
        const double r = -row.constant() / coefficient;
        if (r < ratio || (r == ratio && basic.id < found.id)) ratio = r, found = basic;
    }
    return found;
}

Solver::Symbol Solver::dualEnteringSymbol(const Row& row) const {
    double ratio = std::numeric_limits<double>::max();
    Symbol found;
    for (const auto& [symbol, coefficient] : row.cells()) {
        if (coefficient <= 0 || symbol.type == Symbol::Dummy) continue;
        // Only a symbol with a positive coefficient can lift the negative constant. The smallest
        // cost ratio keeps the objective's coefficients non-negative. For -4 + 2a + b with costs 6
        // and 5, the ratios are 3 and 5: a enters and b's cost becomes 2, whereas letting b enter
        // would make a's cost -4.
        const double r = objective_->coefficientFor(symbol) / coefficient;
        if (r < ratio) ratio = r, found = symbol;
    }
    return found;
}

Solver::Symbol Solver::markerLeavingSymbol(Symbol marker) const {
    const double max = std::numeric_limits<double>::max();
    double r1 = max, r2 = max;
    Symbol first, second, third;
    for (const auto& [basic, row] : rows_) {
        const double c = row.coefficientFor(marker);
        if (c == 0) continue;
        if (basic.type == Symbol::External) {
            third = basic;
        } else if (c < 0) {
            const double r = -row.constant() / c;
            if (r < r1) r1 = r, first = basic;
        } else {
            const double r = row.constant() / c;
            if (r < r2) r2 = r, second = basic;
        }
    }
    // Restricted rows with a negative coefficient come first, the one reaching zero soonest, as in
    // leavingSymbol(). Failing those, the smallest ratio among positive coefficients is used. An
    // external row is the last resort, taken only when no restricted row holds the marker, so its
    // loss cannot make a restricted symbol negative.
    return first.valid() ? first : second.valid() ? second : third;
}

} // namespace cassowary
