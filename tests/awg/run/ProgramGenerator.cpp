#include "ProgramGenerator.hpp"

#include <algorithm>
#include <random>
#include <set>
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
        if (chance(30)) {
            // Resident when it fits the wave memory, streamed through a double buffer when not.
            program.waveSamples = choose(std::vector<int32_t>{40000, 98304, 131072, 150000});
            hasWave_ = true;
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
        std::erase(names, hidden_);
        if (declarable_) {
            std::erase_if(names, [this](const std::string& name) { return !declarable_->contains(name); });
        }
        return names;
    }

    Expression number(int32_t low, int32_t high) { return {Expression::number, pick(low, high), {}, {}}; }
    static Expression named(const std::string& name) { return {Expression::name, 0, name, {}}; }
    static Expression binary(const std::string& op, Expression a, Expression b) {
        return {Expression::binary, 0, op, {std::move(a), std::move(b)}};
    }
    // The operands are drawn left to right. Function arguments are evaluated in an unspecified order
    // (GCC right to left, Clang left to right), and a seed must name one program with every compiler.
    template <typename Left, typename Right>
    static Expression drawn(const std::string& op, Left left, Right right) {
        Expression a = left();
        Expression b = right();
        return binary(op, std::move(a), std::move(b));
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
        const auto left = [&] { return arithmetic(depth - 1); };
        const auto term = [&] { return chance(80) ? arithmetic(depth - 1) : wideConstant(); };
        const auto right = [&] { return rightOperand(depth - 1); };
        switch (pick(0, 3)) {
            case 0:
                return drawn("+", left, term);
            case 1:
                return drawn("-", left, term);
            case 2:
                return drawn("&", left, right);
            default:
                return drawn("|", left, right);
        }
    }

    Expression condition(int32_t depth) {
        static const std::vector<std::string> comparisons{"<", ">", "<=", ">=", "==", "!="};
        const auto operand = [this] { return arithmetic(1); };
        if (depth <= 0 || chance(50)) {
            if (!chance(80)) {
                return arithmetic(1);
            }
            const std::string& comparison = choose(comparisons);
            if (chance(30)) {
                return edgeComparison(comparison);
            }
            return drawn(comparison, operand, operand);
        }
        const auto inner = [&] { return condition(depth - 1); };
        switch (pick(0, 2)) {
            case 0:
                return drawn("&&", inner, inner);
            case 1:
                return drawn("||", inner, inner);
            default:
                return {Expression::unary, 0, "!", {condition(depth - 1)}};
        }
    }

    // A switch's value from 0 to 3.
    Expression selector() {
        return drawn("&", [this] { return arithmetic(1); }, [this] { return number(3, 3); });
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
                return drawn(
                    "&", [&] { return names.empty() ? Expression{Expression::readDio, 0, {}, {}} : named(choose(names)); },
                    [this] { return number(3, 3); });
        }
    }

    // A whole factor at the 32-bit edges, either sign, or beyond 32 bits: a VAR times it is the product
    // modulo 2^32.
    Expression edgeFactor() {
        static const std::vector<int64_t> factors{
            2147483648LL,  2147483649LL,  3000000000LL,  4294967295LL, -2147483648LL, -2147483649LL,
            -3000000000LL, -4294967295LL, 4294967296LL,  4294967299LL, 2147483647LL,  0,
            -1,            -3};
        Expression factor = chance(20) ? number(2, 9) : Expression{Expression::number, choose(factors), {}, {}};
        if (factor.value > 0 && chance(40)) {
            factor.text = "hex";
        }
        return factor;
    }

    // A quotient of two constants at the 32-bit edges that divides exactly.
    Expression edgeQuotient() {
        static const std::vector<std::pair<int64_t, int64_t>> quotients{
            {4294967295LL, 3},
            {4294967296LL, 2},
            {-2147483648LL, -1},
            {4294967294LL, 2},
            {4294967295LL, 5},
            {4294967295LL, 4294967295LL},
            {3000000000LL, 1000},
            {-4294967296LL, 65536},
            {4294967296LL, 4294967296LL},
            {-4294967296LL, -2147483648LL},
            {6442450944LL, 3},
            {2147483648LL, -2147483648LL},
            {9000000000LL, 3000000000LL},
            {12884901888LL, 2},
        };
        const auto& [dividend, divisor] = choose(quotients);
        Expression a{Expression::number, dividend, chance(30) && dividend > 0 ? "hex" : "", {}};
        return binary("/", std::move(a), {Expression::number, divisor, {}, {}});
    }

    // A VAR with a factor or a quotient at the 32-bit edges. Its value may be anything: it is stored, or
    // compared by `edgeComparison`, never a loop's count.
    Expression edgeArithmetic() {
        const std::vector<std::string> names = visible(false);
        Expression x = names.empty() || chance(30) ? Expression{Expression::readUserRegister, pick(0, 3), {}, {}}
                                                   : named(choose(names));
        switch (pick(0, 4)) {
            case 0:
                return binary("*", std::move(x), edgeFactor());
            case 1:
                return binary("*", edgeFactor(), std::move(x));
            case 2:
                return binary("*", std::move(x), edgeQuotient());
            case 3:
                return binary("+", std::move(x), edgeQuotient());
            default:
                return binary("-", std::move(x), edgeQuotient());
        }
    }

    // A constant at the 32-bit edges that a register can hold: from 2^31 on it stands for its 32-bit word.
    Expression edgeConstant() {
        static const std::vector<int64_t> values{
            -2147483648LL,
            -2147483647LL,
            2147483647LL,
            2147483648LL,
            2147483649LL,
            3000000000LL,
            4294967295LL,
            -1,
            0,
            1,
        };
        Expression constant{Expression::number, choose(values), {}, {}};
        if (constant.value > 0 && chance(40)) {
            constant.text = "hex";
        }
        return constant;
    }

    // A comparison of values that may lie 2^31 or more apart: a VAR with a factor or quotient at the edges
    // against an edge constant on either side, or against another such VAR. A constant never meets a
    // constant here: those fold as numbers, not as register words.
    Expression edgeComparison(const std::string& comparison) {
        const auto variable = [this] { return edgeArithmetic(); };
        const auto constant = [this] { return edgeConstant(); };
        switch (pick(0, 2)) {
            case 0:
                return drawn(comparison, variable, constant);
            case 1:
                return drawn(comparison, constant, variable);
            default:
                return drawn(comparison, variable, variable);
        }
    }

    // Up to two more variables that a chained assignment writes before `name`, set and visible where the
    // statement will stand.
    std::vector<std::string> chainedNames(const std::string& name, const std::set<std::string>* declarable) {
        std::vector<std::string> candidates = visible(true);
        std::erase(candidates, name);
        if (declarable) {
            std::erase_if(candidates, [declarable](const std::string& c) { return !declarable->contains(c); });
        }
        std::vector<std::string> chained;
        for (int32_t k = pick(1, 2); k > 0 && !candidates.empty(); --k) {
            const std::string picked = choose(candidates);
            std::erase(candidates, picked);
            chained.push_back(picked);
        }
        return chained;
    }

    std::string fresh(const char* prefix) { return prefix + std::to_string(names_++); }

    std::vector<Statement> block(int32_t depth, int32_t size, bool mayShadow = true) {
        std::vector<Statement> statements = openBlock(mayShadow);
        for (int32_t k = 0; k < size && (budget_ > 0 || k == 0); ++k) {
            statement(depth, statements);
        }
        return closeBlock(std::move(statements));
    }

    // A block with `middle` among random statements: those before it do not see the names it writes.
    template <typename Middle>
    std::vector<Statement> blockAround(int32_t depth, Middle middle, bool mayShadow = true) {
        std::vector<Statement> statements = openBlock(mayShadow);
        for (int32_t k = pick(0, 1); k > 0; --k) {
            statement(depth, statements);
        }
        middle(statements);
        for (int32_t k = pick(0, 2); k > 0; --k) {
            statement(depth, statements);
        }
        return closeBlock(std::move(statements));
    }

    // Some blocks start by shadowing a variable of an enclosing block (never a loop counter, which its
    // loop still counts). Its value does not read the name it declares. The cases of a switch share one
    // scope, so they do not shadow.
    std::vector<Statement> openBlock(bool mayShadow) {
        std::vector<std::string> outer = visible(true);
        // A function's body is the scope of its parameters.
        std::erase_if(outer, [this](const std::string& name) { return parameters_.contains(name); });
        const std::vector<std::string> readable = visible(false);
        scopes_.emplace_back();
        scopes_.back().declarable.insert(readable.begin(), readable.end());
        if (!mayShadow || outer.empty() || !chance(20) || !roomForVars(1)) {
            return {};
        }
        Statement shadow;
        shadow.kind = Statement::declare;
        shadow.name = choose(outer);
        hidden_ = shadow.name;
        shadow.expressions = {arithmetic(2)};
        hidden_.clear();
        scopes_.back().variables.push_back(shadow.name);
        return {std::move(shadow)};
    }

    // The value of a declaration in the current block. Declarations move to the block's start, so it
    // reads only names that are set there: those set before the block and those declared with a value.
    Expression declarationValue(int32_t depth) {
        declarable_ = &scopes_.back().declarable;
        Expression value = arithmetic(depth);
        declarable_ = nullptr;
        return value;
    }

    // A variable declared with a value in the current block.
    std::string declared(const char* prefix) {
        const std::string name = fresh(prefix);
        scopes_.back().variables.push_back(name);
        scopes_.back().declarable.insert(name);
        return name;
    }

    // Declarations stand at the start of a block, as the language asks: each new variable's declaration
    // (a loop counter's, with or without 0) goes to the front of its block, in the order they were made.
    std::vector<Statement> closeBlock(std::vector<Statement> statements) {
        std::vector<Statement> declarations = std::move(scopes_.back().declarations);
        scopes_.pop_back();
        std::stable_partition(statements.begin(), statements.end(),
                              [](const Statement& statement) { return statement.kind == Statement::declare; });
        declarations.insert(declarations.end(), std::make_move_iterator(statements.begin()),
                            std::make_move_iterator(statements.end()));
        return declarations;
    }

    // A variable of the scope at `owner`, declared without a value or with a number, before the block's
    // other declarations; readable once the caller lists it among the scope's names.
    std::string declare(const char* prefix, std::size_t owner, std::vector<Expression> value) {
        Statement declaration;
        declaration.kind = Statement::declare;
        declaration.name = fresh(prefix);
        declaration.expressions = std::move(value);
        scopes_.at(owner).declarations.push_back(declaration);
        return declaration.name;
    }

    // A counted loop of `passes` passes whose counter belongs to the scope at `owner` and is readable from
    // now on there; the caller gives it its body.
    Statement countedLoop(int32_t passes, std::size_t owner) {
        // A label stands once in a program: a function called twice, or a repeat unrolled, would define
        // its labels twice.
        static const std::vector<Statement::Kind> kinds{Statement::whileLoop, Statement::forLoop,
                                                        Statement::doWhileLoop, Statement::gotoLoop};
        Statement loop;
        loop.kind = kinds[static_cast<std::size_t>(pick(0, inFunction_ || repeats_ > 0 ? 2 : 3))];
        loop.value = passes;
        const bool withValue = chance(50);
        loop.name = declare("i", owner, withValue ? std::vector<Expression>{number(0, 0)} : std::vector<Expression>{});
        scopes_.at(owner).counters.push_back(loop.name);
        if (withValue) {
            scopes_.at(owner).declarable.insert(loop.name);
        }
        return loop;
    }

    static Statement assignment(const std::string& name, Expression value) {
        Statement statement;
        statement.kind = Statement::assign;
        statement.name = name;
        statement.expressions = {std::move(value)};
        return statement;
    }

    std::size_t here() const { return scopes_.size() - 1; }

    // The sequencer holds values and temporaries in 15 registers and spills none; the deepest expression
    // here takes 4 at once (an order comparison, as halves, beside the other side of an "||"). With more
    // VARs live the compile is rightly refused (message 146), so a program keeps at most this many in its
    // open blocks, declared or about to be. A function's body, inlined at each call, keeps at most
    // varsOfACall (its parameters included), and a call needs that much room.
    static constexpr std::size_t maxVarsInScope = 10;
    static constexpr std::size_t varsOfACall = 5;

    bool roomForVars(std::size_t more) const {
        std::size_t count = 0;
        for (const Scope& scope : scopes_) {
            std::set<std::string> names(scope.variables.begin(), scope.variables.end());
            names.insert(scope.counters.begin(), scope.counters.end());
            for (const Statement& declaration : scope.declarations) {
                names.insert(declaration.name);
            }
            count += names.size();
        }
        return count + more <= (inFunction_ ? varsOfACall : maxVarsInScope);
    }

    // The body of a goto loop is a plain block, which shares its enclosing scope: nothing shadows there.
    static bool opensScope(const Statement& loop) { return loop.kind != Statement::gotoLoop; }

    // The shapes in which a value lives around a loop's back edge or across branches: a variable declared
    // without a value and first written inside a loop, in every branch of an if or in every case of a
    // switch; a value carried from one pass to the next; an inner loop whose counter is read after the
    // outer loop. Each is read after the statement.
    void writtenLater(int32_t depth, std::vector<Statement>& out) {
        const std::size_t owner = here();
        switch (pick(0, 4)) {
            case 0: {
                const std::string name = declare("v", owner, {});
                Statement loop = countedLoop(pick(1, 4), owner);
                loop.blocks.push_back(blockAround(
                    depth - 1,
                    [&](std::vector<Statement>& body) {
                        body.push_back(assignment(name, arithmetic(2)));
                        scopes_[owner].variables.push_back(name);
                    },
                    opensScope(loop)));
                out.push_back(std::move(loop));
                out.push_back(report(name));
                return;
            }
            case 1: {
                const std::string name = declare("v", owner, {});
                Statement branches;
                branches.kind = Statement::ifElse;
                branches.expressions = {condition(2)};
                for (int k = 0; k < 2; ++k) {
                    branches.blocks.push_back(blockAround(depth - 1, [&](std::vector<Statement>& body) {
                        body.push_back(assignment(name, arithmetic(2)));
                    }));
                }
                scopes_[owner].variables.push_back(name);
                out.push_back(std::move(branches));
                out.push_back(report(name));
                return;
            }
            case 2: {
                const std::string name = declare("v", owner, {});
                Statement cases;
                cases.kind = Statement::switchCases;
                cases.expressions = {selector()};
                cases.caseValues = {0, 1, 2};
                cases.hasDefault = true;
                for (int k = 0; k < 4; ++k) {
                    cases.blocks.push_back(blockAround(
                        depth - 1, [&](std::vector<Statement>& body) { body.push_back(assignment(name, arithmetic(2))); },
                        false));
                }
                scopes_[owner].variables.push_back(name);
                out.push_back(std::move(cases));
                out.push_back(report(name));
                return;
            }
            case 3: {
                // s = s + prev; prev = ...: the value read at the top of a pass is the one the pass
                // before wrote at its end. Without a first value, the first pass does not read it.
                const bool withFirst = chance(50);
                // Its value may read variables declared before it: it stays among the block's statements.
                Statement sumDeclaration;
                sumDeclaration.kind = Statement::declare;
                sumDeclaration.expressions = {declarationValue(1)};
                sumDeclaration.name = declared("v");
                const std::string sum = sumDeclaration.name;
                out.push_back(std::move(sumDeclaration));
                const std::string previous = declare("v", owner, withFirst ? std::vector<Expression>{number(0, 9)}
                                                                           : std::vector<Expression>{});
                Statement loop = countedLoop(pick(1, 4), owner);
                const std::string counter = loop.name;
                loop.blocks.push_back(blockAround(depth - 1, [&](std::vector<Statement>& body) {
                    Statement carry = assignment(sum, binary("+", named(sum), named(previous)));
                    if (withFirst) {
                        body.push_back(std::move(carry));
                    } else {
                        Statement later;
                        later.kind = Statement::ifElse;
                        later.expressions = {binary(">", named(counter), number(0, 0))};
                        later.blocks.push_back({std::move(carry)});
                        body.push_back(std::move(later));
                    }
                    body.push_back(assignment(previous, binary("+", named(counter), arithmetic(1))));
                }, opensScope(loop)));
                scopes_[owner].variables.push_back(previous);
                out.push_back(std::move(loop));
                out.push_back(report(sum));
                out.push_back(report(previous));
                return;
            }
            default: {
                // The inner counter belongs to the outer block; the outer loop makes at least one pass.
                const std::string inner = declare("i", owner, {});
                Statement outer = countedLoop(pick(1, 3), owner);
                outer.blocks.push_back(blockAround(depth - 1, [&](std::vector<Statement>& body) {
                    Statement loop;
                    loop.kind = chance(50) ? Statement::forLoop : Statement::whileLoop;
                    loop.name = inner;
                    loop.value = pick(0, 3);
                    scopes_[owner].counters.push_back(inner);
                    loop.blocks.push_back(block(depth - 2, pick(1, 2)));
                    body.push_back(std::move(loop));
                }, opensScope(outer)));
                out.push_back(std::move(outer));
                out.push_back(report(inner));
                return;
            }
        }
    }

    Statement report(const std::string& name) {
        Statement statement;
        statement.kind = Statement::setUserRegister;
        statement.value = pick(0, 3);
        statement.expressions = {named(name)};
        return statement;
    }

    Statement simple() {
        const std::vector<std::string> assignable = visible(true);
        Statement statement;
        switch (pick(0, 8)) {
            case 7:
                // Programs read user registers 0 to 3 only: these values never reach a comparison.
                statement.kind = Statement::setUserRegister;
                statement.value = pick(4, 7);
                statement.expressions = {edgeArithmetic()};
                return statement;
            case 8:
                if (hasWave_) {
                    statement.kind = Statement::play;
                    return statement;
                }
                [[fallthrough]];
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
                    if (chance(30)) {
                        statement.chained = chainedNames(statement.name, nullptr);
                    }
                    statement.expressions = {arithmetic(2)};
                    return statement;
                }
                [[fallthrough]];
            default:
                if (!roomForVars(1)) {
                    statement.kind = Statement::setDio;
                    statement.expressions = {arithmetic(2)};
                    return statement;
                }
                statement.kind = Statement::declare;
                if (chance(20)) {
                    // The declaration moves to its block's start: what it writes is set there.
                    statement.chained = chainedNames({}, &scopes_.back().declarable);
                }
                statement.expressions = {declarationValue(2)};
                statement.name = declared("v");
                return statement;
        }
    }

    void statement(int32_t depth, std::vector<Statement>& out) {
        if (depth > 0 && chance(12) && roomForVars(3)) {
            --budget_;
            writtenLater(depth, out);
            return;
        }
        out.push_back(statement(depth));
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
                if (!roomForVars(1)) {
                    return simple();
                }
                statement = countedLoop(pick(0, 4), here());
                statement.blocks.push_back(block(inner, pick(1, 3), opensScope(statement)));
                return statement;
            case 7:
                statement.kind = Statement::repeat;
                statement.expressions = {smallCount()};
                ++repeats_;
                statement.blocks.push_back(block(inner, pick(1, 3)));
                --repeats_;
                return statement;
            case 8: {
                statement.kind = Statement::switchCases;
                statement.expressions = {chance(50) ? selector() : arithmetic(1)};
                std::vector<int32_t> values{0, 1, 2, 3};
                std::shuffle(values.begin(), values.end(), random_);
                values.resize(static_cast<std::size_t>(pick(1, 3)));
                statement.caseValues = values;
                for (std::size_t k = 0; k < values.size(); ++k) {
                    statement.blocks.push_back(block(inner, pick(1, 2), false));
                }
                statement.hasDefault = chance(50);
                if (statement.hasDefault) {
                    statement.blocks.push_back(block(inner, 1, false));
                }
                return statement;
            }
            case 9:
                if (functions_ && !functions_->empty() && roomForVars(varsOfACall)) {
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
            // A call that declares its result is a declaration.
            arguments.push_back(function.returnsValue ? declarationValue(1) : arithmetic(1));
        }
        if (!function.returnsValue) {
            statement.kind = Statement::call;
            statement.name = function.name;
            statement.expressions = std::move(arguments);
            return statement;
        }
        statement.kind = Statement::declare;
        statement.expressions = {{Expression::call, 0, function.name, std::move(arguments)}};
        statement.name = declared("v");
        return statement;
    }

    Function function(bool returnsValue) {
        Function function;
        function.name = fresh(returnsValue ? "g" : "f");
        function.returnsValue = returnsValue;
        scopes_.assign(1, {});
        for (int32_t k = pick(1, 2); k > 0; --k) {
            function.parameters.push_back(fresh("p"));
            parameters_.insert(function.parameters.back());
            scopes_.back().variables.push_back(function.parameters.back());
        }
        budget_ = 4;
        inFunction_ = true;
        function.body = block(1, 4);
        inFunction_ = false;
        if (returnsValue) {
            function.result = arithmetic(2);
        }
        return function;
    }

    struct Scope {
        std::vector<Statement> declarations;  // of loop counters, put before the block's statements
        std::vector<std::string> variables;
        std::vector<std::string> counters;  // loop counters: read, never written by the program
        std::set<std::string> declarable;   // names a declaration's value may read
    };

    std::mt19937 random_;
    GeneratorOptions options_;
    std::vector<std::string> constants_;
    std::vector<std::string> smallConstants_;  // cvars, all from 0 to 3
    std::vector<Scope> scopes_;
    const std::vector<Function>* functions_ = nullptr;
    int32_t budget_ = 0;
    int32_t names_ = 0;
    std::string hidden_;  // a name being declared, not yet readable
    std::set<std::string> parameters_;
    bool inFunction_ = false;
    bool hasWave_ = false;  // the program has the waveform that play statements play
    int32_t repeats_ = 0;  // repeat bodies around the statement being made
    const std::set<std::string>* declarable_ = nullptr;  // set while a declaration's value is made
};

}  // namespace

Program generateProgram(uint32_t seed, const GeneratorOptions& options) {
    return Generator(seed, options).program();
}

}  // namespace kelvor::testing
