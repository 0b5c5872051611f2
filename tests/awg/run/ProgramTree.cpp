/*
 * Turns a program tree into the source text of a sequencer program. Program::source() writes the
 * constants, cvars and wave first, then the functions, then the main block, so that names stand
 * before the code that uses them. Statements append to one string passed down by reference, along
 * with an indent that grows with each nested block, while expressions are built bottom-up and
 * returned as strings. The printer checks no names or types: the tree must already be well formed.
 */
#include "ProgramTree.hpp"

#include <sstream>

namespace kelvor::testing {
namespace {

// Every binary expression gets its own parentheses, so the text keeps the tree's grouping whatever
// the operator precedence: 1 + 2 * 3 with the product as right operand prints as (1 + (2 * 3)). A
// missing operand makes at() throw instead of giving broken text.
std::string printExpression(const Expression& expression) {
    switch (expression.kind) {
        case Expression::number:
            // For a number, text serves as a format flag: 255 with "hex" prints as 0xFF. Negative
            // values stay decimal, since std::hex would print their bit pattern without a sign.
            if (expression.text == "hex" && expression.value >= 0) {
                std::ostringstream hex;
                hex << "0x" << std::hex << std::uppercase << expression.value;
                return hex.str();
            }
            return std::to_string(expression.value);
        case Expression::name:
            return expression.text;
        case Expression::readDio:
            return "getDIO()";
        case Expression::readUserRegister:
            return "getUserReg(" + std::to_string(expression.value) + ")";
        case Expression::unary:
            // The parentheses keep a sign apart from a negative operand: minus applied to -5 gives
            // -(-5), where --5 would read as a decrement.
            return expression.text + "(" + printExpression(expression.operands.at(0)) + ")";
        case Expression::binary:
            return "(" + printExpression(expression.operands.at(0)) + " " + expression.text + " " +
                   printExpression(expression.operands.at(1)) + ")";
        case Expression::call: {
            std::string text = expression.text + "(";
            for (std::size_t k = 0; k < expression.operands.size(); ++k) {
                text += (k ? ", " : "") + printExpression(expression.operands[k]);
            }
            return text + ")";
        }
    }
    return {};
}

// Declared ahead because printStatement and printBlock call each other.
void printBlock(const std::vector<Statement>& block, const std::string& indent, std::string& text);

// Builds the extra targets of a chained assignment: names a and b give "a = b = ", which goes
// between the first target and the value. With no names it is empty and leaves a plain assignment.
std::string chain(const Statement& statement) {
    std::string text;
    for (const std::string& name : statement.chained) {
        text += name + " = ";
    }
    return text;
}

void printStatement(const Statement& statement, const std::string& indent, std::string& text) {
    const auto expression = [&](std::size_t k) { return printExpression(statement.expressions.at(k)); };
    const std::string inner = indent + "  ";
    switch (statement.kind) {
        case Statement::declare:
            // Without an expression the VAR is declared bare, and any chained names are not
            // printed.
            text += indent + "var " + statement.name +
                    (statement.expressions.empty() ? std::string() : " = " + chain(statement) + expression(0)) +
                    ";\n";
            return;
        case Statement::assign:
            text += indent + statement.name + " = " + chain(statement) + expression(0) + ";\n";
            return;
        case Statement::play:
            text += indent + "playWave(w);\n";
            return;
        case Statement::setDio:
            text += indent + "setDIO(" + expression(0) + ");\n";
            return;
        case Statement::setUserRegister:
            text += indent + "setUserReg(" + std::to_string(statement.value) + ", " + expression(0) + ");\n";
            return;
        case Statement::wait:
            text += indent + "wait(" + std::to_string(statement.value) + ");\n";
            return;
        case Statement::ifElse:
            text += indent + "if (" + expression(0) + ") {\n";
            printBlock(statement.blocks.at(0), inner, text);
            if (statement.blocks.size() > 1) {
                text += indent + "} else {\n";
                printBlock(statement.blocks[1], inner, text);
            }
            text += indent + "}\n";
            return;
        // The counter is set but not declared here, so a VAR of that name must already be in
        // scope. If the body leaves it alone, a value of 3 gives three passes and the counter
        // reads 3 afterwards; 0 gives none.
        case Statement::whileLoop: {
            const std::string& counter = statement.name;
            text += indent + counter + " = 0;\n";
            text += indent + "while (" + counter + " < " + std::to_string(statement.value) + ") {\n";
            printBlock(statement.blocks.at(0), inner, text);
            text += inner + counter + " = " + counter + " + 1;\n" + indent + "}\n";
            return;
        }
        case Statement::forLoop: {
            const std::string& counter = statement.name;
            text += indent + "for (" + counter + " = 0; " + counter + " < " + std::to_string(statement.value) + "; " +
                    counter + " = " + counter + " + 1) {\n";
            printBlock(statement.blocks.at(0), inner, text);
            text += indent + "}\n";
            return;
        }
        // The test follows the body, so even a value of 0 runs one pass.
        case Statement::doWhileLoop: {
            const std::string& counter = statement.name;
            text += indent + counter + " = 0;\n" + indent + "do {\n";
            printBlock(statement.blocks.at(0), inner, text);
            text += inner + counter + "++;\n" + indent + "} while (" + counter + " < " +
                    std::to_string(statement.value) + ");\n";
            return;
        }
        case Statement::gotoLoop: {
            const std::string& counter = statement.name;
            // Counter i gives the label again_i, so labels are distinct only as long as the
            // counters of the goto loops are.
            const std::string label = "again_" + counter;
            text += indent + counter + " = 0;\n" + indent + label + ": {\n";
            printBlock(statement.blocks.at(0), inner, text);
            text += inner + counter + " = " + counter + " + 1;\n" + indent + "}\n";
            text += indent + "if (" + counter + " < " + std::to_string(statement.value) + ") {\n" + inner + "goto " +
                    label + ";\n" + indent + "}\n";
            return;
        }
        case Statement::repeat:
            text += indent + "repeat (" + expression(0) + ") {\n";
            printBlock(statement.blocks.at(0), inner, text);
            text += indent + "}\n";
            return;
        case Statement::switchCases:
            text += indent + "switch (" + expression(0) + ") {\n";
            for (std::size_t k = 0; k < statement.blocks.size(); ++k) {
                // The default can only be the last block and takes no case value: three blocks
                // with hasDefault need two caseValues, without it three.
                const bool isDefault = statement.hasDefault && k + 1 == statement.blocks.size();
                text += inner + (isDefault ? std::string("default:") : "case " + std::to_string(statement.caseValues.at(k)) + ":") +
                        " {\n";
                printBlock(statement.blocks[k], inner + "  ", text);
                text += inner + "}\n";
            }
            text += indent + "}\n";
            return;
        case Statement::call: {
            // Wraps the statement as a call expression so that both forms share one printer; a
            // returned value is dropped.
            Expression call{Expression::call, 0, statement.name, statement.expressions};
            text += indent + printExpression(call) + ";\n";
            return;
        }
    }
}

void printBlock(const std::vector<Statement>& block, const std::string& indent, std::string& text) {
    for (const Statement& statement : block) {
        printStatement(statement, indent, text);
    }
}

}  // namespace

std::string Program::source() const {
    std::string text;
    for (const auto& [name, value] : constants) {
        text += "const " + name + " = " + std::to_string(value) + ";\n";
    }
    for (const auto& [name, value] : cvars) {
        text += "cvar " + name + " = " + std::to_string(value) + ";\n";
    }
    // Play statements always name w, so a tree that contains one needs a positive waveSamples.
    if (waveSamples > 0) {
        text += "wave w = ones(" + std::to_string(waveSamples) + ");\n";
    }
    for (const Function& function : functions) {
        text += std::string(function.returnsValue ? "var " : "void ") + function.name + "(";
        for (std::size_t k = 0; k < function.parameters.size(); ++k) {
            text += (k ? ", var " : "var ") + function.parameters[k];
        }
        text += ") {\n";
        printBlock(function.body, "  ", text);
        // The return comes after the whole body, so the result can read what the body's top level
        // declares and computes.
        if (function.returnsValue) {
            text += "  return " + printExpression(function.result) + ";\n";
        }
        text += "}\n";
    }
    printBlock(main, "", text);
    return text;
}

}  // namespace kelvor::testing
