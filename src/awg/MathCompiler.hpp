#pragma once

#include "awg/ComponentException.hpp"
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kelvor {

class MathCompilerException : public ComponentException {
public:
    explicit MathCompilerException(std::string message = {}) : ComponentException(std::move(message), "MathCompiler Exception") {}
};

// The math functions a program evaluates at compile time on constant arguments.
class MathCompiler {
public:
    MathCompiler();

    // A one-argument function for exactly one argument; a list function for at least one.
    bool hasFunction(const std::string& name, std::size_t argumentCount) const;
    double call(const std::string& name, const std::vector<double>& arguments) const;

private:
    std::map<std::string, std::function<double(double)>> unaryFunctions_;
    std::map<std::string, std::function<double(const std::vector<double>&)>> listFunctions_;
};

}  // namespace kelvor
