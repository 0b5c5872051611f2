/*
 * Saves node trees into numbered folders, with one CSV file object per node path and a
 * structure.xml for a finished folder. The public saves differ in their filter and in whether they
 * finish the folder; all run through save1Lookup, which hands each included node to a writer bound
 * to the file of its path. Files, property tree and directory counter live on between saves, so a
 * mark of each file is taken before its node is written, and a throw rolls everything back.
 */
#include "datafile/CSVInterfaceWrapper.hpp"

#include <unistd.h>
#include <ctime>
#include <sstream>

#include <boost/algorithm/string/replace.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "datafile/CSVNumberFormat.hpp"
#include "datafile/DataFileNames.hpp"
#include "datafile/NodeValues.hpp"
#include "datafile/SafeFile.hpp"
#include "datafile/SaveFilter.hpp"
#include "datafile/WriteNodeToXML.hpp"

namespace kelvor {

namespace {

// As 2016-Aug-26 14:03:12.
std::string dateText() {
    const std::tm local = localTimeNow();
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%b-%d %H:%M:%S", &local);
    return text;
}

// The folder name as one XML element name: characters an XML name cannot hold become "_".
std::string xmlElementName(const std::string& name) {
    std::string result = name;
    // A digit, hyphen or dot is kept except in first place, where an XML name may not have it: "2a
    // b.1" becomes "_a_b.1".
    for (std::size_t i = 0; i < result.size(); ++i) {
        const char c = result[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool inner = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!letter && !(i > 0 && inner)) {
            result[i] = '_';
        }
    }
    return result;
}

}  // namespace

CSVInterfaceWrapper::CSVInterfaceWrapper(const std::string& directoryName, const std::string& base,
                                         uint64_t counter, const std::string& cellSeparator)
    : directories(directoryName, base, counter), separator(cellSeparator) {}

CSVInterfaceWrapper::~CSVInterfaceWrapper() = default;

uint64_t CSVInterfaceWrapper::save(const DAQNodeTree& tree) {
    return save1Lookup(tree, true, SaveUnfiltered{});
}

uint64_t CSVInterfaceWrapper::saveTree(const DAQNodeTree& tree) {
    return save1Lookup(tree, tree.stopFlag, SaveUnfiltered{});
}

uint64_t CSVInterfaceWrapper::saveFiltered(const DAQNodeTree& tree, const std::vector<std::string>& paths) {
    return save1Lookup(tree, false, SaveFiltered{paths});
}

uint64_t CSVInterfaceWrapper::savedBytes() const {
    uint64_t total = 0;
    for (const auto& [path, file] : files) {
        total += file->folderBytes();
    }
    return total;
}

void CSVInterfaceWrapper::setDirectoryCounter(uint64_t counter) {
    if (counter <= directories.counter()) {
        return;
    }
    directories.moveTo(counter);
    for (auto& [path, file] : files) {
        // A file still in an earlier folder completes it and starts the new one afresh.
        if (file->folderCounter < counter) {
            file->closeDirectory();
            file->folderCounter = counter;
        }
    }
}

void CSVInterfaceWrapper::putHeader() {
    structure.put("root.header.version", 1.0);
    structure.put("root.header.date", dateText());
    structure.put("root.header.sessionID", "sessionID");
    structure.put("root.header.author", author);
    structure.put("root.header.description", description);
}

void CSVInterfaceWrapper::clearStructure() {
    structure.clear();
}

void CSVInterfaceWrapper::addStructureEntry(uint64_t counter, boost::property_tree::ptree entry) {
    // get_child throws when "root" is missing, so putHeader must have run since the last
    // clearStructure; save1Lookup sees to that.
    auto& root = structure.get_child("root");
    const std::string name = xmlElementName(numberedDirectoryName(directories.baseName(), counter));
    // The first entry of a folder creates the folder's element and later ones join it, so one
    // folder does not show up twice.
    auto found = root.find(name);
    auto& folder = found == root.not_found() ? root.push_back({name, {}})->second : found->second;
    folder.push_back({"node", std::move(entry)});
}

void CSVInterfaceWrapper::writeStructureXml(const std::string& directoryPathName) {
    if (::access(directoryPathName.c_str(), F_OK) != 0) {
        QO_LOG(logging::error) << "Directory to write structure.xml does not exist: " << directoryPathName;
        return;
    }
    std::ostringstream xml;
    boost::property_tree::write_xml(
        xml, structure, boost::property_tree::xml_writer_make_settings<std::string>(' ', 2, "utf-8"));
    std::string text = xml.str();
    // This works on the finished text, so line feeds inside values such as the description change
    // as well.
    boost::algorithm::replace_all(text, "\n", "\r\n");
    AtomicOutputFile file(directoryPathName + "/structure.xml");
    file.stream().write(text.data(), static_cast<std::streamsize>(text.size()));
    file.commit();
}

template <typename Filter>
uint64_t CSVInterfaceWrapper::save1Lookup(const DAQNodeTree& tree, bool finishDirectory,
                                          const Filter& filter) {
    directories.checkNames();
    putHeader();
    // Taken before the first node is written, so that the catch block can put the directories back
    // to where the save began.
    const uint64_t startCounter = directories.counter();
    const bool startReady = directories.ready();
    std::vector<std::pair<std::shared_ptr<CSVFile>, CSVFile::Mark>> marks;
    std::vector<std::string> created;
    bool wrote = false;
    uint64_t result = 0;
    try {
        for (const auto& [path, node] : tree) {
            auto found = files.find(path);
            if (!filter.includes(path)) {
                if (found != files.end()) {
                    found->second->forgetBytes();
                }
                continue;
            }
            if (found == files.end()) {
                found = files.emplace(path, std::make_shared<CSVFile>(path, *this, directories)).first;
                created.push_back(path);
            }
            const std::shared_ptr<CSVFile>& file = found->second;
            // Separator, locale and folder may have changed since the file was last written, so
            // they are set again for each node.
            file->separator = separator;
            file->decimalMark = csvDecimalMark(locale, separator);
            file->folderCounter = directories.counter();
            marks.emplace_back(file, file->mark());
            WriteNodeToXML writer(path, file, finishDirectory);
            // The highest counter a writer returns wins: 3, 5 and 4 give 5, and the directories
            // move there after the loop.
            result = std::max(result, writer.writeNode(*node));
            wrote = true;
        }
        if (finishDirectory) {
            // Stands inside the try, so a failure to write structure.xml undoes the whole save,
            // and before moveTo, so it uses the counter as the writers left it.
            writeStructureXml(directories.path(directories.counter()));
        }
    } catch (...) {
        for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
            it->first->rollBack(it->second);
        }
        // Files made by this save go, so that a later save starts them anew. One that has a mark
        // is still owned by the list of marks and is destroyed only when the function is left,
        // after the directories are restored.
        for (const std::string& path : created) {
            files.erase(path);
        }
        directories.restore(startCounter, startReady);
        clearStructure();
        putHeader();
        throw;
    }
    if (finishDirectory) {
        clearStructure();
        // Puts "root" back for the entries of the next folder, which starts with the header alone.
        putHeader();
    }
    // An empty save keeps the counter.
    if (wrote) {
        directories.moveTo(result);
    }
    return directories.counter();
}

}  // namespace kelvor
