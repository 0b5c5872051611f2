/*
 * Walks a program tree directly and returns the effects that a run of it should show, as the
 * reference for compiled code. Each call builds a fresh Run, which loads constants and cvars into
 * one table of globals, executes the main block and hands over the collected effects. Statements
 * go through execute, which evaluates expressions and uses block or loop for nested bodies, while
 * call gives a user function a frame of its own. Variables live in frames of nested scopes,
 * register contents in a map of stored values. Unknown names and reads of unwritten variables end
 * in an exception, not in a result.
 */
#include "ReferenceInterpreter.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

namespace kelvor::testing {
namespace {

// The trap type that reports a written user register.
constexpr uint32_t userRegisterTrap = 11;

// State of one run. It borrows the program and the inputs, so both must outlive it, and run moves
// the effects out, so an object serves a single run.
class Run {
public:
    Run(const Program& program, const std::map<uint32_t, uint32_t>& inputs) : program_(program), inputs_(inputs) {
        for (const auto& [name, value] : program.constants) {
            globals_[name] = static_cast<uint32_t>(value);
        }
        // Cvars share the table with the constants; on a duplicate name the cvar, written second,
        // wins.
        for (const auto& [name, value] : program.cvars) {
            globals_[name] = static_cast<uint32_t>(value);
        }
    }

    std::vector<ExecutionEvent> run() {
        // block adds its scope to the last frame, so the main program needs a frame before it
        // starts.
        frames_.emplace_back();
        block(program_.main);
        return std::move(effects_);
    }

private:
    // A variable declared without a value has none until it is written.
    using Frame = std::vector<std::map<std::string, std::optional<uint32_t>>>;

    // Searches the running function's scopes from the innermost outwards, then the globals.
    // Callers' frames are not searched, so a function cannot reach its caller's variables. The
    // result refers to the stored entry itself, so that assignments can go through it.
    std::optional<uint32_t>& variable(const std::string& name) {
        Frame& frame = frames_.back();
        for (auto scope = frame.rbegin(); scope != frame.rend(); ++scope) {
            if (const auto found = scope->find(name); found != scope->end()) {
                return found->second;
            }
        }
        if (const auto found = globals_.find(name); found != globals_.end()) {
            return found->second;
        }
        throw std::logic_error("unknown name " + name);
    }

    uint32_t value(const std::string& name) {
        const std::optional<uint32_t>& held = variable(name);
        if (!held) {
            throw std::logic_error("read of " + name + " before it was written");
        }
        return *held;
    }

    // The last value stored at an address hides its input, except at 32, the DIO: a read there
    // gives the input even after a write. An address with neither reads as 0.
    uint32_t read(uint32_t address) const {
        if (const auto stored = stores_.find(address); stored != stores_.end() && address != 32) {
            return stored->second;
        }
        const auto input = inputs_.find(address);
        return input == inputs_.end() ? 0 : input->second;
    }

    void store(uint32_t address, uint32_t value) {
        stores_[address] = value;
        // The event's time stays 0, as visibleEffects also clears it, so that the two lists can be
        // compared directly.
        effects_.push_back({ExecutionEvent::store, 0, address, value});
    }

    uint32_t evaluate(const Expression& expression) {
        const auto operand = [&](std::size_t k) { return evaluate(expression.operands.at(k)); };
        switch (expression.kind) {
            case Expression::number:
                return static_cast<uint32_t>(expression.value);
            case Expression::name:
                return value(expression.text);
            case Expression::readDio:
                return read(32);
            case Expression::readUserRegister:
                return read(static_cast<uint32_t>(expression.value));
            case Expression::unary:
                // A unary node is taken as logical not without looking at its text.
                return operand(0) == 0 ? 1 : 0;
            case Expression::binary:
                // The quotient is formed in 64 bits from the operands' value fields: 4294967296 /
                // 2 gives 2147483648, whereas cutting the dividend to 32 bits first would give 0.
                if (expression.text == "/") {
                    // Constants divide as numbers, before they become 32-bit values.
                    return static_cast<uint32_t>(expression.operands.at(0).value / expression.operands.at(1).value);
                }
                // Both operands are evaluated before they are combined, so && and || do not
                // short-circuit: a call on the right has its effects even when the left side
                // settles the result.
                return binary(expression.text, operand(0), operand(1));
            case Expression::call:
                return call(expression.text, expression.operands);
        }
        return 0;
    }

    // Sums, differences and products wrap at 32 bits. Ordering compares as signed, so 0xFFFFFFFF <
    // 1 gives 1, because the left side is -1.
    static uint32_t binary(const std::string& op, uint32_t a, uint32_t b) {
        const auto sa = static_cast<int32_t>(a);
        const auto sb = static_cast<int32_t>(b);
        if (op == "+") return a + b;
        if (op == "-") return a - b;
        if (op == "*") return a * b;
        if (op == "&") return a & b;
        if (op == "|") return a | b;
        if (op == "<") return sa < sb;
        if (op == ">") return sa > sb;
        if (op == "<=") return sa <= sb;
        if (op == ">=") return sa >= sb;
        if (op == "==") return a == b;
        if (op == "!=") return a != b;
        if (op == "&&") return a != 0 && b != 0;
        if (op == "||") return a != 0 || b != 0;
        throw std::logic_error("unknown operator " + op);
    }

    uint32_t call(const std::string& name, const std::vector<Expression>& arguments) {
        const auto function = std::find_if(program_.functions.begin(), program_.functions.end(),
                                           [&](const Function& candidate) { return candidate.name == name; });
        if (function == program_.functions.end()) {
            throw std::logic_error("unknown function " + name);
        }
        // Arguments are evaluated while the caller's frame is still the last one, so that their
        // names resolve there and not in the callee.
        std::map<std::string, std::optional<uint32_t>> parameters;
        for (std::size_t k = 0; k < function->parameters.size(); ++k) {
            parameters[function->parameters[k]] = evaluate(arguments.at(k));
        }
        frames_.push_back(Frame{std::move(parameters)});
        block(function->body);
        // The body's scope is gone by now, so the result expression sees the parameters and the
        // globals, but no variable declared in the body.
        const uint32_t result = function->returnsValue ? evaluate(function->result) : 0;
        frames_.pop_back();
        return result;
    }

    void block(const std::vector<Statement>& statements) {
        frames_.back().emplace_back();
        for (const Statement& statement : statements) {
            execute(statement);
        }
        frames_.back().pop_back();
    }

    // Runs the four counted loops. The counter must already be declared. With a count of 3 the
    // body sees 0, 1 and 2, and the counter ends at 3. With a count of 0 a while or for leaves it
    // at 0, but a do-while or goto runs once and leaves it at 1.
    void loop(const Statement& statement) {
        const bool testFirst = statement.kind == Statement::whileLoop || statement.kind == Statement::forLoop;
        variable(statement.name) = 0;
        if (testFirst && statement.value <= 0) {
            return;
        }
        do {
            block(statement.blocks.at(0));
            // The counter is read back after the body, so a body that writes it changes the number
            // of passes.
            variable(statement.name) = value(statement.name) + 1;
        } while (static_cast<int32_t>(value(statement.name)) < statement.value);
    }

    // The value of a chain a = b = c = value, with the variables after the first written: the innermost
    // first, as each assignment's value is the one it assigned.
    uint32_t assignChain(const Statement& statement) {
        const uint32_t assigned = evaluate(statement.expressions.at(0));
        for (auto name = statement.chained.rbegin(); name != statement.chained.rend(); ++name) {
            variable(*name) = assigned;
        }
        return assigned;
    }

    void execute(const Statement& statement) {
        const auto expression = [&](std::size_t k) { return evaluate(statement.expressions.at(k)); };
        switch (statement.kind) {
            case Statement::declare: {
                // The value is computed before the name is declared: a name it reads is an outer one.
                std::optional<uint32_t> initial;
                if (!statement.expressions.empty()) {
                    initial = assignChain(statement);
                }
                // Without an initial value the entry is created empty, which hides an outer
                // variable of that name and makes value refuse reads until an assignment.
                frames_.back().back()[statement.name] = initial;
                return;
            }
            case Statement::assign:
                variable(statement.name) = assignChain(statement);
                return;
            case Statement::play:
                effects_.push_back({ExecutionEvent::play, 0, 0, 2 * static_cast<uint32_t>(program_.waveSamples)});
                return;
            case Statement::setDio:
                store(32, expression(0));
                return;
            case Statement::setUserRegister: {
                const auto reg = static_cast<uint32_t>(statement.value);
                store(reg, expression(0));
                // These two bypass store, so that they can be read back later but add no effects
                // of their own beside the store and the trap.
                stores_[16] = userRegisterTrap;
                stores_[17] = reg;
                effects_.push_back({ExecutionEvent::trap, 0, userRegisterTrap, reg});
                return;
            }
            case Statement::wait:
                // Waiting only takes time, which the effects do not carry.
                return;
            case Statement::ifElse:
                if (expression(0) != 0) {
                    block(statement.blocks.at(0));
                } else if (statement.blocks.size() > 1) {
                    block(statement.blocks[1]);
                }
                return;
            case Statement::whileLoop:
            case Statement::forLoop:
            case Statement::doWhileLoop:
            case Statement::gotoLoop:
                loop(statement);
                return;
            case Statement::repeat:
                // The count is evaluated once, before the first pass, and taken as signed: 0 or a
                // negative count runs nothing.
                for (auto passes = static_cast<int32_t>(expression(0)); passes > 0; --passes) {
                    block(statement.blocks.at(0));
                }
                return;
            case Statement::switchCases: {
                const uint32_t subject = expression(0);
                // The default has a block but no case value, so it is left out of the search.
                const std::size_t cases = statement.blocks.size() - (statement.hasDefault ? 1 : 0);
                for (std::size_t k = 0; k < cases; ++k) {
                    // The cast lets a negative case value match: -1 becomes 0xFFFFFFFF, as the
                    // subject holds it. Of duplicate cases the first one runs.
                    if (static_cast<uint32_t>(statement.caseValues.at(k)) == subject) {
                        block(statement.blocks[k]);
                        return;
                    }
                }
                if (statement.hasDefault) {
                    block(statement.blocks.back());
                }
                return;
            }
            case Statement::call:
                call(statement.name, statement.expressions);
                return;
        }
    }

    const Program& program_;
    const std::map<uint32_t, uint32_t>& inputs_;
    std::map<std::string, std::optional<uint32_t>> globals_;
    // One frame for each active call, the running function's last.
    std::vector<Frame> frames_;
    std::map<uint32_t, uint32_t> stores_;
    std::vector<ExecutionEvent> effects_;
};

}  // namespace

std::vector<ExecutionEvent> ReferenceInterpreter::run(const Program& program) {
    return Run(program, inputs_).run();
}

}  // namespace kelvor::testing
