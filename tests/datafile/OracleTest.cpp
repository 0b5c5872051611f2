/*
 * Writes MAT and CSV files from made-up trees and lets independent programs judge them. The
 * builder functions fill node trees with small, known values. The test stores them all in one
 * temporary folder and then runs python, octave, matdump, xmllint and file on the results. Each
 * tool reports through its exit status, so all files have to be written and closed before the
 * first command starts. The expected values live in the scripts of the oracle folder, and a
 * changed fixture value may need a change there.
 */
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numeric>

#include <gtest/gtest.h>

#include "DataFileTestSupport.hpp"
#include "datafile/CSVInterfaceWrapper.hpp"
#include "datafile/MATInterface.hpp"
#include "datafile/MATVisitor.hpp"
#include "node/NodeTree.hpp"
#include "support/CheckoutPaths.hpp"

namespace kelvor::test {
namespace {

const std::string kOracleFolder = sourceDir().string() + "/tests/datafile/oracle";

// The stream is closed on return, so the data has left its buffer before another program opens the
// file.
void writeMat(MATBase& root, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    root.writeFile(out);
}

// Two channels of 1000 samples need 2000 values. They count from 0 to 1999, which fits int16_t and
// makes a lost or misplaced value easy to see.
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
    // In nodeOf the outer braces list the chunks and the inner ones the records of a chunk, so
    // this node has one chunk with three samples.
    tree["/dev8/demods/0/sample"] = nodeOf<qoDemodSample>({first});
    tree["/dev8/demods/1/sample"] = nodeOf<qoDemodSample>({{second}});
    CoreImpedanceSample a;
    a.realz = 1;
    a.imagz = 2;
    CoreImpedanceSample b;
    b.realz = 3;
    b.imagz = 4;
    tree["/dev8/imps/0/sample"] = nodeOf<CoreImpedanceSample>({{a, b}});
    // Both shots hold the same data and differ only in sampleFormat, 0 and 4, so a difference
    // between them in the output comes from the format.
    tree["/dev8/scopes/0/wave"] = nodeOf<qoScopeWave>({{countingShot(0), countingShot(4)}});
    qoWaveProperty unit;
    unit.name =
        "\xC2\xB0"
        "C";
    tree["/dev8/props"] = nodeOf<qoWaveProperty>({{unit}});
    return tree;
}

// One chunk of six samples with a grid header of 2 rows and 3 columns. The sample count has to
// equal rows times cols, and x runs from 0 to 5 so that the order of the cells can be checked.
DAQNodeTree gridTree() {
    std::vector<qoDemodSample> samples(6);
    for (int i = 0; i < 6; ++i) {
        samples[i].x = i;
    }
    auto node = nodeOf<qoDemodSample>({samples});
    auto grid = boost::make_shared<ChunkHeaderSWTrigger>();
    grid->rows = 2;
    grid->cols = 3;
    node->chunks.back()->extraHeader = grid;
    DAQNodeTree tree;
    tree["/dev8/demods/0/sample"] = node;
    return tree;
}

std::vector<qoPwaWave> pwaWaves() {
    qoPwaWave first;
    first.timestamp = 100;
    first.samplecount = 4000;
    first.frequency = 1.5e6;
    first.inputselect = 2;
    first.oscselect = 1;
    first.harmonic = 3;
    first.type = 1;
    first.mode = 2;
    first.commensurable = 1;
    // The two waves have 3 and 2 bins, so the lengths differ between records of one node.
    first.bins = {{0.1, 1, -1, 10}, {0.2, 2, -2, 20}, {0.3, 3, -3, 30}};
    qoPwaWave second;
    second.timestamp = 200;
    second.samplecount = 8;
    second.frequency = 0.25;
    second.overflow = 1;
    second.bins = {{0.5, 4, 5, 7}, {0.75, 6, 7, 8}};
    return {first, second};
}

// Copies the values byte for byte into the record, so three uint16_t values become 6 bytes.
// elementType is not derived from V, and the caller has to pass a code that fits the type.
template <typename V>
CoreVectorData vector(uint64_t timestamp, uint32_t elementType, std::vector<V> values) {
    CoreVectorData record;
    record.timestamp = timestamp;
    record.elementType = elementType;
    record.data.resize(values.size() * sizeof(V));
    std::memcpy(record.data.data(), values.data(), record.data.size());
    return record;
}

std::vector<CoreVectorData> vectors() {
    // 65535 is the largest uint16_t and would show as -1 if it were read as signed.
    return {vector<uint16_t>(1, 1, {1, 2, 65535}), vector<double>(2, 5, {0.5, -1.25}),
            vector<char>(3, 6, {'a', 'b', 'c'}),   vector<uint8_t>(4, 0, {65, 66}),
            vector<uint8_t>(5, 9, {1, 2}),         vector<float>(6, 4, {1.5f, -2.0f})};
}

CoreSweeperWave sweeperWave() {
    CoreSweeperWave wave;
    wave.timestamp = 9;
    wave.samplecount = 2;
    wave.sweepmode = 2;
    wave.bandwidthmode = 1;
    // Every signal has as many values as samplecount says, here two, and the same holds for the
    // advisor and spectrum waves below.
    wave.doubleSignals = {{"frequency", {10, 20}}, {"r", {0.5, 0.25}}};
    wave.uintSignals = {{"count", {3, 4}}};
    return wave;
}

// Module results and the rarer instrument samples, one node of each kind.
DAQNodeTree resultsTree() {
    DAQNodeTree tree;
    tree["/dev8/pwas/0/wave"] = nodeOf<qoPwaWave>({pwaWaves()});
    tree["/dev8/vectors/0/data"] = nodeOf<CoreVectorData>({vectors()});
    tree["/dev8/tree"] =
        nodeOf<qoTreeChanged>({{qoTreeChanged{1, 1, "/dev8/a"}, qoTreeChanged{2, 2, "/dev8/b/c"}}});
    // The last two values have the top bit set, so reading them as signed 32-bit numbers would
    // make them negative.
    tree["/dev8/dios/0/input"] = nodeOf<qoDioSample>({{{10, 0x1}, {11, 0xff00ff00}, {12, 0xffffffff}}});
    // -5 needs a signed counter, and 70000 one wider than 16 bits.
    tree["/dev8/cnts/0/sample"] = nodeOf<CoreCounterSample>({{{5, -5, 3}, {6, 70000, 65535}}});
    CoreAdvisorWave advisor;
    advisor.timestamp = 7;
    advisor.samplecount = 3;
    advisor.flags = 1;
    advisor.signals = {{"grid", {1, 2, 3}}, {"x", {0.1, 0.2, 0.3}}, {"y", {-1, -2, -3}}};
    tree["/pid/bode"] = nodeOf<CoreAdvisorWave>({{advisor}});
    tree["/sweep/wave"] = nodeOf<CoreSweeperWave>({{sweeperWave()}});
    CoreSpectrumWave spectrum;
    spectrum.timestamp = 11;
    spectrum.samplecount = 2;
    spectrum.spectrummode = 1;
    spectrum.window = 3;
    spectrum.bandwidth = 10;
    spectrum.rate = 1e3;
    spectrum.center = 1e6;
    spectrum.resolution = 0.5;
    spectrum.aliasingreject = 2;
    spectrum.nenbw = 1.5;
    spectrum.overlap = 0.25;
    spectrum.doubleSignals = {{"grid", {-1, 1}}, {"r", {1e-3, 2e-3}}};
    tree["/fft/wave"] = nodeOf<CoreSpectrumWave>({{spectrum}});
    // Three chunks with an empty one in the middle, so a writer that skips empty chunks would
    // shift the last value.
    auto history = nodeOf<CoreDouble>({{{1, 0.5}, {2, 1.5}}, {}, {{3, 2.5}}});
    history->flag = true;
    tree["/dev8/history"] = history;
    auto emptyCell = nodeOf<CoreDouble>({{}});
    emptyCell->flag = true;
    tree["/dev8/emptycell"] = emptyCell;
    // A node with a node below it keeps its value in the field "value".
    tree["/dev8/level"] = nodeOf<CoreDouble>({{{4, 8.5}}});
    tree["/dev8/level/sub"] = nodeOf<CoreDouble>({{{5, 9.5}}});
    return tree;
}

// The CSV layouts whose lines vary with the data: scope shots of both layouts, PWA, vectors, sweeps.
DAQNodeTree wavesTree() {
    qoScopeWave newer;
    newer.timestamp = 50;
    newer.triggertimestamp = 45;
    newer.dt = 1e-6;
    newer.channelenable = {1, 1, 0, 0};
    newer.channelinput = {0, 1, 2, 3};
    newer.triggerenable = 1;
    newer.triggerinput = 9;
    newer.channelbwlimit = {1, 0, 1, 0};
    newer.channelmath = {0, 0, 2, 0};
    newer.channelscaling = {1, 0.5, 1, 1};
    newer.sequencenumber = 7;
    newer.segmentnumber = 2;
    newer.blocknumber = 3;
    newer.totalsamples = 4;
    newer.datatransfermode = 1;
    newer.channelCount = 2;
    newer.sampleCount = 2;
    // Two channels of two samples need four values here. The older shot below holds three, an odd
    // number that cannot be split over two channels.
    newer.data16 = {1, -2, 3, -4};
    qoScopeWave older;
    older.timestamp = 60;
    older.dt = 2e-6;
    older.channelinput[0] = 1;
    older.triggerinput = 3;
    older.channelbwlimit[0] = 1;
    older.data16 = {5, 6, -7};
    DAQNodeTree tree;
    // nodeOf gets 1 for this node and 0 for the next, so the two scope nodes differ in that
    // argument as well as in the fields filled.
    tree["/dev8/scopes/0/wave"] = nodeOf<qoScopeWave>({{newer}}, 1);
    tree["/dev8/scopes/1/wave"] = nodeOf<qoScopeWave>({{older}}, 0);
    tree["/dev8/pwas/0/wave"] = nodeOf<qoPwaWave>({pwaWaves()});
    tree["/dev8/vectors/0/data"] = nodeOf<CoreVectorData>({vectors()});
    tree["/sweep/wave"] = nodeOf<CoreSweeperWave>({{sweeperWave()}});
    return tree;
}

// Every fixture goes to one folder, checked by one python3 run and one octave run.
TEST(Oracle, ScipyAndOctaveReadTheFiles) {
    TempFolder folder;
    const std::string& out = folder.path();
    writeMat(*createRootElement(dev8Tree()), out + "/dev8.mat");
    writeMat(*createRootElement(gridTree()), out + "/grid.mat");
    writeMat(*createRootElement(DAQNodeTree()), out + "/empty.mat");
    writeMat(*createRootElement(resultsTree()), out + "/results.mat");
    // A file made without a node tree: the one field of the struct becomes the variable x with the
    // value 2.
    MATStruct x("", 1, 1, {"x"});
    x.setField(0, 0, 0, MATBasePtr(new MATArray<double>("", 1, 1, mxDOUBLE_CLASS, {2.0})));
    writeMat(x, out + "/x.mat");

    // A copy that gains a text node only after dev8.mat was written, so the notes go to the CSV
    // files alone. The text contains the separator passed below, double quotes and a non-ASCII
    // character, which puts the quoting to the test.
    DAQNodeTree csvTree = dev8Tree();
    csvTree["/dev8/notes"] = nodeOf<std::string>({{"a;b \"quoted\"",
                                                   "\xC2\xB0"
                                                   "C"}});
    CSVInterfaceWrapper csv(out, "csv", 0, ";");
    csv.save(csvTree);
    // The other base name keeps these files in waves_000, apart from csv_000 in the same folder.
    CSVInterfaceWrapper waves(out, "waves", 0, ",");
    waves.save(wavesTree());

    const std::string python = "/usr/bin/python3 " + kOracleFolder + "/check_files.py " + out;
    // system returns 0 only if the command ran and succeeded. A tool that is not installed makes
    // the shell return a nonzero status and so fails the test too.
    EXPECT_EQ(std::system(python.c_str()), 0) << python;
    // folder is assigned before the script is sourced, so the script can use it. The double quotes
    // are for the shell and the single quotes for octave.
    const std::string octave = "octave --no-gui --no-window-system --quiet --eval \"folder='" + out +
                               "'; source('" + kOracleFolder + "/check_mat.m')\"";
    EXPECT_EQ(std::system(octave.c_str()), 0) << octave;
    // The printed dump is thrown away; what counts is that matdump can walk through the whole
    // file.
    const std::string matdump = "matdump " + out + "/dev8.mat > /dev/null";
    EXPECT_EQ(std::system(matdump.c_str()), 0) << matdump;
    // Without a schema this checks only that the XML is well formed.
    const std::string xmllint = "xmllint --noout " + out + "/csv_000/structure.xml";
    EXPECT_EQ(std::system(xmllint.c_str()), 0) << xmllint;
    const std::string crlf = "file " + out + "/csv_000/dev8_notes_00000.csv " + out +
                             "/csv_000/structure.xml | grep -c 'CRLF line terminators' | grep -qx 2";
    EXPECT_EQ(std::system(crlf.c_str()), 0) << crlf;
}

}  // namespace
}  // namespace kelvor::test
