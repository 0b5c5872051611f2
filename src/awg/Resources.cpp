/*
 * Holds the names of a sequencer program in nested scopes, with their types, compile-time values
 * and registers. Declarations go into the scope they are called on, while reads and writes search
 * from there outwards through the parents. On the way the search gathers whether a scope is dead;
 * writes then still run their checks but store nothing. Registers and labels are numbered by
 * counters shared by the whole process, which a new root scope sets back.
 */
#include "awg/Resources.hpp"

#include "awg/ErrorMessages.hpp"
#include "awg/PredefinedConstants.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace kelvor {
namespace {

// Starts at 1 because a reg of 0 marks a variable without a register. The counters have no lock of
// their own, so compiles must not overlap.
int32_t registerCounter = 1;
uint32_t labelCounter = 0;

// A name cut at one of these (after its first character) is looked up again: a[3] finds a, x+1 finds x.
constexpr std::string_view nameCutCharacters = " =+-/%<>&|[(";

// The records of the predefined constants, one for the process; lookups hand out pointers to them. None
// of the operations changes a predefined record: writes fail their checks before storing.
std::vector<Resources::Variable>& predefinedVariables() {
    // Built once, on first use, and not resized afterwards, so pointers into it stay valid. The
    // records count as initialised, which makes writeConst() refuse them unless it is forced.
    static std::vector<Resources::Variable> records = [] {
        std::vector<Resources::Variable> table;
        for (const PredefinedConstant& constant : predefinedConstants) {
            table.push_back({constant.name, CONST, constant.subType, constant.value, {}, true, 0});
        }
        return table;
    }();
    return records;
}

Resources::Variable* findPredefined(const std::string& name) {
    const PredefinedConstant* constant = findPredefinedConstant(name);
    // The constant's offset in predefinedConstants is also its index here, so both tables must
    // keep the same order.
    return constant ? &predefinedVariables()[static_cast<std::size_t>(constant - predefinedConstants.data())]
                    : nullptr;
}

}  // namespace

Resources::Resources(std::string name, const std::shared_ptr<Resources>& parent)
    : name_(std::move(name)), parent_(parent) {
    // Only a root starts the numbering again. Making a second root while the first is still in use
    // would give out the same registers and labels twice.
    if (!parent) {
        registerCounter = 1;
        labelCounter = 0;
    }
}

// The scope must already be owned by a shared_ptr for shared_from_this() to work. The child takes
// over the branch kind but not the dead flag, which lookups pick up from the parent. Suffix "f"
// under "main" gives "main:f".
std::shared_ptr<Resources> Resources::newChildScope(const std::string& suffix) {
    auto child = std::make_shared<Resources>(name_ + ":" + suffix, shared_from_this());
    child->branchKind_ = branchKind_;
    return child;
}

int32_t Resources::newRegister() {
    return registerCounter++;
}

// One counter serves all prefixes: "loop" and then "else" give "loop0" and "else1".
std::string Resources::newLabel(const std::string& prefix) {
    return prefix + std::to_string(labelCounter++);
}

// Two different kinds combine to LoopedBranch, which then stays: a scope that inherited Loop and
// is set to Branch ends there.
void Resources::setBranchKind(int32_t kind) {
    if (branchKind_ == None) {
        branchKind_ = kind;
    } else if (branchKind_ != kind) {
        branchKind_ = LoopedBranch;
    }
}

// Predefined names count as declared in every scope and so cannot be shadowed; names of outer
// scopes can.
bool Resources::isDeclaredHere(const std::string& name) const {
    return findPredefined(name) || variableIndex_.contains(name);
}

void Resources::declare(Variable variable) {
    if (isDeclaredHere(variable.name)) {
        throw ResourcesException(formatMessage(145, variable.name));
    }
    addVariable(std::move(variable));
}

void Resources::addVariable(Variable variable) {
    // The size before the push is the new record's position. This line must come first, as the
    // next one moves the name away. Positions, unlike addresses, stay right while variables_
    // grows.
    variableIndex_.emplace(variable.name, variables_.size());
    variables_.push_back(std::move(variable));
}

void Resources::addConst(const std::string& name, double value, int32_t subType) {
    declare({name, CONST, subType, value, {}, true, 0});
}

// Left uninitialised, so that one later writeConst() is accepted without force.
void Resources::declareConst(const std::string& name, int32_t subType) {
    declare({name, CONST, subType, 0.0, {}, false, 0});
}

void Resources::declareCVar(const std::string& name, int32_t subType) {
    declare({name, CVAR, subType, 0.0, {}, false, 0});
}

void Resources::declareString(const std::string& name, int32_t subType) {
    declare({name, STRING, subType, 0.0, {}, false, 0});
}

void Resources::declareVar(const std::string& name) {
    // Checked here and not left to declare(), whose argument would already have drawn a register
    // before a duplicate is refused.
    if (isDeclaredHere(name)) {
        throw ResourcesException(formatMessage(145, name));
    }
    addVariable({name, VAR, SUBTYPE_NONE, 0.0, {}, false, newRegister()});
}

// Differs from declareVar() only in that an argument counts as initialised from the start.
void Resources::declareVarArgument(const std::string& name) {
    if (isDeclaredHere(name)) {
        throw ResourcesException(formatMessage(145, name));
    }
    addVariable({name, VAR, SUBTYPE_NONE, 0.0, {}, true, newRegister()});
}

void Resources::declareWave(const std::string& name, const std::string& waveformName) {
    declare({name, WAVE, SUBTYPE_NONE, 0.0, waveformName, true, 0});
}

// Starts without a waveform name; writeWave() supplies it later.
void Resources::declareWaveArgument(const std::string& name, int32_t subType) {
    declare({name, WAVE, subType, 0.0, {}, false, 0});
}

Resources::Found Resources::findOwn(const std::string& name) const {
    if (Variable* predefined = findPredefined(name)) {
        return {predefined, dead_};
    }
    if (const auto found = variableIndex_.find(name); found != variableIndex_.end()) {
        // The lookup is const, but the write methods and getRegister() change the record through
        // this pointer.
        return {const_cast<Variable*>(&variables_[found->second]), dead_};
    }
    return {};
}

Resources::Found Resources::findVariable(const std::string& name) const {
    // Scopes from the asking one outwards; every scope on the way adds its dead flag.
    bool deadOnTheWay = false;
    for (const Resources* scope = this; scope;) {
        // Each scope is tried with the full name and then with the cut one before the search moves
        // out, so an inner a is found for a[3] ahead of an outer variable that is really named
        // a[3].
        if (Found found = scope->findOwn(name); found.variable) {
            found.dead = found.dead || deadOnTheWay;
            return found;
        }
        const std::size_t cut = name.find_first_of(nameCutCharacters, 1);
        if (cut != std::string::npos) {
            if (Found found = scope->findOwn(name.substr(0, cut)); found.variable) {
                found.dead = found.dead || deadOnTheWay;
                return found;
            }
        }
        // Added only when leaving the scope: code in a dead scope must not change live variables
        // further out.
        deadOnTheWay = deadOnTheWay || scope->dead_;
        // The lock holds the parent for this round only; the enclosing scopes must be owned
        // elsewhere during the search.
        const auto parent = scope->parent_.lock();
        scope = parent.get();
    }
    return {};
}

Resources::Found Resources::findRequired(const std::string& name) const {
    const Found found = findVariable(name);
    if (!found.variable) {
        throw ResourcesException(formatMessage(150, name));
    }
    return found;
}

int32_t Resources::getVarType(const std::string& name) const {
    // Uses findVariable() directly because an unknown name has its own message here.
    const Found found = findVariable(name);
    if (!found.variable) {
        throw ResourcesException(formatMessage(151, name));
    }
    return found.variable->type;
}

// Registers are given out on first demand: with the counter at 7, a variable with reg 0 gets 7 and
// keeps it for later calls.
int32_t Resources::getRegister(const std::string& name) {
    const Found found = findRequired(name);
    if (found.variable->reg <= 0) {
        if (findPredefined(found.variable->name) == found.variable) {
            // A predefined constant is shared by every scope: it gets no register of its own.
            return newRegister();
        }
        found.variable->reg = newRegister();
    }
    return found.variable->reg;
}

EvalResultValue Resources::readConst(const std::string& name) const {
    const Variable& variable = *findRequired(name).variable;
    if (variable.type != CONST) {
        throw ResourcesException(formatMessage(149, "CONST", varTypeToString(variable.type)));
    }
    return {CONST, variable.subType, Value(variable.value), -1};
}

EvalResultValue Resources::readCVar(const std::string& name) const {
    const Variable& variable = *findRequired(name).variable;
    if (variable.type != CVAR) {
        throw ResourcesException(formatMessage(149, "CVAR", varTypeToString(variable.type)));
    }
    return {CVAR, variable.subType, Value(variable.value), -1};
}

EvalResultValue Resources::readString(const std::string& name) const {
    const Variable& variable = *findRequired(name).variable;
    // Only VAR and CONST are refused. A WAVE passes too and yields its waveform name, with STRING
    // as the type of the result.
    if (variable.type == VAR || variable.type == CONST) {
        throw ResourcesException(formatMessage(148, varTypeToString(variable.type), "STRING"));
    }
    return {STRING, variable.subType, Value(variable.text), -1};
}

EvalResultValue Resources::readWave(const std::string& name) const {
    const Variable& variable = *findRequired(name).variable;
    if (variable.type != WAVE) {
        throw ResourcesException(formatMessage(148, varTypeToString(variable.type), "WAVE"));
    }
    return {WAVE, variable.subType, Value(variable.text), -1};
}

// In a scope with a branch kind, only its own variables may be written. A child of a Loop scope
// inherits the kind, so assigning an outer CVAR there throws, while one declared in the child is
// accepted.
void Resources::checkWritable(const std::string& name, const char* typeWord) const {
    if (branchKind_ != None && !isDeclaredHere(name)) {
        throw ResourcesException(formatMessage(206, typeWord));
    }
}

void Resources::writeConst(const std::string& name, double value, int32_t subType, bool force) {
    const Found found = findRequired(name);
    Variable& variable = *found.variable;
    if (variable.type != CONST) {
        throw ResourcesException(formatMessage(149, "CONST", varTypeToString(variable.type)));
    }
    checkWritable(name, "CONST");
    // A constant takes its first value once; `force` lets a caller replace it.
    if (variable.initialised && !force) {
        throw ResourcesException(formatMessage(23));
    }
    // Tested last, so that mistakes in dead code are still reported although nothing is stored.
    if (!found.dead) {
        variable.value = value;
        variable.initialised = true;
        variable.subType = subType;
    }
}

// Unlike a CONST, a CVAR may be written again, so there is no test of `initialised`.
void Resources::writeCVar(const std::string& name, double value, int32_t subType) {
    const Found found = findRequired(name);
    Variable& variable = *found.variable;
    if (variable.type != CVAR) {
        throw ResourcesException(formatMessage(149, "CVAR", varTypeToString(variable.type)));
    }
    checkWritable(name, "CVAR");
    if (!found.dead) {
        variable.value = value;
        variable.initialised = true;
        variable.subType = subType;
    }
}

void Resources::writeString(const std::string& name, const std::string& text, int32_t subType) {
    const Found found = findRequired(name);
    Variable& variable = *found.variable;
    // As in readString(), a CVAR or WAVE is accepted as well; its type stays and only text and
    // subtype change.
    if (variable.type == VAR || variable.type == CONST) {
        throw ResourcesException(formatMessage(149, "STRING", varTypeToString(variable.type)));
    }
    checkWritable(name, "STRING");
    if (!found.dead) {
        variable.text = text;
        variable.initialised = true;
        variable.subType = subType;
    }
}

void Resources::writeWave(const std::string& name, const std::string& text, int32_t subType) {
    const Found found = findRequired(name);
    Variable& variable = *found.variable;
    if (variable.type != WAVE) {
        throw ResourcesException(formatMessage(149, "WAVE", varTypeToString(variable.type)));
    }
    checkWritable(name, "WAVE");
    if (!found.dead) {
        variable.text = text;
        variable.initialised = true;
        variable.subType = subType;
    }
}

void Resources::setReturnValue(const Value& value) {
    if (dead_) {
        return;
    }
    // A scope without a return type passes the value outwards until one with a type takes it; if
    // the root is reached without one, the return is an error.
    if (returnType_ == NOTYPE) {
        const auto parent = parent_.lock();
        if (!parent) {
            throw ResourcesException(formatMessage(147));
        }
        parent->setReturnValue(value);
    }
    // Stored in each live scope on the way, and only after the parent's call came back: when that
    // throws, the inner scopes keep their old value.
    returnValue_ = value;
}

// Lists this scope only, not its parents. The L in the heading marks a dead scope.
std::string Resources::dump() const {
    std::ostringstream text;
    text << "scope " << name_ << " (" << static_cast<const void*>(this) << ", " << branchKindName(branchKind_)
         << (dead_ ? " L)\n" : ")\n");
    text << "------------------------------------\n";
    for (const Variable& variable : variables_) {
        switch (variable.type) {
            case VAR:
                text << "v: " << variable.name << "(Reg: " << variable.reg << ")\n";
                break;
            case STRING:
                text << "s: " << variable.name << " -> " << variable.text << "\n";
                break;
            case CONST:
                text << "c: " << variable.name << " -> " << variable.value << "\n";
                break;
            case CVAR:
                text << "cv:" << variable.name << " -> " << variable.value << "\n";
                break;
            case WAVE:
                text << "w: " << variable.name << " -> " << variable.text << "\n";
                break;
            default:
                text << "?: " << variable.name << "\n";
        }
    }
    for (const auto& function : functions_) {
        text << "f: " << function->name << function->signature << "\n";
    }
    text << "\n";
    return text.str();
}

std::string Resources::takeWarnings() {
    // Leaves the store empty, so a warning is handed out once.
    return std::exchange(warnings_, {});
}

std::string Resources::branchKindName(int32_t kind) {
    switch (kind) {
        case Loop:
            return "Loop";
        case Branch:
            return "Branch";
        case LoopedBranch:
            return "LoopedBranch";
        // None has no name, so the heading in dump() shows nothing for it.
        default:
            return "";
    }
}

}  // namespace kelvor
