#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {

class HTMLObjectBase;
struct ConfigRule;
struct SessionContext;

namespace detail {

// What the element factory hands every constructor; each class takes the part its constructor names.
struct ElementArguments {
    const std::string& id;
    const std::string& format;
    const std::string& parentId;
    SessionContext* session;
    const ConfigRule& rule;
    const std::vector<std::string>& paths;
};

using ElementCreator = std::function<std::shared_ptr<HTMLObjectBase>(const ElementArguments&)>;

// The creator of a backing class name (exact, case-sensitive); null for a name that is not a class.
const ElementCreator* findElementCreator(const std::string& backingClass);
// The plain edit control for an element whose rule names no class: the module and local kind when the
// first path is a module or local path.
std::shared_ptr<HTMLObjectBase> createEditElement(const ElementArguments& arguments, bool moduleOrLocalPath);

}  // namespace detail
}  // namespace kelvor
