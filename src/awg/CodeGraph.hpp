#pragma once

#include "awg/CompactJson.hpp"
#include "awg/IdCounts.hpp"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvor {

// A step of the program-structure graph. Ids come from one process-wide counter, never reset (guarded
// by compileMutex()).
struct CodeElement {
    enum Type : int32_t { inst = 0, cond = 1, func = 2, start = 3, end = 4, join = 5 };

    CodeElement(int32_t elementType, std::string elementCode, std::string scopeName, int32_t line);

    int32_t id;
    int32_t type;
    std::string code;
    std::string scope;
    int32_t lineNr;

    std::string typeName() const;
};

// Cycles between two elements: -1 min is not measured.
struct Delay {
    enum Kind : int32_t { exact = 0, range = 1, approx = 2, atLeast = 3 };

    int64_t min = -1;
    int64_t max = 0;
    int32_t kind = exact;
    int32_t count = 0;

    // False once five measurements were merged.
    bool merge(const Delay& other);
};

struct CodeLink {
    int32_t id;
    int32_t source;
    int32_t target = 0;
    std::string label;
    Delay delay;
    bool never;
};

// The structure of one program: elements and the links between them, recorded while the code is
// generated; suspended (in nested pairs) while nothing may be recorded. Belongs to one compile.
class CodeGraph {
public:
    void addElement(CodeElement element);
    // The new link's id, 0 while suspended.
    int32_t openLink(const CodeElement& source, const std::string& label, bool never);
    // Closes the link opened last.
    void closeLink(const CodeElement& target, bool never);
    void removeElement(int32_t id);
    void setLinkLabel(int32_t linkId, const std::string& label);
    void suspend() { ++suspendDepth_; }
    void resume();
    void collapseScope(const std::string& part);
    bool addDelay(int32_t source, int32_t target, const Delay& delay);

    boost::property_tree::ptree toPtree();
    std::string toPrettyJson();
    std::string toJson();
    static std::string formatDelay(int64_t cycles);

    const std::vector<CodeElement>& elements() const { return elements_; }
    const std::vector<CodeLink>& links() const { return links_; }
    const std::vector<CodeLink>& openLinks() const { return openLinks_; }

private:
    static JsonFields elementFields(const CodeElement& element);
    // Marks an unmeasured link as never taken.
    static JsonFields linkFields(CodeLink& link);
    bool suspended() const { return suspendDepth_ > 0; }
    // Walks links from source until one reaches target and merges the delay there (its result); nothing
    // when no chain is found. The links on the way get delay 0 and their targets join the path.
    std::optional<bool> searchChain(int32_t source, int32_t target, const Delay& delay, bool forward,
                                    std::vector<int32_t>& path);

    std::vector<CodeElement> elements_;
    // 1 for the ids in elements_: a program adds an element per statement.
    IdCounts elementIds_;
    std::vector<CodeLink> links_;
    // How many links of links_ reach each element id.
    IdCounts incoming_;
    std::vector<CodeLink> openLinks_;
    int32_t suspendDepth_ = 0;
};

}  // namespace kelvor
