#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "datafile/CSVFile.hpp"
#include "datafile/NumberedDirectories.hpp"
#include "node/NodeTree.hpp"

namespace kelvor {

// Saves node trees as CSV files, one per node path, in directory/base_NNN with a structure.xml written
// when a save finishes the folder. A folder that exists when a new one is started is never reused: the
// next free number is taken. A failed save is undone: its lines are cut off and the counters stay.
class CSVInterfaceWrapper {
public:
    CSVInterfaceWrapper(const std::string& directory, const std::string& baseName, uint64_t directoryCounter,
                        const std::string& separator);
    // Completes the open parts of every file.
    ~CSVInterfaceWrapper();

    // Writes the tree and finishes the folder; returns the directory counter.
    uint64_t save(const DAQNodeTree& tree);
    // Finishes the folder when the tree's stop flag is set.
    uint64_t saveTree(const DAQNodeTree& tree);
    uint64_t saveFiltered(const DAQNodeTree& tree, const std::vector<std::string>& paths);
    // Bytes the files wrote into their current folders.
    uint64_t savedBytes() const;
    // Moves on to a higher folder number; a lower one is ignored.
    void setDirectoryCounter(uint64_t counter);
    uint64_t getDirectoryCounter() const { return directories.counter(); }
    void setSeparator(const std::string& text) { separator = text; }
    // The locale of the numbers ("fr-CH" writes a decimal comma, csvDecimalMark).
    void setLocale(const std::string& text) { locale = text; }

    void putHeader();
    void clearStructure();
    // Writes structure.xml into the folder; a missing folder is logged and skipped.
    void writeStructureXml(const std::string& directoryPath);
    // Appends a node entry under the element of the folder of the counter.
    void addStructureEntry(uint64_t counter, boost::property_tree::ptree entry);

    std::string author = "Norvale AG";
    std::string description = "Velmar Data Structure";

private:
    template <typename Filter>
    uint64_t save1Lookup(const DAQNodeTree& tree, bool finishDirectory, const Filter& filter);

    boost::property_tree::ptree structure;
    // Before the files, whose parts name their folders when they complete on destruction.
    NumberedDirectories directories;
    std::map<std::string, std::shared_ptr<CSVFile>> files;
    std::string separator;
    std::string locale;
};

}  // namespace kelvor
