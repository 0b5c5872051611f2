/*
 * Turns a node's chunks into CSV text and, when the folder is to be finished, into a structure
 * entry that describes the written files. writeNode() starts the work: the node calls back the
 * visit() for its type, which hands over to writeChunks(), and that passes each element to
 * writeElement(). Text is built in the member `line`, which is cleared and reused for each write.
 * Line, chunk and part counts live in the shared CSVFile, so they do not end with this object.
 */
#include "datafile/WriteNodeToXML.hpp"

#include <boost/property_tree/ptree.hpp>

#include "datafile/CSVInterfaceWrapper.hpp"
#include "datafile/CSVLayouts.hpp"
#include "datafile/NodeValues.hpp"
#include "node/Data.hpp"

namespace kelvor {

namespace {

// From `next` on, the gaps that end at or before the element: their lines go in front of its row.
template <typename T>
std::span<const SampleGap> gapsBefore(const std::vector<SampleGap>& gaps, std::size_t& next,
                                      const T& element) {
    // `next` keeps its place between calls, so this relies on gaps ordered by `after` and elements
    // ordered by time. With gaps at 100, 200 and 300, `next` at 0 and a timestamp of 250, the
    // first two are returned and `next` becomes 2. A type without a timestamp gets an empty span
    // and leaves `next` alone.
    const std::size_t first = next;
    if constexpr (requires { element.timestamp; }) {
        while (next < gaps.size() && gaps[next].after <= element.timestamp) {
            ++next;
        }
    }
    return {gaps.data() + first, next - first};
}

}  // namespace

WriteNodeToXML::WriteNodeToXML(std::string path, std::shared_ptr<CSVFile> csvFile, bool finish)
    : nodePath(std::move(path)), file(std::move(csvFile)), finishDirectory(finish) {}

uint64_t WriteNodeToXML::writeNode(qoNode& node) {
    try {
        node.accept(*this);
    } catch (...) {
        file->closePart();
        throw;
    }
    // Stands outside the try, so an exception from this close reaches the caller without a second
    // close.
    file->closePart();
    // Still the initial 0 if the node led only to visitEmpty().
    return result;
}

template <typename T>
void WriteNodeToXML::writeElement(const T& element, bool typeFlag, std::span<const SampleGap> gaps) {
    // Must come before the test for the header, so that a part started here gets its header ahead
    // of this element.
    file->startNextPartIfFull();
    line.clear();
    CSVLine cells(line, file->separator, file->decimalMark);
    if (file->lines == 0) {
        CSVLayout<T>::header(cells, element, typeFlag);
        file->lines += CSVLayout<T>::headerLines;
    }
    appendGapLines(cells, gaps);
    file->lines += CSVLayout<T>::rows(cells, file->chunkCount, element, typeFlag);
    file->stream().write(line.data(), static_cast<std::streamsize>(line.size()));
    file->noteSize();
}

void WriteNodeToXML::appendGapLines(CSVLine& cells, std::span<const SampleGap> gaps) {
    for (const SampleGap& gap : gaps) {
        // A comment line: the rows keep their columns, and readers that skip "#" lines read on.
        cells.raw("# gap: " + describeSampleGap(gap)).end();
        ++file->lines;
    }
}

template <typename T>
void WriteNodeToXML::writeChunks(const qoData<T>& node) {
    file->folderCounter = file->directories.ensure();
    const bool typeFlag = node.timestamped != 0;
    for (const auto& chunk : node.chunks) {
        uint64_t n = chunk->data.size();
        if (n > 0) {
            file->openPart();
            // Gaps belong to their chunk, so the position starts again with each one.
            std::size_t nextGap = 0;
            for (const T& element : chunk->data) {
                writeElement(element, typeFlag, gapsBefore(chunk->gaps, nextGap, element));
            }
            // Gaps later than the last row have no row to stand in front of and go at the end of
            // the chunk. For types without a timestamp these are all the gaps of the chunk.
            if (nextGap < chunk->gaps.size()) {
                line.clear();
                CSVLine cells(line, file->separator, file->decimalMark);
                appendGapLines(cells, std::span(chunk->gaps).subspan(nextGap));
                file->stream().write(line.data(), static_cast<std::streamsize>(line.size()));
                file->noteSize();
            }
        } else {
            // An empty chunk yields at most one row, the held last value, and only for layouts
            // that ask for it. With chunks of 3, 0 and 0 elements and the flag still unset, sizes
            // 3 and 1 are recorded; the third chunk is skipped and not counted.
            if (!CSVLayout<T>::useLastValue || file->lastValueWritten) {
                continue;
            }
            file->openPart();
            writeElement(heldLastValue(node), typeFlag, {});
            file->lastValueWritten = true;
            n = 1;
        }
        ++file->chunkCount;
        file->addChunkSize(n);
    }
    if (finishDirectory) {
        // The entry reads the file's part number, counts and lists, so it is made before the
        // directory is closed.
        addStructureEntry<T>(typeFlag);
        file->closeDirectory();
    }
    // Read last, so that a change of the counter made while closing is part of the result.
    result = file->folderCounter;
}

template <typename T>
void WriteNodeToXML::addStructureEntry(bool typeFlag) {
    const CSVDescription& description = CSVLayout<T>::description(typeFlag);
    // A layout without a type text gets no entry.
    if (!description.typeText) {
        return;
    }
    boost::property_tree::ptree entry;
    entry.put("<xmlattr>.key", nodePath);
    entry.put("type.<xmlattr>.description", description.typeText);
    entry.put("files", file->fileList());
    // Parts are numbered from 0: a last part of 2 means three files.
    entry.put("file_count", file->part + 1);
    entry.put("chunk_count", file->chunkCount);
    entry.put("chunk_size", file->chunkSizeList());
    boost::property_tree::ptree signals;
    for (std::size_t i = 0; i < description.columns.size(); ++i) {
        const CSVColumn& column = description.columns[i];
        // Only the last column can stand for a variable number of columns. With three columns and
        // the repeat flag set the keys are col1, col2 and col3-n.
        const bool repeats = description.lastColumnRepeats && i + 1 == description.columns.size();
        const std::string key = "col" + std::to_string(i + 1) + (repeats ? "-n" : "");
        boost::property_tree::ptree attributes;
        attributes.put("name", column.name);
        attributes.put("datatype", column.datatype);
        attributes.put("signal", column.signal);
        boost::property_tree::ptree columnElement;
        columnElement.add_child("<xmlattr>", attributes);
        signals.push_back({key, columnElement});
    }
    entry.add_child("signals", signals);
    file->owner.addStructureEntry(file->folderCounter, std::move(entry));
}

// This and the overloads below do the same for their own type; each one is also what instantiates
// writeChunks() for that type in this file.
void WriteNodeToXML::visit(qoData<CoreCounterSample>& node) {
    writeChunks(node);
}
void WriteNodeToXML::visit(qoData<CoreImpedanceSample>& node) {
    writeChunks(node);
}
void WriteNodeToXML::visit(qoData<CoreVectorData>& node) {
    writeChunks(node);
}
void WriteNodeToXML::visit(qoData<CoreAsyncReply>& node) {
    writeChunks(node);
}
void WriteNodeToXML::visit(qoData<CoreAdvisorWave>& node) {
    writeChunks(node);
}
void WriteNodeToXML::visit(qoData<CoreSpectrumWave>& node) {
    writeChunks(node);
}
void WriteNodeToXML::visit(qoData<CoreSweeperWave>& node) {
    writeChunks(node);
}
void WriteNodeToXML::visit(qoData<qoWaveProperty>& node) {
    writeChunks(node);
}
void WriteNodeToXML::visit(qoData<qoTreeChanged>& node) {
    writeChunks(node);
}
void WriteNodeToXML::visit(qoData<qoScopeWave>& node) {
    writeChunks(node);
}
void WriteNodeToXML::visit(qoData<qoPwaWave>& node) {
    writeChunks(node);
}
void WriteNodeToXML::visit(qoData<CoreDouble>& node) {
    writeChunks(node);
}
void WriteNodeToXML::visit(qoData<qoDioSample>& node) {
    writeChunks(node);
}
void WriteNodeToXML::visit(qoData<qoAuxInSample>& node) {
    writeChunks(node);
}
void WriteNodeToXML::visit(qoData<qoDemodSample>& node) {
    writeChunks(node);
}
void WriteNodeToXML::visit(qoData<uint64_t>& node) {
    writeChunks(node);
}
void WriteNodeToXML::visit(qoData<CoreInteger>& node) {
    writeChunks(node);
}
void WriteNodeToXML::visit(qoData<std::string>& node) {
    writeChunks(node);
}

}  // namespace kelvor
