#include "session/PageLayoutSettings.hpp"

#include "daq/DAQConnection.hpp"
#include "model/Device.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "model/ReplaceParams.hpp"
#include "model/SessionContext.hpp"
#include "ui/HTMLColumn.hpp"
#include "ui/HTMLIdMap.hpp"

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <array>
#include <utility>

namespace kelvor {
namespace {

using boost::property_tree::ptree;

// Settings key and the session-local integer it stands for, in the order they are written.
constexpr std::array<std::pair<const char*, const char*>, 12> kLayoutIntegers = {{
    {"sigincol", "/local/sigincol"},
    {"sigoutcol", "/local/sigoutcol"},
    {"outampcol", "/local/outampcol"},
    {"trigcol", "/local/trigcol"},
    {"phasecol", "/local/phasecol"},
    {"devmonitorcol", "/local/devmoncol"},
    {"devstatcol", "/local/devstatcol"},
    {"auxoutprogcol", "/local/auxoutprogcol"},
    {"cfgsessioncol", "/local/cfgsessioncol"},
    {"modgencol", "/local/modgencol"},
    {"tcbw", "/local/tcbw"},
    {"streamingfileformat", "/local/fileformat"},
}};

constexpr const char* kStreamingNodesPath = "/local/streamingnodes";
constexpr const char* kDevicePlaceholder = "${dev}";
// Flags of the node listing that checks the streamed paths.
constexpr uint32_t kListAllNodes = 7;

// One integer per signal output, with the key "outamp" + i + "Select".
std::vector<std::pair<std::string, std::string>> amplitudeSelections(const SessionContext& session) {
    std::vector<std::pair<std::string, std::string>> keys;
    const std::size_t outputs =
        session.device != nullptr ? session.device->featureCount(Feature_enum::sigouts) : 0;
    for (std::size_t i = 0; i < outputs; ++i) {
        ReplaceParamMap map;
        setReplaceParam(map, "sigoutindex", static_cast<uint64_t>(i));
        keys.emplace_back(replaceParams(map, "outamp$sigoutindex$Select"),
                          "/local/outampsel/" + std::to_string(i));
    }
    return keys;
}

std::vector<std::pair<std::string, std::string>> layoutIntegers(const SessionContext& session) {
    std::vector<std::pair<std::string, std::string>> keys(kLayoutIntegers.begin(), kLayoutIntegers.end());
    const auto selections = amplitudeSelections(session);
    keys.insert(keys.end(), selections.begin(), selections.end());
    return keys;
}

std::string deviceSerial(const SessionContext& session) {
    return session.device != nullptr ? session.device->getSerial() : std::string();
}

// The streamed nodes that the instrument connected now has, with its serial in place of the placeholder.
std::string restoredStreamingNodes(SessionContext& session, const std::string& saved) {
    const std::string serial = deviceSerial(session);
    std::vector<std::string> listed;
    if (session.connection != nullptr) {
        listed = session.connection->listNodes("/", kListAllNodes);
    }
    std::vector<std::string> savedPaths;
    boost::split(savedPaths, saved, [](char c) { return c == ','; });
    std::vector<std::string> kept;
    for (auto& path : savedPaths) {
        boost::replace_all(path, kDevicePlaceholder, serial);
        if (std::find(listed.begin(), listed.end(), path) != listed.end()) {
            kept.push_back(path);
        }
    }
    return boost::algorithm::join(kept, ",");
}

// "c" and the first number from `next` on that no element of the session holds.
std::string freeColumnId(const HTMLIdMap& ids, uint64_t& next) {
    while (ids.contains("c" + std::to_string(next))) {
        ++next;
    }
    return "c" + std::to_string(next++);
}

}  // namespace

void savePageLayout(HTMLObjectBase& root, ptree& tree) {
    SessionContext& session = *root.getSessionContext();
    HTMLPathSubscription& parameters = *session.getPathSubscription();
    for (const auto& [key, path] : layoutIntegers(session)) {
        tree.put(key, parameters.getInt(path));
    }
    std::string nodes = parameters.getString(kStreamingNodesPath);
    if (const std::string serial = deviceSerial(session); !serial.empty()) {
        boost::replace_all(nodes, serial, kDevicePlaceholder);
    }
    tree.put("streamingNodes", nodes);
    auto& columns = tree.add_child("columns", {});
    for (const auto& child : root.getChildren()) {
        if (const auto column = std::dynamic_pointer_cast<detail::HTMLColumn>(child)) {
            column->save(columns.add_child("column", {}));
        }
    }
}

void loadPageLayout(HTMLObjectBase& root, const ptree& tree, uint32_t version) {
    SessionContext& session = *root.getSessionContext();
    HTMLPathSubscription& parameters = *session.getPathSubscription();
    for (const auto& [key, path] : layoutIntegers(session)) {
        parameters.set(path, tree.get<int64_t>(key, parameters.getInt(path)));
    }
    HTMLObjectBase::Children previous;
    for (const auto& child : root.getChildren()) {
        if (std::dynamic_pointer_cast<detail::HTMLColumn>(child) != nullptr) {
            previous.insert(child);
        }
    }
    if (const auto columns = tree.get_child_optional("columns")) {
        uint64_t next = 0;
        for (const auto& [key, columnSettings] : *columns) {
            auto column = std::make_shared<detail::HTMLColumn>(freeColumnId(*session.idMap, next), "column",
                                                               root.getId(), &session);
            column->init();
            root.addChild(column);
            column->load(columnSettings, static_cast<int32_t>(version));
        }
        for (const auto& column : previous) {
            root.removeChild(column);
        }
    }
    const std::string saved =
        tree.get<std::string>("streamingNodes", parameters.getString(kStreamingNodesPath));
    parameters.set(kStreamingNodesPath, restoredStreamingNodes(session, saved));
    root.onResize(root.width, root.height);
    root.markChanged();
}

}  // namespace kelvor
