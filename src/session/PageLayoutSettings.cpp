/*
 * Saves the root's columns to a settings tree and rebuilds them from one; its other children are
 * neither written nor removed. Loading adds the new columns before it takes away the old.
 */
#include "session/PageLayoutSettings.hpp"

#include "model/SessionContext.hpp"
#include "ui/HTMLColumn.hpp"
#include "ui/HTMLIdMap.hpp"

#include <boost/property_tree/ptree.hpp>

namespace kelvor {
namespace {

using boost::property_tree::ptree;

// "c" and the first number from `next` on that no element of the session holds.
std::string freeColumnId(const HTMLIdMap& ids, uint64_t& next) {
    // With c0 and c2 taken and next at 0, the result is "c1" and next becomes 2; the following
    // call gives "c3".
    while (ids.contains("c" + std::to_string(next))) {
        ++next;
    }
    return "c" + std::to_string(next++);
}

}  // namespace

void savePageLayout(HTMLObjectBase& root, ptree& tree) {
    auto& columns = tree.add_child("columns", {});
    for (const auto& child : root.getChildren()) {
        if (const auto column = std::dynamic_pointer_cast<detail::HTMLColumn>(child)) {
            column->save(columns.add_child("column", {}));
        }
    }
}

void loadPageLayout(HTMLObjectBase& root, SessionContext& context, const ptree& tree, uint32_t version) {
    HTMLObjectBase::Children previous;
    // Collected before any column is added, so that the removal below cannot reach the new ones.
    for (const auto& child : root.getChildren()) {
        if (std::dynamic_pointer_cast<detail::HTMLColumn>(child) != nullptr) {
            previous.insert(child);
        }
    }
    if (const auto columns = tree.get_child_optional("columns")) {
        uint64_t next = 0;
        for (const auto& [key, columnSettings] : *columns) {
            auto column = std::make_shared<detail::HTMLColumn>(freeColumnId(context.page.ids, next), "column",
                                                               root.getId(), context);
            column->init();
            root.addChild(column);
            column->load(columnSettings, static_cast<int32_t>(version));
        }
        // Reached only after every new column has loaded; an exception before this keeps the old
        // ones.
        for (const auto& column : previous) {
            root.removeChild(column);
        }
    }
    // Runs without a "columns" branch too.
    root.onResize(root.width, root.height);
    root.markChanged();
}

}  // namespace kelvor
