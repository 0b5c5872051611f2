/*
 * Turns paths into device paths and demodulator numbers, and keeps the subscribed marks of the
 * demodulator records. expandDemodPath() decides whether a path names one demodulator or all of
 * them and leaves the marking to the handlers it is given; markDemod() and markAllDemods() have
 * the signatures of those handlers.
 */
#include "module/ModulePaths.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>

#include <stdexcept>

#include "daq/DAQConnection.hpp"

namespace kelvor {

std::string expandRelativePath(const std::string& relativePath, const std::string& device) {
    const std::string path = !relativePath.empty() && relativePath.front() != '/'
                                 ? "/" + device + "/" + relativePath
                                 : relativePath;
    // The device name is lowered along with the path; an empty path stays empty.
    return boost::algorithm::to_lower_copy(path);
}

std::string extractDeviceFromPath(const std::string& path) {
    const std::size_t start = path.find_first_not_of('/');
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t end = path.find('/', start);
    return end == std::string::npos ? std::string() : path.substr(start, end - start);
}

std::vector<int64_t> listDemodIndices(DAQConnection& connection, const std::string& device) {
    std::vector<int64_t> indices;
    for (const std::string& name : connection.listNodes("/" + device + "/demods/", 0)) {
        indices.push_back(boost::lexical_cast<int64_t>(name));
    }
    return indices;
}

void expandDemodPath(const std::string& path, DemodSweepInfos& records, std::vector<uint64_t>& indices,
                     DAQConnection& connection, const std::string& device, const DemodIndexHandler& perIndex,
                     const AllDemodsHandler& all) {
    std::vector<std::string> parts;
    boost::algorithm::split(parts, path, [](char c) { return c == '/'; });
    const auto allDemods = [&] {
        // The handler runs before the loop because it may resize the records; the indices then
        // cover every record it leaves.
        all(records, connection, device);
        for (uint64_t index = 0; index < records.size(); ++index) {
            indices.push_back(index);
        }
    };
    // The leading slash makes parts[0] empty: "/dev1/demods/2/sample" splits into "", "dev1",
    // "demods", "2" and "sample", so the number is parts[3].
    if (parts.size() >= 4 && parts[2] == "demods") {
        if (parts.size() >= 5 && parts[3] != "*") {
            const auto index = boost::lexical_cast<uint64_t>(parts[3]);
            perIndex(records, index);
            indices.push_back(index);
        } else {
            allDemods();
        }
    } else if (path == "*") {
        allDemods();
    }
}

void markDemod(DemodSweepInfos& records, uint64_t index) {
    if (index >= records.size()) {
        records.resize(index + 1);
    }
    records[index].subscribed = true;
}

void markAllDemods(DemodSweepInfos& records, DAQConnection& connection, const std::string& device) {
    for (const int64_t index : listDemodIndices(connection, device)) {
        // The sign is tested before the cast, which would turn -1 into a huge index. Records
        // marked before the exception stay marked.
        if (index < 0 || static_cast<uint64_t>(index) >= records.size()) {
            throw std::out_of_range("invalid vector<T> subscript");
        }
        records[static_cast<std::size_t>(index)].subscribed = true;
    }
}

void clearDemod(DemodSweepInfos& records, uint64_t index) {
    // An index past the end has no mark to clear, so the list does not grow.
    if (index < records.size()) {
        records[index].subscribed = false;
    }
}

void clearAllDemods(DemodSweepInfos& records) {
    for (DemodSweepInfo& record : records) {
        record.subscribed = false;
    }
}

}  // namespace kelvor
