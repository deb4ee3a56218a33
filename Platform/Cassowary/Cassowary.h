#pragma once

#include <memory>
#include <string>
#include <vector>

// Linear arithmetic constraints for the layout engine: variables, linear expressions and
// constraints with a strength. The solver that keeps them satisfied is in Cassowary/Solver.h.
namespace cassowary {

// Strengths are weights in the objective: a stronger constraint's error costs more. Required
// constraints are not weighed at all; they hold or are refused.
namespace strength {
inline constexpr double required = 1'001'001'000.0;
// Layout priorities 1 ... 999 map onto 1 ... 1e7 geometrically (each step about 1.6 % more), so that
// any priority outweighs every lower one on equal errors; 1000 (and above) is required.
double fromPriority(double priority);
// What priority a strength stands for (the inverse of fromPriority; 1000 for required).
double toPriority(double strength);
inline const double strong = fromPriority(750);
inline const double medium = fromPriority(500);
inline const double weak = fromPriority(250);
} // namespace strength

// A named unknown. Copies refer to the same unknown; the solver writes its value.
class Variable {
public:
    explicit Variable(std::string name = {}) : data_(std::make_shared<Data>(Data{std::move(name), 0})) {}
    const std::string& name() const { return data_->name; }
    double value() const { return data_->value; }
    void setValue(double v) { data_->value = v; }
    bool sameAs(const Variable& other) const { return data_ == other.data_; }
    const void* identity() const { return data_.get(); }

private:
    struct Data {
        std::string name;
        double value;
    };
    std::shared_ptr<Data> data_;
};

struct Term {
    Variable variable;
    double coefficient = 1;
};

// sum(coefficient * variable) + constant.
class Expression {
public:
    Expression(double constant = 0) : constant_(constant) {}
    Expression(const Variable& v, double coefficient = 1, double constant = 0)
        : terms_{{v, coefficient}}, constant_(constant) {}
    const std::vector<Term>& terms() const { return terms_; }
    double constant() const { return constant_; }
    // The expression's value from the variables' current values.
    double value() const;

    Expression& operator+=(const Expression& other);
    Expression& operator-=(const Expression& other);
    Expression& operator*=(double factor);

private:
    std::vector<Term> terms_;
    double constant_ = 0;
};

// Namespace-level (not hidden friends) so that `2 * x` and `x + y` work on variables too.
inline Expression operator+(Expression a, const Expression& b) { return a += b; }
inline Expression operator-(Expression a, const Expression& b) { return a -= b; }
inline Expression operator*(Expression a, double factor) { return a *= factor; }
inline Expression operator*(double factor, Expression a) { return a *= factor; }
inline Expression operator/(Expression a, double divisor) { return a *= 1.0 / divisor; }
inline Expression operator-(Expression a) { return a *= -1.0; }

enum class Relation { LessOrEqual, Equal, GreaterOrEqual };

// `expression relation 0` at a strength. Copies are the same constraint (identity counts, not the
// text: the solver tells two equal-looking constraints apart).
class Constraint {
public:
    Constraint() = default;
    Constraint(Expression expression, Relation relation, double strength = strength::required);
    // The same relation at another strength (a new constraint).
    Constraint withStrength(double strength) const { return Constraint(expression(), relation(), strength); }

    bool isNull() const { return !data_; }
    const Expression& expression() const { return data_->expression; }
    Relation relation() const { return data_->relation; }
    double strength() const { return data_->strength; }
    bool isRequired() const { return data_->strength >= strength::required; }
    const void* identity() const { return data_.get(); }
    bool sameAs(const Constraint& other) const { return data_ == other.data_; }
    std::string description() const;

private:
    struct Data {
        Expression expression;
        Relation relation;
        double strength;
    };
    std::shared_ptr<const Data> data_;
};

// `lhs == rhs` etc., required; give them a strength with `(x == 10) | strength::weak` (the
// parentheses keep the compiler from warning about precedence).
Constraint operator==(const Expression& lhs, const Expression& rhs);
Constraint operator<=(const Expression& lhs, const Expression& rhs);
Constraint operator>=(const Expression& lhs, const Expression& rhs);
inline Constraint operator|(const Constraint& c, double s) { return c.withStrength(s); }

} // namespace cassowary
