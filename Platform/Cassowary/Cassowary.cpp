/*
 * Turns C++ expressions into the data the solver consumes. Arithmetic operators build an
 * Expression by merging terms that share an unknown, and the comparison operators move everything
 * to the left side and wrap the result in an immutable, shared Constraint. Priorities and
 * strengths convert into each other on a logarithmic scale, which description() also uses for
 * readable output.
 */
#include "Cassowary/Cassowary.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace cassowary {

namespace strength {
namespace {
constexpr double topPriorityStrength = 1e7;
}
double fromPriority(double priority) {
    if (priority >= 1000) return required;
    // Anything below 1, negatives included, gets strength 1, so no priority yields zero weight.
    const double p = std::clamp(priority, 1.0, 999.0);
    // Priority 500 gives the exponent 499 / 998 = 0.5, hence about 3162; priority 1 gives 1 and
    // 999 gives 1e7.
    return std::pow(topPriorityStrength, (p - 1) / 998);
}
double toPriority(double s) {
    if (s >= required) return 1000;
    // Keeps zero and negative strengths away from the logarithm.
    if (s <= 1) return 1;
    return std::round(1 + 998 * std::log(s) / std::log(topPriorityStrength));
}
} // namespace strength

double Expression::value() const {
    double v = constant_;
    for (const Term& t : terms_) v += t.coefficient * t.variable.value();
    return v;
}

Expression& Expression::operator+=(const Expression& other) {
    constant_ += other.constant_;
    for (const Term& t : other.terms_) {
        // Matching is by identity, not name. Terms that cancel stay with coefficient 0;
        // description() skips them.
        auto it = std::find_if(terms_.begin(), terms_.end(), [&](const Term& mine) { return mine.variable.sameAs(t.variable); });
        if (it != terms_.end())
            it->coefficient += t.coefficient;
        else
            terms_.push_back(t);
    }
    return *this;
}

Expression& Expression::operator-=(const Expression& other) {
    // Works on a copy, so `e -= e` is well defined.
    Expression negated = other;
    negated *= -1.0;
    return *this += negated;
}

Expression& Expression::operator*=(double factor) {
    constant_ *= factor;
    for (Term& t : terms_) t.coefficient *= factor;
    return *this;
}

// Clamping makes `required` the largest strength there is.
Constraint::Constraint(Expression expression, Relation relation, double s)
    : data_(std::make_shared<const Data>(Data{std::move(expression), relation, std::clamp(s, 0.0, strength::required)})) {}

std::string Constraint::description() const {
    if (!data_) return "(null constraint)";
    std::ostringstream out;
    bool first = true;
    for (const Term& t : expression().terms()) {
        if (t.coefficient == 0) continue;
        out << (first ? (t.coefficient < 0 ? "-" : "") : (t.coefficient < 0 ? " - " : " + "));
        if (std::abs(t.coefficient) != 1) out << std::abs(t.coefficient) << "*";
        out << (t.variable.name().empty() ? "v" : t.variable.name());
        first = false;
    }
    const double c = expression().constant();
    if (first)
        out << c;
    else if (c != 0)
        out << (c < 0 ? " - " : " + ") << std::abs(c);
    out << (relation() == Relation::Equal ? " == 0" : relation() == Relation::LessOrEqual ? " <= 0" : " >= 0");
    out << " @" << strength::toPriority(strength());
    return out.str();
}

// `x == 10` is stored as x - 10 == 0.
Constraint operator==(const Expression& lhs, const Expression& rhs) { return Constraint(lhs - rhs, Relation::Equal); }
Constraint operator<=(const Expression& lhs, const Expression& rhs) { return Constraint(lhs - rhs, Relation::LessOrEqual); }
Constraint operator>=(const Expression& lhs, const Expression& rhs) { return Constraint(lhs - rhs, Relation::GreaterOrEqual); }

} // namespace cassowary
