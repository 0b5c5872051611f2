// The AWG tab's fragments: the waveform table, the program editor and the assembly listing.
#include "awg/WaveLimits.hpp"
#include "base/BoundedMarkup.hpp"
#include "base/JsonParser.hpp"
#include "base/Logging.hpp"
#include "base/XmlEscape.hpp"
#include "device/HTMLTabAwg.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/UpdateFragment.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/property_tree/ptree.hpp>

#include <charconv>
#include <sstream>

namespace kelvor::detail {

namespace {

// A count of the descriptors; 0 when the text is no unsigned number.
uint64_t descriptorNumber(const std::string& text) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed: from_chars stops quietly at the first character that is no digit, so
    // "12a" parses as 12 with end short of the text. "1024" gives 1024, while "12a", "-1", " 5",
    // an empty text and a number past 64 bits all give 0.
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// Only the program text is escaped; mimeType goes in as it stands, so callers must pass a literal
// without quotes or backslashes.
std::string editorJson(const std::string& text, bool readOnly, const char* mimeType, bool heightChange) {
    std::string json = "{ \"program\": \"";
    appendFragmentJsonString(json, text);
    json += "\", \"readonly\": ";
    json += readOnly ? "true" : "false";
    json += ", \"mimetype\": \"";
    json += mimeType;
    json += "\", \"heightchange\": ";
    json += heightChange ? "true" : "false";
    json += "}";
    return json;
}

}  // namespace

void HTMLTabAwg::onChangeWaveformDescriptors(const std::string& /*path*/) {
    std::string text = waveformDescriptors->get();
    // An empty text keeps the rows of the last report, whereas a text that fails to parse empties
    // the table.
    if (text.empty()) {
        return;
    }
    escapeXml(text);
    boost::property_tree::ptree tree;
    try {
        readBoundedJson(text, "the waveform descriptors", tree, WaveLimits::descriptorBounds);
    } catch (const boost::property_tree::json_parser_error& error) {
        QO_LOG(logging::error) << "Error parsing JSON in awg program message: " << error.what();
        tree.clear();
    }
    std::vector<WaveformDescriptor> rows;
    for (const auto& [key, list] : tree) {
        if (!boost::algorithm::iequals(key, "waveforms")) {
            continue;
        }
        for (const auto& [unused, entry] : list) {
            WaveformDescriptor row;
            // The id comes from the row's position, counted on across repeated "waveforms" keys,
            // so it stays unique within the table: the third row ends in wr_2. The same waveform
            // can get another id with the next report.
            row.id = getId() + "wr_" + std::to_string(rows.size());
            for (const auto& [field, value] : entry) {
                const std::string& data = value.data();
                if (boost::algorithm::iequals(field, "name")) {
                    row.name = data;
                } else if (boost::algorithm::iequals(field, "filename")) {
                    row.filename = data;
                } else if (boost::algorithm::iequals(field, "function")) {
                    row.function = data;
                } else if (boost::algorithm::iequals(field, "channels")) {
                    row.channels = descriptorNumber(data);
                } else if (boost::algorithm::iequals(field, "length")) {
                    row.length = descriptorNumber(data);
                }
            }
            rows.push_back(std::move(row));
        }
    }
    waveforms = std::move(rows);
    waveformsChanged = true;
    markSelfChanged();
}

void HTMLTabAwg::onChangeAssembly(const std::string& /*path*/) {
    assemblyChanged = true;
    markSelfChanged();
}

std::string HTMLTabAwg::renderWaveformTable() {
    // The tbody carries the id that render names as its target, so the next replacement still
    // finds its element.
    std::string out = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><tbody id=\"" + childId("waveformsbody") + "\">\n";
    for (const WaveformDescriptor& row : waveforms) {
        out += "<tr id=\"" + row.id + "\">";
        for (const std::string& cell : {row.name, row.filename, std::to_string(row.channels),
                                        std::to_string(row.length), row.function}) {
            out += "<td>" + cell + "</td>";
        }
        out += "</tr>";
    }
    out += "</tbody>\n</html>\n";
    return out;
}

void HTMLTabAwg::onResize(int32_t oldWidth, int32_t oldHeight) {
    heightChanged = oldHeight != height;
    HTMLObjectBase::onResize(oldWidth, oldHeight);
    // Both editors carry the height flag in their JSON, so both are sent again; a change of width
    // alone marks neither.
    if (heightChanged) {
        programChanged = true;
        assemblyChanged = true;
        markSelfChanged();
    }
}

void HTMLTabAwg::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    // With no flag set, the render was not caused by a change noted here, so all three fragments
    // are written. If only assemblyChanged is set, full is false and the listing goes out alone.
    // This must be read before the flags are cleared below.
    const bool full = !waveformsChanged && !programChanged && !assemblyChanged;
    renderChildren(chunk, chunks);
    std::ostream& out = chunks.addChunk().stream;
    if (waveformsChanged || full) {
        waveformsChanged = false;
        writeUpdateFragment(out, childId("waveformsbody"), "replace", renderWaveformTable());
    }
    // Copied first because the program block clears heightChanged; without the copy the assembly
    // listing would miss a height change sent in the same pass.
    const bool heightChange = heightChanged;
    if (programChanged || full) {
        programChanged = false;
        heightChanged = false;
        // The editor is locked while awgEnable is set; with awgEnable unbound it stays editable.
        const bool readOnly = awgEnable && awgEnable->get();
        writeUpdateFragment(out, childId("seqprogram"), "string",
                            editorJson(programText, readOnly, "text/qoseqc", heightChange));
    }
    if (assemblyChanged || full) {
        assemblyChanged = false;
        heightChanged = false;
        writeUpdateFragment(out, childId("seqassembly"), "string",
                            editorJson(deviceAssembly->get(), true, "text/text", heightChange));
    }
}

}  // namespace kelvor::detail
