#pragma once

#include "UiTestSession.hpp"
#include "ui/HTMLObjectBase.hpp"
#include "ui/ResponseChunk.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace kelvor::test {

// The element that holds the controls under test, as a page or a tab would.
class TestParent : public HTMLObjectBase {
public:
    explicit TestParent(const PageServices& context) : HTMLObjectBase("page", "", "all", context) {}
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override { renderChildren(chunk, chunks); }
};

// One render step of the element, as the render pass gives it: all chunks joined. A depth above 0
// renders it inside an enclosing replace fragment.
inline std::string renderStep(HTMLObjectBase& element, int32_t depth = 0) {
    ResponseChunkList chunks;
    ResponseChunk& first = chunks.addChunk();
    first.depth = depth;
    element.renderIfChanged(first, chunks);
    std::string text;
    for (const ResponseChunk& chunk : chunks.getChunks()) {
        text += chunk.stream.str();
    }
    return text;
}

inline boost::property_tree::ptree parseXml(const std::string& xml) {
    std::istringstream in(xml);
    boost::property_tree::ptree tree;
    boost::property_tree::read_xml(in, tree, boost::property_tree::xml_parser::trim_whitespace);
    return tree;
}

inline std::string writeXml(const boost::property_tree::ptree& tree) {
    std::ostringstream out;
    boost::property_tree::write_xml(out, tree);
    std::string text = out.str();
    // Without the declaration line.
    return text.substr(text.find('\n') + 1);
}

// Runs the python script on the fragments of one answer, wrapped in one element as the page reads them
// (python's reader is as strict as a browser's XML parser); what it prints, errors included.
inline std::string runPythonOnFragments(const std::string& script, const std::string& fragments) {
    const auto folder = std::filesystem::temp_directory_path();
    const auto input = folder / ("kelvor-fragments-" + std::to_string(::getpid()) + ".xml");
    std::ofstream(input) << "<reply>" << fragments << "</reply>";
    const std::string command = "/usr/bin/python3 -c \"$KELVOR_CHECK\" " + input.string() + " 2>&1";
    ::setenv("KELVOR_CHECK", script.c_str(), 1);
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
            output.append(buffer, n);
        }
        ::pclose(pipe);
    }
    std::filesystem::remove(input);
    return output;
}

// Reads the fragments as the browser does (an XML parser) and decodes the JSON of every "tree" and
// "selectoptions" fragment with python's json.loads. One line per such fragment: its target, a blank and
// the decoded value re-written with sorted keys; "ERROR <message>" where a fragment does not parse.
inline std::string decodeJsonFragments(const std::string& fragments) {
    return runPythonOnFragments("import sys, json, xml.etree.ElementTree as ET\n"
                                "for d in ET.parse(sys.argv[1]).getroot().iter('data'):\n"
                                "    if d.get('type') in ('tree', 'selectoptions'):\n"
                                "        try:\n"
                                "            print(d.get('childid'), json.dumps(json.loads(d.text or ''), sort_keys=True))\n"
                                "        except Exception as e:\n"
                                "            print('ERROR', d.get('childid'), e)\n",
                                fragments);
}

// What the page's XML reader says of one answer: empty when it reads, else the error with the line there.
inline std::string xmlReadError(const std::string& fragments) {
    return runPythonOnFragments("import sys, xml.etree.ElementTree as ET\n"
                                "try:\n"
                                "    ET.parse(sys.argv[1])\n"
                                "except ET.ParseError as e:\n"
                                "    line = open(sys.argv[1], encoding='utf-8', errors='replace').read().split('\\n')[e.position[0] - 1]\n"
                                "    print(e, '|', line[max(0, e.position[1] - 80):e.position[1] + 80])\n",
                                fragments);
}

}  // namespace kelvor::test
