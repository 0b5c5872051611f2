/*
 * Keeps the nodes that describe an impedance calibration in step with the documents written to it.
 * A changed node is matched by its path: a written document updates the validity flag and info
 * text beside it, while a store command marks the valid documents as stored and then clears
 * itself. Validity isn't remembered between calls; the document is parsed again each time it is
 * needed. The nodes changed on the way are collected for the caller, without the one that started
 * it unless the store command resets it.
 */
#include "sim/ImpedanceCalibrations.hpp"
#include "sim/SimInputLimits.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <regex>
#include <sstream>
#include <utility>

namespace kelvor {

namespace {

struct CalibrationDocument {
    bool valid = false;
    std::string time;
    std::string comment;
};

// Gives valid = false for a document that can't be parsed, has no mode or has no measured trace,
// so callers need not handle property tree errors.
CalibrationDocument readCalibrationDocument(const std::string& bytes, bool internal) {
    CalibrationDocument document;
    try {
        boost::property_tree::ptree tree;
        readBoundedJson(bytes, "a calibration document", tree, SimInputLimits::calibrationDocument);
        const std::string mode = tree.get<std::string>("HEADER.MODE", "");
        // The last test ties the document to its node: mode INTERNAL is accepted for the internal
        // calibration alone, and other modes for the user one alone.
        if (mode.empty() || mode == "NONE" || (mode == "INTERNAL") != internal) {
            return document;
        }
        // A trace beside the grid is a measured one: the document leaves out those that were not.
        bool measured = false;
        for (const auto& entry : tree.get_child("TRACES", {})) {
            // One trace with at least two entries is enough.
            measured = measured || entry.second.get_child("TRACE", {}).size() > 1;
        }
        document.valid = measured;
        document.time = tree.get<std::string>("HEADER.TIME", "");
        document.comment = tree.get<std::string>("HEADER.COMMENT", "");
    } catch (const boost::property_tree::ptree_error&) {
        document.valid = false;
    }
    return document;
}

// Keeps an empty document ("No user calibration") apart from one that fails the check ("Invalid
// user calibration"). A valid one reads "User calibration of TIME: COMMENT (stored)", where the
// comment and the last word depend on the document and on `stored`.
std::string calibrationInfoText(const std::string& bytes, bool internal, bool stored) {
    const std::string kind = internal ? "internal" : "user";
    if (bytes.empty()) {
        return "No " + kind + " calibration";
    }
    const CalibrationDocument document = readCalibrationDocument(bytes, internal);
    if (!document.valid) {
        return "Invalid " + kind + " calibration";
    }
    std::string text = (internal ? "Internal" : "User") + std::string(" calibration of ") + document.time;
    if (!document.comment.empty()) {
        text += ": " + document.comment;
    }
    return stored ? text + " (stored)" : text;
}

}  // namespace

SimImpedanceCalibrations::SimImpedanceCalibrations(SimNodeTree& tree, std::string serial)
    : tree_(tree), prefix_("/" + std::move(serial) + "/imps/") {}

std::vector<SimNode*> SimImpedanceCalibrations::followSetting(const SimNode& changed, std::uint64_t now) {
    std::vector<SimNode*> followers;
    if (changed.path.compare(0, prefix_.size(), prefix_) != 0) {
        return followers;
    }
    // For the rest "0/calib/user/data" the groups are "0/calib/", "user" and "data". The whole
    // rest must match, so the valid and info nodes written here never trigger a further update.
    static const std::regex calibrationNode(R"(([0-9]+/calib/)(user|internal)/(data|store))");
    std::smatch match;
    const std::string rest = changed.path.substr(prefix_.size());
    if (!std::regex_match(rest, match, calibrationNode)) {
        return followers;
    }
    const std::string calib = prefix_ + match[1].str();
    // Data is handled for both kinds. A store counts only on the internal node and with a value
    // other than 0, so the reset to 0 starts nothing.
    if (match[3] == "data") {
        documentWritten(calib, match[2] == "internal", changed.bytes, now, followers);
    } else if (match[2] == "internal" && changed.integerValue != 0) {
        store(calib, now, followers);
    }
    return followers;
}

void SimImpedanceCalibrations::documentWritten(const std::string& calib, bool internal, const std::string& document,
                                               std::uint64_t now, std::vector<SimNode*>& changed) {
    const std::string kind = calib + (internal ? "internal/" : "user/");
    setNode(kind + "valid", readCalibrationDocument(document, internal).valid ? 1 : 0, now, changed);
    setNode(kind + "info", calibrationInfoText(document, internal, false), now, changed);
}

// One command covers both the user and the internal document. One that is missing or invalid is
// passed over and keeps its info text.
void SimImpedanceCalibrations::store(const std::string& calib, std::uint64_t now, std::vector<SimNode*>& changed) {
    for (const char* kind : {"user/", "internal/"}) {
        const std::string base = calib + kind;
        const SimNode* data = tree_.find(base + "data");
        const bool internal = kind == std::string("internal/");
        if (data == nullptr || !readCalibrationDocument(data->bytes, internal).valid) {
            continue;
        }
        setNode(base + "info", calibrationInfoText(data->bytes, internal, true), now, changed);
    }
    // Runs even if nothing was stored, so the command node returns to 0 and can be set again.
    setNode(calib + "internal/store", 0, now, changed);
}

// A path the tree doesn't have is ignored. An equal value leaves the time stamp alone and reports
// no change.
void SimImpedanceCalibrations::setNode(const std::string& path, std::int64_t value, std::uint64_t now,
                                       std::vector<SimNode*>& changed) {
    SimNode* node = tree_.find(path);
    if (node != nullptr && node->integerValue != value) {
        node->integerValue = value;
        node->timestamp = now;
        changed.push_back(node);
    }
}

void SimImpedanceCalibrations::setNode(const std::string& path, const std::string& text, std::uint64_t now,
                                       std::vector<SimNode*>& changed) {
    SimNode* node = tree_.find(path);
    if (node != nullptr && node->bytes != text) {
        node->bytes = text;
        node->timestamp = now;
        changed.push_back(node);
    }
}

}  // namespace kelvor
