#include "ProgramGenerator.hpp"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace kelvor::testing {
namespace {

class Generator {
public:
    Generator(uint32_t seed, const GeneratorOptions& options) : random_(seed), options_(options) {}

    Program program() {
        Program program;
        for (int32_t k = pick(0, 2); k > 0; --k) {
            program.constants.emplace_back("k" + std::to_string(k), pick(0, 9));
        }
        for (int32_t k = pick(0, 2); k > 0; --k) {
            program.cvars.emplace_back("c" + std::to_string(k), pick(0, 3));
        }
        for (const auto& [name, value] : program.constants) {
            constants_.push_back(name);
        }
        for (const auto& [name, value] : program.cvars) {
            constants_.push_back(name);
            smallConstants_.push_back(name);
        }
        for (int32_t k = pick(0, 2); k > 0; --k) {
            program.functions.push_back(function(false));
        }
        if (chance(50)) {
            program.functions.push_back(function(true));
        }
        functions_ = &program.functions;
        scopes_.clear();
        budget_ = options_.statements;
        program.main = block(options_.depth, options_.statements);
        return program;
    }

private:
    int32_t pick(int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random_); }
    bool chance(int32_t percent) { return pick(1, 100) <= percent; }
    template <typename T>
    const T& choose(const std::vector<T>& items) {
        return items[static_cast<std::size_t>(pick(0, static_cast<int32_t>(items.size()) - 1))];
    }

    std::vector<std::string> visible(bool assignable) const {
        std::vector<std::string> names;
        for (const Scope& scope : scopes_) {
            names.insert(names.end(), scope.variables.begin(), scope.variables.end());
            if (!assignable) {
                names.insert(names.end(), scope.counters.begin(), scope.counters.end());
            }
        }
        return names;
    }

    Expression number(int32_t low, int32_t high) { return {Expression::number, pick(low, high), {}, {}}; }
    static Expression named(const std::string& name) { return {Expression::name, 0, name, {}}; }
    static Expression binary(const std::string& op, Expression a, Expression b) {
        return {Expression::binary, 0, op, {std::move(a), std::move(b)}};
    }

    Expression atom() {
        const std::vector<std::string> names = visible(false);
        switch (pick(0, 5)) {
            case 0:
                return names.empty() ? number(0, 20) : named(choose(names));
            case 1:
                return constants_.empty() ? number(0, 20) : named(choose(constants_));
            case 2:
                return {Expression::readDio, 0, {}, {}};
            case 3:
                return {Expression::readUserRegister, pick(0, 3), {}, {}};
            case 4:
                return number(0, 20);
            default:
                return names.empty() ? number(0, 5) : named(choose(names));
        }
    }

    // A constant beyond the instructions' 20-bit immediate, with or without its lower twelve bits, either
    // sign; below 2^22 in size, so that values stay far from 2^31.
    Expression wideConstant() {
        int32_t bits = pick(0x80000, 0x3FFFFF);
        if (chance(25)) {
            bits &= ~0xFFF;
        }
        switch (pick(0, 2)) {
            case 0:
                return {Expression::number, bits, {}, {}};
            case 1:
                return {Expression::number, ~bits, {}, {}};
            default:
                return {Expression::number, -bits, {}, {}};
        }
    }

    // The right operand of an operator: often a constant, small or wide.
    Expression rightOperand(int32_t depth) {
        switch (pick(0, 3)) {
            case 0:
                return number(0, 255);
            case 1:
                return wideConstant();
            default:
                return arithmetic(depth);
        }
    }

    Expression arithmetic(int32_t depth) {
        if (depth <= 0 || chance(40)) {
            return atom();
        }
        switch (pick(0, 3)) {
            case 0:
                return binary("+", arithmetic(depth - 1), chance(80) ? arithmetic(depth - 1) : wideConstant());
            case 1:
                return binary("-", arithmetic(depth - 1), chance(80) ? arithmetic(depth - 1) : wideConstant());
            case 2:
                return binary("&", arithmetic(depth - 1), rightOperand(depth - 1));
            default:
                return binary("|", arithmetic(depth - 1), rightOperand(depth - 1));
        }
    }

    Expression condition(int32_t depth) {
        static const std::vector<std::string> comparisons{"<", ">", "<=", ">=", "==", "!="};
        if (depth <= 0 || chance(50)) {
            return chance(80) ? binary(choose(comparisons), arithmetic(1), arithmetic(1)) : arithmetic(1);
        }
        switch (pick(0, 2)) {
            case 0:
                return binary("&&", condition(depth - 1), condition(depth - 1));
            case 1:
                return binary("||", condition(depth - 1), condition(depth - 1));
            default:
                return {Expression::unary, 0, "!", {condition(depth - 1)}};
        }
    }

    // A count of passes from 0 to 3, known when compiling or not.
    Expression smallCount() {
        const std::vector<std::string> names = visible(false);
        switch (pick(0, 2)) {
            case 0:
                return number(0, 3);
            case 1:
                return smallConstants_.empty() ? number(0, 3) : named(choose(smallConstants_));
            default:
                return binary("&", names.empty() ? Expression{Expression::readDio, 0, {}, {}} : named(choose(names)),
                              number(3, 3));
        }
    }

    std::string fresh(const char* prefix) { return prefix + std::to_string(names_++); }

    // Declarations stand at the start of a block, as the language asks: each new variable's declaration
    // (a loop counter's with 0) goes to the front of its block, in the order they were made.
    std::vector<Statement> block(int32_t depth, int32_t size) {
        scopes_.emplace_back();
        std::vector<Statement> statements;
        for (int32_t k = 0; k < size && (budget_ > 0 || k == 0); ++k) {
            statements.push_back(statement(depth));
        }
        std::vector<Statement> declarations = std::move(scopes_.back().declarations);
        scopes_.pop_back();
        std::stable_partition(statements.begin(), statements.end(),
                              [](const Statement& statement) { return statement.kind == Statement::declare; });
        declarations.insert(declarations.end(), std::make_move_iterator(statements.begin()),
                            std::make_move_iterator(statements.end()));
        return declarations;
    }

    void declareCounter(const std::string& name) {
        Statement declaration;
        declaration.kind = Statement::declare;
        declaration.name = name;
        declaration.expressions = {number(0, 0)};
        scopes_.back().declarations.push_back(std::move(declaration));
        scopes_.back().counters.push_back(name);
    }

    Statement simple() {
        const std::vector<std::string> assignable = visible(true);
        Statement statement;
        switch (pick(0, 6)) {
            case 0:
            case 1:
                statement.kind = Statement::setDio;
                statement.expressions = {chance(70) ? arithmetic(2) : condition(1)};
                return statement;
            case 2:
                statement.kind = Statement::setUserRegister;
                statement.value = pick(0, 3);
                statement.expressions = {arithmetic(2)};
                return statement;
            case 3:
                statement.kind = Statement::wait;
                statement.value = choose(std::vector<int32_t>{0, 3, 7, 20});
                return statement;
            case 4:
                if (!assignable.empty()) {
                    statement.kind = Statement::assign;
                    statement.name = choose(assignable);
                    statement.expressions = {arithmetic(2)};
                    return statement;
                }
                [[fallthrough]];
            default:
                statement.kind = Statement::declare;
                statement.name = fresh("v");
                statement.expressions = {arithmetic(2)};
                scopes_.back().variables.push_back(statement.name);
                return statement;
        }
    }

    Statement statement(int32_t depth) {
        --budget_;
        Statement statement;
        const int32_t kind = depth > 0 ? pick(0, 9) : 0;
        const int32_t inner = depth - 1;
        switch (kind) {
            case 5:
                statement.kind = Statement::ifElse;
                statement.expressions = {condition(2)};
                statement.blocks.push_back(block(inner, pick(1, 3)));
                if (chance(50)) {
                    statement.blocks.push_back(block(inner, pick(1, 2)));
                }
                return statement;
            case 6:
                statement.kind = chance(50) ? Statement::whileLoop : Statement::forLoop;
                statement.name = fresh("i");
                statement.value = pick(0, 4);
                declareCounter(statement.name);
                statement.blocks.push_back(block(inner, pick(1, 3)));
                return statement;
            case 7:
                statement.kind = Statement::repeat;
                statement.expressions = {smallCount()};
                statement.blocks.push_back(block(inner, pick(1, 3)));
                return statement;
            case 8: {
                statement.kind = Statement::switchCases;
                statement.expressions = {chance(50) ? binary("&", arithmetic(1), number(3, 3)) : arithmetic(1)};
                std::vector<int32_t> values{0, 1, 2, 3};
                std::shuffle(values.begin(), values.end(), random_);
                values.resize(static_cast<std::size_t>(pick(1, 3)));
                statement.caseValues = values;
                for (std::size_t k = 0; k < values.size(); ++k) {
                    statement.blocks.push_back(block(inner, pick(1, 2)));
                }
                statement.hasDefault = chance(50);
                if (statement.hasDefault) {
                    statement.blocks.push_back(block(inner, 1));
                }
                return statement;
            }
            case 9:
                if (functions_ && !functions_->empty()) {
                    return call(choose(*functions_));
                }
                [[fallthrough]];
            default:
                return simple();
        }
    }

    Statement call(const Function& function) {
        Statement statement;
        std::vector<Expression> arguments;
        for (std::size_t k = 0; k < function.parameters.size(); ++k) {
            arguments.push_back(arithmetic(1));
        }
        if (!function.returnsValue) {
            statement.kind = Statement::call;
            statement.name = function.name;
            statement.expressions = std::move(arguments);
            return statement;
        }
        statement.kind = Statement::declare;
        statement.name = fresh("v");
        statement.expressions = {{Expression::call, 0, function.name, std::move(arguments)}};
        scopes_.back().variables.push_back(statement.name);
        return statement;
    }

    Function function(bool returnsValue) {
        Function function;
        function.name = fresh(returnsValue ? "g" : "f");
        function.returnsValue = returnsValue;
        scopes_.assign(1, {});
        for (int32_t k = pick(1, 2); k > 0; --k) {
            function.parameters.push_back(fresh("p"));
            scopes_.back().variables.push_back(function.parameters.back());
        }
        budget_ = 4;
        function.body = block(1, 4);
        if (returnsValue) {
            function.result = arithmetic(2);
        }
        return function;
    }

    struct Scope {
        std::vector<Statement> declarations;  // of loop counters, put before the block's statements
        std::vector<std::string> variables;
        std::vector<std::string> counters;  // loop counters: read, never written by the program
    };

    std::mt19937 random_;
    GeneratorOptions options_;
    std::vector<std::string> constants_;
    std::vector<std::string> smallConstants_;  // cvars, all from 0 to 3
    std::vector<Scope> scopes_;
    const std::vector<Function>* functions_ = nullptr;
    int32_t budget_ = 0;
    int32_t names_ = 0;
};

}  // namespace

Program generateProgram(uint32_t seed, const GeneratorOptions& options) {
    return Generator(seed, options).program();
}

}  // namespace kelvor::testing
