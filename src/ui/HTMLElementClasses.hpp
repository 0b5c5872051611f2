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

// What the element factory hands every constructor; each class takes the records of the session its
// constructor names.
struct ElementArguments {
    const std::string& id;
    const std::string& format;
    const std::string& parentId;
    SessionContext& session;
    const ConfigRule& rule;
    const std::vector<std::string>& paths;
};

using ElementCreator = std::function<std::shared_ptr<HTMLObjectBase>(const ElementArguments&)>;

// Classes of higher layers (a session's dialog) put their creator in at start-up, in place of the placeholder
// or an earlier creator of that name. Not to be called while sessions build their pages: the table has no
// lock of its own. An empty creator raises QOAPIException.
void registerElementCreator(const std::string& backingClass, ElementCreator creator);
// The creator of a backing class name (exact, case-sensitive); null for a name that is not a class.
const ElementCreator* findElementCreator(const std::string& backingClass);
// The plain edit control for an element whose rule names no class: the module and local kind when the
// first path is a module or local path.
std::shared_ptr<HTMLObjectBase> createEditElement(const ElementArguments& arguments, bool moduleOrLocalPath);

}  // namespace detail
}  // namespace kelvor
