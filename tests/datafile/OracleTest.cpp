#include <cstdlib>
#include <fstream>
#include <numeric>

#include <gtest/gtest.h>

#include "DataFileTestSupport.hpp"
#include "datafile/CSVInterfaceWrapper.hpp"
#include "datafile/MATInterface.hpp"
#include "datafile/MATVisitor.hpp"
#include "node/NodeTree.hpp"

namespace kelvor::test {
namespace {

const std::string kOracleFolder = std::string(KELVOR_SOURCE_DIR) + "/tests/datafile/oracle";

void writeMat(MATBase& root, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    root.writeFile(out);
}

qoScopeWave countingShot(uint8_t sampleFormat) {
    qoScopeWave shot;
    shot.sampleFormat = sampleFormat;
    shot.channelCount = 2;
    shot.sampleCount = 1000;
    shot.data16.resize(2000);
    std::iota(shot.data16.begin(), shot.data16.end(), int16_t{0});
    return shot;
}

DAQNodeTree dev8Tree() {
    DAQNodeTree tree;
    std::vector<qoDemodSample> first(3);
    for (int i = 0; i < 3; ++i) {
        first[i].timestamp = 10 + i;
        first[i].x = 1 + i;
    }
    qoDemodSample second;
    second.x = 7;
    tree["/dev8/demods/0/sample"] = nodeOf<qoDemodSample>({first});
    tree["/dev8/demods/1/sample"] = nodeOf<qoDemodSample>({{second}});
    CoreImpedanceSample a;
    a.realz = 1;
    a.imagz = 2;
    CoreImpedanceSample b;
    b.realz = 3;
    b.imagz = 4;
    tree["/dev8/imps/0/sample"] = nodeOf<CoreImpedanceSample>({{a, b}});
    tree["/dev8/scopes/0/wave"] = nodeOf<qoScopeWave>({{countingShot(0), countingShot(4)}});
    qoWaveProperty unit;
    unit.name =
        "\xC2\xB0"
        "C";
    tree["/dev8/props"] = nodeOf<qoWaveProperty>({{unit}});
    return tree;
}

DAQNodeTree gridTree() {
    std::vector<qoDemodSample> samples(6);
    for (int i = 0; i < 6; ++i) {
        samples[i].x = i;
    }
    auto node = nodeOf<qoDemodSample>({samples});
    auto grid = boost::make_shared<ChunkHeaderSWTrigger>();
    grid->gridRows = 2;
    grid->gridCols = 3;
    node->chunks.back()->extraHeader = grid;
    DAQNodeTree tree;
    tree["/dev8/demods/0/sample"] = node;
    return tree;
}

// Every fixture goes to one folder, checked by one python3 run and one octave run.
TEST(Oracle, ScipyAndOctaveReadTheFiles) {
    TempFolder folder;
    const std::string& out = folder.path();
    writeMat(*createRootElement(dev8Tree()), out + "/dev8.mat");
    writeMat(*createRootElement(gridTree()), out + "/grid.mat");
    writeMat(*createRootElement(DAQNodeTree()), out + "/empty.mat");
    MATStruct x("", 1, 1, {"x"});
    x.setField(0, 0, 0, MATBasePtr(new MATArray<double>("", 1, 1, mxDOUBLE_CLASS, {2.0})));
    writeMat(x, out + "/x.mat");

    DAQNodeTree csvTree = dev8Tree();
    csvTree["/dev8/notes"] = nodeOf<std::string>({{"a;b \"quoted\"",
                                                   "\xC2\xB0"
                                                   "C"}});
    CSVInterfaceWrapper csv(out, "csv", 0, ";");
    csv.save(csvTree);

    const std::string python = "/usr/bin/python3 " + kOracleFolder + "/check_files.py " + out;
    EXPECT_EQ(std::system(python.c_str()), 0) << python;
    const std::string octave = "octave --no-gui --no-window-system --quiet --eval \"folder='" + out +
                               "'; source('" + kOracleFolder + "/check_mat.m')\"";
    EXPECT_EQ(std::system(octave.c_str()), 0) << octave;
    const std::string matdump = "matdump " + out + "/dev8.mat > /dev/null";
    EXPECT_EQ(std::system(matdump.c_str()), 0) << matdump;
    const std::string xmllint = "xmllint --noout " + out + "/csv_000/structure.xml";
    EXPECT_EQ(std::system(xmllint.c_str()), 0) << xmllint;
    const std::string crlf = "file " + out + "/csv_000/dev8_notes_00000.csv " + out +
                             "/csv_000/structure.xml | grep -c 'CRLF line terminators' | grep -qx 2";
    EXPECT_EQ(std::system(crlf.c_str()), 0) << crlf;
}

}  // namespace
}  // namespace kelvor::test
