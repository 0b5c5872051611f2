/*
 * Registers user functions in a scope and resolves them by name and signature, searching from the
 * asking scope outwards through its parents. A function is built in steps: addFunction makes the
 * record and its scope, the argument calls declare parameters in that scope and record them, and
 * setFunctionBody stores a copy of the body. instantiateFunctionScope later replaces the scope
 * with a new one made from the recorded parameters. Return data live in the scope that has a
 * return type, and nested scopes reach them by walking outwards.
 */
#include "awg/CompilerSupport.hpp"
#include "awg/ErrorMessages.hpp"
#include "awg/Resources.hpp"
#include "awg/SyntaxNode.hpp"

#include <boost/algorithm/string/replace.hpp>

namespace kelvor {
namespace {

// VAR, CONST and CVAR are one kind when overloads are told apart.
std::string signatureKind(std::string signature) {
    // The order matters: CVAR becomes CONST first, so the second pass turns both into VAR.
    // "(CVAR,CONST)" goes through "(CONST,CONST)" to "(VAR,VAR)"; the other way round, a former
    // CVAR would stay CONST.
    boost::algorithm::replace_all(signature, "CVAR", "CONST");
    boost::algorithm::replace_all(signature, "CONST", "VAR");
    return signature;
}

bool signatureMatches(const std::string& wanted, const std::string& defined) {
    return wanted.empty() || signatureKind(wanted) == signatureKind(defined);
}

}  // namespace

void SyntaxTreeDeleter::operator()(SyntaxNode* node) const {
    freeSyntaxTree(node);
}

const std::vector<std::shared_ptr<Resources::Function>>& Resources::functionsNamed(const std::string& name) const {
    // The shared empty vector lets an unknown name return a reference too, so callers can loop
    // without a check. Adding a function of the same name during such a loop would invalidate its
    // iterators.
    static const std::vector<std::shared_ptr<Function>> none;
    const auto found = functionsByName_.find(name);
    return found == functionsByName_.end() ? none : found->second;
}

// Looks at this scope alone, so an inner scope may define a function that an outer one also has.
// Within one scope "(CONST)" and "(VAR)" count as the same signature.
bool Resources::isFunctionDefinedHere(const std::string& name, const std::string& signature) const {
    for (const auto& function : functionsNamed(name)) {
        if (function->name == name && signatureMatches(signature, function->signature)) {
            return true;
        }
    }
    return false;
}

// The nearest scope wins, and within a scope the function added first. An empty signature
// therefore yields the earliest overload of the name, so callers that mean a particular one must
// pass its signature.
std::shared_ptr<Resources::Function> Resources::findFunction(const std::string& name,
                                                             const std::string& signature) const {
    for (const Resources* scope = this; scope;) {
        for (const auto& function : scope->functionsNamed(name)) {
            if (signatureMatches(signature, function->signature)) {
                return function;
            }
        }
        // A name with text attached is tried again without it: "foo(VAR)" is cut to "foo". The
        // search starts at position 1, so the cut name is never empty. The nested call walks all
        // outer scopes itself, so the short name found anywhere outwards comes before the full
        // name in a parent.
        const std::size_t cut = name.find_first_of(" (", 1);
        if (cut != std::string::npos) {
            if (auto found = scope->findFunction(name.substr(0, cut), signature)) {
                return found;
            }
        }
        const auto parent = scope->parent_.lock();
        scope = parent.get();
    }
    return nullptr;
}

// Callers may use both the record and its scope without a null check; a function that has no scope
// raises 143 just as an unknown one does.
std::shared_ptr<Resources::Function> Resources::requireFunction(const std::string& name,
                                                                const std::string& signature) const {
    auto function = findFunction(name, signature);
    if (!function || !function->scope) {
        throw ResourcesException(formatMessage(143));
    }
    return function;
}

bool Resources::hasFunction(const std::string& name, const std::string& signature) const {
    return findFunction(name, signature) != nullptr;
}

bool Resources::hasMain() const {
    for (const auto& function : functions_) {
        if (function->name == "main") {
            return true;
        }
    }
    return false;
}

void Resources::addFunction(const std::string& name, const std::string& signature, int32_t returnType) {
    if (isFunctionDefinedHere(name, signature)) {
        throw ResourcesException(formatMessage(145, name));
    }
    auto function = std::make_shared<Function>();
    function->name = name;
    function->signature = signature;
    function->returnType = returnType;
    // The new scope gets this one as its parent through shared_from_this, so this scope must
    // already be held by a shared_ptr.
    function->scope = std::make_shared<Resources>(name, shared_from_this());
    // The return type is what makes functionScope() stop at this scope.
    function->scope->returnType_ = returnType;
    // The index takes its copy of the pointer before the next line moves it away.
    functionsByName_[name].push_back(function);
    functions_.push_back(std::move(function));
}

// Each parameter is kept twice: declared in the present scope, and recorded in parameters, from
// which later scopes are made. The order of the calls sets the argument index.
void Resources::addFunctionArgument(const std::string& name, const std::string& signature,
                                    const std::string& argumentName, int32_t argumentType) {
    const auto function = requireFunction(name, signature);
    Resources& scope = *function->scope;
    switch (argumentType) {
        case VAR:
            // A VAR parameter is accepted only when the function returns VOID or VAR; with a CONST
            // return type, for example, it raises 144.
            if (function->returnType != VOID && function->returnType != VAR) {
                throw ResourcesException(formatMessage(144, name, varTypeToString(function->returnType)));
            }
            scope.declareVarArgument(argumentName);
            break;
        case STRING:
            scope.declareString(argumentName, SUBTYPE_PARAMETER);
            break;
        case CONST:
            scope.declareConst(argumentName, SUBTYPE_PARAMETER);
            break;
        case CVAR:
            scope.declareCVar(argumentName, SUBTYPE_PARAMETER);
            break;
        case WAVE:
            scope.declareWaveArgument(argumentName, SUBTYPE_PARAMETER);
            break;
        default:
            throw ResourcesException(formatMessage(141, name));
    }
    // Reached only when nothing above has thrown, so a refused argument leaves no record.
    function->parameters.push_back({argumentName, argumentType, SUBTYPE_NONE, 0.0, {}, true, -1});
}

void Resources::addFunctionArguments(const std::string& name, const std::string& signature,
                                     const SyntaxNode* arguments) {
    for (const SyntaxNode* argument : listItems(arguments)) {
        addFunctionArgument(name, signature, argument->name, argument->varType);
    }
}

void Resources::setFunctionBody(const std::string& name, const std::string& signature, const SyntaxNode* body) {
    // Unlike requireFunction, this accepts a record without a scope. The body is cloned, so the
    // caller keeps its own tree; a second call releases the earlier copy, and a null body leaves
    // the function without one.
    const auto function = findFunction(name, signature);
    if (!function) {
        throw ResourcesException(formatMessage(143));
    }
    function->body.reset(cloneSyntaxTree(body));
}

int32_t Resources::getArgumentCount(const std::string& name, const std::string& signature) const {
    return static_cast<int32_t>(requireFunction(name, signature)->parameters.size());
}

std::string Resources::getArgumentName(const std::string& name, const std::string& signature, int32_t index) const {
    const auto function = requireFunction(name, signature);
    // The index counts from 0 but the message from 1: index 2 of a function with two parameters is
    // reported as argument 3.
    if (index < 0 || static_cast<std::size_t>(index) >= function->parameters.size()) {
        throw ResourcesException(formatMessage(142, name, function->parameters.size(), index + 1));
    }
    return function->parameters[static_cast<std::size_t>(index)].name;
}

int32_t Resources::getArgumentType(const std::string& name, const std::string& signature, int32_t index) const {
    const auto function = requireFunction(name, signature);
    if (index < 0 || static_cast<std::size_t>(index) >= function->parameters.size()) {
        throw ResourcesException(formatMessage(142, name, function->parameters.size(), index + 1));
    }
    return function->parameters[static_cast<std::size_t>(index)].type;
}

std::unique_ptr<SyntaxNode, SyntaxTreeDeleter> Resources::getFunctionBody(const std::string& name,
                                                                          const std::string& signature) const {
    const auto function = requireFunction(name, signature);
    return std::unique_ptr<SyntaxNode, SyntaxTreeDeleter>(function->body ? cloneSyntaxTree(function->body.get())
                                                                         : nullptr);
}

int32_t Resources::getFunctionReturnType(const std::string& name, const std::string& signature) const {
    return requireFunction(name, signature)->returnType;
}

std::shared_ptr<Resources> Resources::getFunctionScope(const std::string& name, const std::string& signature) const {
    return requireFunction(name, signature)->scope;
}

// Gives one line per overload, the nearest scope first, and an empty text when the name is
// unknown. The name is taken whole, without the shortening that findFunction tries.
std::string Resources::listFunctionCandidates(const std::string& name) const {
    std::string text;
    for (const Resources* scope = this; scope;) {
        for (const auto& function : scope->functionsNamed(name)) {
            text += "\t" + name + function->signature + "\n";
        }
        const auto parent = scope->parent_.lock();
        scope = parent.get();
    }
    return text;
}

void Resources::instantiateFunctionScope(const std::string& name, const std::string& signature) {
    const auto function = requireFunction(name, signature);
    // The old scope is held here until the end because its parent and return data are still read.
    // Until the last line the function has no scope, and requireFunction would raise 143 for it.
    const std::shared_ptr<Resources> previous = std::move(function->scope);
    auto fresh = std::make_shared<Resources>(name + signature, previous->parent_.lock());
    // The parameters come from the recorded list, not from the old scope, so values written there
    // and variables declared there do not carry over.
    for (const Variable& parameter : function->parameters) {
        fresh->addVariable(parameter);
    }
    fresh->returnType_ = previous->returnType_;
    fresh->returnValue_ = previous->returnValue_;
    fresh->returnRegister_ = previous->returnRegister_;
    function->scope = std::move(fresh);
}

// A scope counts as a function scope once its return type is not NOTYPE. A parent that no longer
// exists ends the walk just as the outermost scope does.
const Resources& Resources::functionScope() const {
    for (const Resources* scope = this; scope;) {
        if (scope->returnType_ != NOTYPE) {
            return *scope;
        }
        const auto parent = scope->parent_.lock();
        if (!parent) {
            break;
        }
        scope = parent.get();
    }
    throw ResourcesException(formatMessage(147));
}

int32_t Resources::getReturnType() const {
    return functionScope().returnType_;
}

Value Resources::getReturnValue() const {
    return functionScope().returnValue_;
}

int32_t Resources::getReturnRegister() const {
    return functionScope().returnRegister_;
}

void Resources::setReturnRegister(int32_t reg) {
    if (returnType_ == NOTYPE) {
        const auto parent = parent_.lock();
        if (!parent) {
            throw ResourcesException(formatMessage(147));
        }
        // The function scope is set first, then each scope on the way back, so all of them hold
        // the register. When there is no function scope, 147 is raised before any of them has
        // changed.
        parent->setReturnRegister(reg);
    }
    returnRegister_ = reg;
}

}  // namespace kelvor
