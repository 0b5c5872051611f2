#pragma once

#include "awg/ComponentException.hpp"
#include "awg/EvalResults.hpp"
#include "awg/Value.hpp"

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvor {

struct SyntaxNode;

// Releases a syntax tree (freeSyntaxTree).
struct SyntaxTreeDeleter {
    void operator()(SyntaxNode* node) const;
};

class ResourcesException : public ComponentException {
public:
    explicit ResourcesException(std::string message = {}) : ComponentException(std::move(message), "Resource Exception") {}
};

// One scope of the code generator: its variables and, for a function scope, the return data. Every scope
// also knows the predefined constants (one shared table). A scope lives while its code is compiled or an
// asm entry holds it; nothing lists the scope tree afterwards, so a parent does not keep its children (an
// unrolled CVAR repeat makes scopes without bound). The register and label counters are process-wide and
// restart when a scope without parent is made; guarded by compileMutex().
class Resources : public std::enable_shared_from_this<Resources> {
public:
    enum BranchKind : int32_t { None = 0, Loop = 1, Branch = 2, LoopedBranch = 3 };

    struct Variable {
        std::string name;
        int32_t type = NOTYPE;
        int32_t subType = SUBTYPE_NONE;
        double value = 0.0;
        std::string text;
        bool initialised = false;
        // 0 none yet, -1 a function parameter record.
        int32_t reg = 0;
    };

    Resources(std::string name, const std::shared_ptr<Resources>& parent);

    std::shared_ptr<Resources> newChildScope(const std::string& suffix);
    static int32_t newRegister();
    std::string newLabel(const std::string& prefix);
    void setBranchKind(int32_t kind);
    void setDead() { dead_ = true; }
    void clearDead() { dead_ = false; }
    const std::string& name() const { return name_; }

    void addConst(const std::string& name, double value, int32_t subType);
    void declareConst(const std::string& name, int32_t subType);
    void declareCVar(const std::string& name, int32_t subType);
    void declareString(const std::string& name, int32_t subType);
    void declareVar(const std::string& name);
    void declareVarArgument(const std::string& name);
    void declareWave(const std::string& name, const std::string& waveformName);
    void declareWaveArgument(const std::string& name, int32_t subType);

    bool isDeclaredHere(const std::string& name) const;
    int32_t getVarType(const std::string& name) const;
    int32_t getRegister(const std::string& name);

    EvalResultValue readConst(const std::string& name) const;
    EvalResultValue readCVar(const std::string& name) const;
    EvalResultValue readString(const std::string& name) const;
    EvalResultValue readWave(const std::string& name) const;

    void writeConst(const std::string& name, double value, int32_t subType, bool force);
    void writeCVar(const std::string& name, double value, int32_t subType);
    void writeString(const std::string& name, const std::string& text, int32_t subType);
    void writeWave(const std::string& name, const std::string& text, int32_t subType);

    // User functions (ResourcesFunctions.cpp). A name and a signature such as "(CONST,VAR)" identify one;
    // an empty signature matches any, and VAR, CONST and CVAR count as one kind.
    struct Function {
        std::string name;
        std::string signature;
        int32_t returnType = VOID;
        std::vector<Variable> parameters;
        std::shared_ptr<Resources> scope;
        // A copy of the body, owned here.
        std::unique_ptr<SyntaxNode, SyntaxTreeDeleter> body;
    };

    void addFunction(const std::string& name, const std::string& signature, int32_t returnType);
    void addFunctionArgument(const std::string& name, const std::string& signature, const std::string& argumentName,
                             int32_t argumentType);
    void addFunctionArguments(const std::string& name, const std::string& signature, const SyntaxNode* arguments);
    void setFunctionBody(const std::string& name, const std::string& signature, const SyntaxNode* body);
    std::shared_ptr<Function> findFunction(const std::string& name, const std::string& signature) const;
    bool hasFunction(const std::string& name, const std::string& signature) const;
    bool isFunctionDefinedHere(const std::string& name, const std::string& signature) const;
    bool hasMain() const;
    int32_t getArgumentCount(const std::string& name, const std::string& signature) const;
    std::string getArgumentName(const std::string& name, const std::string& signature, int32_t index) const;
    int32_t getArgumentType(const std::string& name, const std::string& signature, int32_t index) const;
    // A fresh copy, owned by the caller; null without body.
    std::unique_ptr<SyntaxNode, SyntaxTreeDeleter> getFunctionBody(const std::string& name,
                                                                   const std::string& signature) const;
    int32_t getFunctionReturnType(const std::string& name, const std::string& signature) const;
    std::shared_ptr<Resources> getFunctionScope(const std::string& name, const std::string& signature) const;
    std::string listFunctionCandidates(const std::string& name) const;
    // Gives the function a fresh scope for a call: the parameters anew, the return data kept.
    void instantiateFunctionScope(const std::string& name, const std::string& signature);

    // Return data of the nearest function scope outwards; 147 outside any function.
    int32_t getReturnType() const;
    Value getReturnValue() const;
    int32_t getReturnRegister() const;
    void setReturnRegister(int32_t reg);
    void setReturnValue(const Value& value);

    std::string dump() const;
    std::string takeWarnings();
    static std::string branchKindName(int32_t kind);

private:
    // A found record, and whether a scope on the way from the asking scope to it is dead. Predefined
    // constants are records of their own, made on each lookup.
    struct Found {
        Variable* variable = nullptr;
        bool dead = false;
    };

    Found findVariable(const std::string& name) const;
    Found findOwn(const std::string& name) const;
    Found findRequired(const std::string& name) const;
    std::shared_ptr<Function> requireFunction(const std::string& name, const std::string& signature) const;
    // The nearest function scope from here outwards; 147 when there is none.
    const Resources& functionScope() const;
    void declare(Variable variable);
    void addVariable(Variable variable);
    void checkWritable(const std::string& name, const char* typeWord) const;

    std::string name_;
    // A string, not a stream: a scope is made per call and per unrolled pass.
    std::string warnings_;
    std::weak_ptr<Resources> parent_;
    int32_t branchKind_ = None;
    int32_t returnType_ = NOTYPE;
    Value returnValue_ = Value(0);
    int32_t returnRegister_ = 0;
    bool dead_ = false;
    std::vector<Variable> variables_;
    // Position of each variable in variables_, by name.
    std::unordered_map<std::string, std::size_t> variableIndex_;
    std::vector<std::shared_ptr<Function>> functions_;
    // The same functions by name, each name's in the order they were added: a program of many functions
    // finds one without a walk over all.
    std::unordered_map<std::string, std::vector<std::shared_ptr<Function>>> functionsByName_;
    const std::vector<std::shared_ptr<Function>>& functionsNamed(const std::string& name) const;
};

using ResourcesPtr = std::shared_ptr<Resources>;

}  // namespace kelvor
