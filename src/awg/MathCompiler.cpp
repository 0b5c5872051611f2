/*
 * Evaluates named math functions on doubles. The constructor fills two tables, one of
 * single-argument functions and one of functions over a list, and afterwards both are only read. A
 * call looks in the first table, then in the second, and reports an unknown name, a wrong argument
 * count or an argument outside a checked domain by throwing MathCompilerException.
 */
#include "awg/MathCompiler.hpp"

#include "awg/ErrorMessages.hpp"

#include <boost/math/special_functions/acosh.hpp>
#include <boost/math/special_functions/asinh.hpp>
#include <boost/math/special_functions/atanh.hpp>
#include <boost/math/special_functions/round.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kelvor {
namespace {

// A function defined only where `valid` holds; elsewhere message 99.
std::function<double(double)> checked(const std::string& name, double (*function)(double), bool (*valid)(double)) {
    // The name is captured by value because the closure stays in the table long after the
    // constructor's arguments are gone.
    return [name, function, valid](double x) {
        if (!valid(x)) {
            throw MathCompilerException(formatMessage(99, name));
        }
        return function(x);
    };
}

// This and the next three tests are written as negations so that NaN passes them: a NaN argument
// reaches the function and yields NaN rather than message 99.
bool withinOne(double x) {
    return !(x > 1 || x < -1);
}
bool notBelowOne(double x) {
    return !(x < 1);
}
// Excludes both ends, where atanh is infinite.
bool strictlyWithinOne(double x) {
    return !(x >= 1 || x <= -1);
}
// Zero passes, so ln of 0 gives minus infinity and throws nothing.
bool notNegative(double x) {
    return !(x < 0);
}

double sign(double x) {
    // Catches -0.0 as well, which signbit would otherwise turn into -1.
    if (x == 0) {
        return 0;
    }
    return std::signbit(x) ? -1 : 1;
}

}  // namespace

MathCompiler::MathCompiler() {
    // Taking a function pointer gives the lambdas in the table one common type to convert to.
    const auto plain = [](double (*function)(double)) { return std::function<double(double)>(function); };
    // Both log and log10 are base 10; the natural logarithm is ln. A half is rounded away from
    // zero, so round gives 3 for 2.5 and -3 for -2.5.
    unaryFunctions_ = {
        {"abs", plain([](double x) { return std::fabs(x); })},
        {"acos", checked("acos", [](double x) { return std::acos(x); }, withinOne)},
        {"acosh", checked("acosh", [](double x) { return boost::math::acosh(x); }, notBelowOne)},
        {"asin", checked("asin", [](double x) { return std::asin(x); }, withinOne)},
        {"asinh", plain([](double x) { return boost::math::asinh(x); })},
        {"atan", plain([](double x) { return std::atan(x); })},
        {"atanh", checked("atanh", [](double x) { return boost::math::atanh(x); }, strictlyWithinOne)},
        {"cos", plain([](double x) { return std::cos(x); })},
        {"cosh", plain([](double x) { return std::cosh(x); })},
        {"exp", plain([](double x) { return std::exp(x); })},
        {"ln", checked("ln", [](double x) { return std::log(x); }, notNegative)},
        {"log", checked("log", [](double x) { return std::log10(x); }, notNegative)},
        {"log2", checked("log2", [](double x) { return std::log(x) / std::log(2.0); }, notNegative)},
        {"log10", checked("log10", [](double x) { return std::log10(x); }, notNegative)},
        {"sign", plain(sign)},
        {"sin", plain([](double x) { return std::sin(x); })},
        {"sinh", plain([](double x) { return std::sinh(x); })},
        {"sqrt", plain([](double x) { return std::sqrt(x); })},
        {"tan", plain([](double x) { return std::tan(x); })},
        {"tanh", plain([](double x) { return std::tanh(x); })},
        {"ceil", plain([](double x) { return std::ceil(x); })},
        {"round", plain([](double x) { return boost::math::round(x); })},
        {"floor", plain([](double x) { return std::floor(x); })},
    };
    listFunctions_ = {
        {"avg",
         [](const std::vector<double>& x) {
             // The 0.0 start value makes accumulate add in double; an integer 0 would truncate
             // each partial sum.
             return std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(x.size());
         }},
        {"max", [](const std::vector<double>& x) { return *std::max_element(x.begin(), x.end()); }},
        {"min", [](const std::vector<double>& x) { return *std::min_element(x.begin(), x.end()); }},
        {"pow",
         [](const std::vector<double>& x) {
             if (x.size() != 2) {
                 throw MathCompilerException(formatMessage(102, "pow"));
             }
             return std::pow(x[0], x[1]);
         }},
        {"sum", [](const std::vector<double>& x) { return std::accumulate(x.begin(), x.end(), 0.0); }},
    };
}

// For a list function this is looser than the call itself: pow with three arguments is accepted
// here and throws message 102 when called. The minimum of one matters to max and min, which read
// an element of the list.
bool MathCompiler::hasFunction(const std::string& name, std::size_t argumentCount) const {
    if (unaryFunctions_.contains(name)) {
        return argumentCount == 1;
    }
    return listFunctions_.contains(name) && argumentCount >= 1;
}

double MathCompiler::call(const std::string& name, const std::vector<double>& arguments) const {
    if (const auto unary = unaryFunctions_.find(name); unary != unaryFunctions_.end()) {
        if (arguments.size() != 1) {
            throw MathCompilerException(formatMessage(101, name));
        }
        return unary->second(arguments.front());
    }
    if (const auto list = listFunctions_.find(name); list != listFunctions_.end()) {
        return list->second(arguments);
    }
    throw MathCompilerException(formatMessage(100, name));
}

}  // namespace kelvor
