/*
 * Looks a path up in the table before reading it, and remembers the paths without callbacks.
 */
#include "ui/BoundValueReader.hpp"

#include "base/Logging.hpp"
#include "model/HTMLPathSubscription.hpp"

namespace kelvor {

std::optional<std::string> BoundValueReader::text(HTMLPathSubscription& table, const std::string& path) {
    if (table.hasCallbacks(path)) {
        return table.getString(path);
    }
    // insert reports true only for a path not seen before, so later renders stay out of the log.
    if (reportedPaths.insert(path).second) {
        QO_LOG(logging::error) << "Element " << ownerId << " shows no value of path " << path
                               << ": the path has no handler.";
    }
    return std::nullopt;
}

}  // namespace kelvor
