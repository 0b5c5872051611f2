/*
 * Checks how recorded data is arranged as MAT structs and arrays: first single chunks through
 * MATInterface, then whole node trees through createRootElement. The chunk tests fix shapes, field
 * order and array classes for each kind of sample. The tree tests follow a node path through
 * parseNodePath to a field and a column, and cover the paths that must be refused because they are
 * too large or collide. Results are read through references into the element tree, so each test
 * keeps the owning pointer in a variable next to them.
 */
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "DataFileTestSupport.hpp"
#include "base/Exception.hpp"
#include "datafile/MATInterface.hpp"
#include "datafile/MATVisitor.hpp"
#include "datafile/PathTree.hpp"
#include "node/NodeTree.hpp"

namespace kelvor::test {
namespace {

// Numbers x from 0, so the order of x in an array shows where each sample ended up.
std::vector<qoDemodSample> demods(int n) {
    std::vector<qoDemodSample> samples;
    for (int i = 0; i < n; ++i) {
        qoDemodSample s;
        s.timestamp = 100 + i;
        s.x = i;
        samples.push_back(s);
    }
    return samples;
}

template <typename T>
const std::vector<T>& realOf(const MATBasePtr& element) {
    return as<MATArray<T>>(element).realData;
}

TEST(MATLayout, SamplesFollowTheTriggerGridRowByRow) {
    struct Case {
        const char* what;
        int samples;
        uint32_t gridRows;
        uint32_t gridColumns;
        bool header;
        std::pair<int32_t, int32_t> shape;
        std::vector<double> xInFileOrder;
    };
    // Samples fill the grid row by row, but MAT arrays are stored column by column. Six samples in
    // a 2 x 3 grid form the rows 0 1 2 and 3 4 5, which are stored as 0 3 1 4 2 5. Five samples
    // cannot fill six cells, so the grid is dropped and they form one row. An empty chunk gives 0
    // x 0 without a header but 1 x 0 with one.
    const Case cases[] = {
        {"2 x 3 grid", 6, 2, 3, true, {2, 3}, {0, 3, 1, 4, 2, 5}},
        {"grid that does not fit", 5, 2, 3, true, {1, 5}, {0, 1, 2, 3, 4}},
        {"no header", 4, 0, 0, false, {1, 4}, {0, 1, 2, 3}},
        {"empty without header", 0, 0, 0, false, {0, 0}, {}},
        {"empty with a grid", 0, 2, 3, true, {1, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qoDataChunk<qoDemodSample> chunk;
        chunk.data = demods(c.samples);
        if (c.header) {
            auto grid = boost::make_shared<ChunkHeaderSWTrigger>();
            grid->rows = c.gridRows;
            grid->cols = c.gridColumns;
            chunk.extraHeader = grid;
        }
        // The variable keeps the elements alive after the temporary MATInterface is gone; record
        // only refers to them.
        const MATBasePtr value = MATInterface(chunk, true).element;
        const auto& record = as<MATStruct>(value);
        ASSERT_EQ(record.fieldNames, (std::vector<std::string>{"timestamp", "x", "y", "frequency", "phase",
                                                               "bits", "auxin0", "auxin1", "time"}));
        EXPECT_EQ(dimensionsOf(record.field(0, 0, 1)), c.shape);
        EXPECT_EQ(dimensionsOf(record.field(0, 0, 5)), c.shape);
        EXPECT_EQ(realOf<double>(record.field(0, 0, 1)), c.xInFileOrder);
        // The last field describes the chunk as a whole, so it stays 1 x 1 whatever the grid is.
        EXPECT_EQ(dimensionsOf(record.field(0, 0, 8)), std::make_pair(1, 1));
    }
}

TEST(MATLayout, ImpedanceIsComplexAndCountersIgnoreTheGrid) {
    qoDataChunk<CoreImpedanceSample> impedance;
    impedance.data.resize(2);
    impedance.data[0].realz = 1.5;
    impedance.data[0].imagz = -2.5;
    impedance.data[1].realz = 3.0;
    impedance.data[1].imagz = 4.0;
    const MATBasePtr impedanceValue = MATInterface(impedance, true).element;
    // The separate components of the samples become the two parts of one complex array, in sample
    // order.
    const auto& z = as<MATArray<double>>(as<MATStruct>(impedanceValue).field(0, 0, 1));
    EXPECT_TRUE(z.complex);
    EXPECT_EQ(z.realData, (std::vector<double>{1.5, 3.0}));
    EXPECT_EQ(z.imagData, (std::vector<double>{-2.5, 4.0}));

    qoDataChunk<CoreCounterSample> counters;
    counters.data.resize(6);
    auto grid = boost::make_shared<ChunkHeaderSWTrigger>();
    grid->rows = 2;
    grid->cols = 3;
    counters.extraHeader = grid;
    const MATBasePtr counterValue = MATInterface(counters, true).element;
    const auto& record = as<MATStruct>(counterValue);
    // Six counters would fit the 2 x 3 grid, yet they stay one row: the grid is not applied to
    // this sample type.
    EXPECT_EQ(dimensionsOf(record.field(0, 0, 2)), std::make_pair(1, 6));
    EXPECT_NO_THROW(as<MATArray<unsigned short>>(record.field(0, 0, 2)));
}

TEST(MATLayout, TheTimeStructNamesTheGapsARecordingFound) {
    qoDataChunk<qoDemodSample> chunk;
    chunk.data = demods(3);
    const MATBasePtr plain = MATInterface(chunk, true).element;
    // Without gaps the struct has just these four fields. The field "gaps" is appended behind
    // them, so the indices of the others do not move.
    EXPECT_EQ(as<MATStruct>(as<MATStruct>(plain).field(0, 0, 8)).fieldNames,
              (std::vector<std::string>{"trigger", "dataloss", "blockloss", "invalidtimestamp"}));

    chunk.gaps = {{90, 100, 4}, {101, 102, 1}};
    const MATBasePtr marked = MATInterface(chunk, true).element;
    const auto& time = as<MATStruct>(as<MATStruct>(marked).field(0, 0, 8));
    ASSERT_EQ(time.fieldNames,
              (std::vector<std::string>{"trigger", "dataloss", "blockloss", "invalidtimestamp", "gaps"}));
    const auto& gaps = as<MATStruct>(time.field(0, 0, 4));
    ASSERT_EQ(gaps.fieldNames, (std::vector<std::string>{"before", "after", "missing"}));
    // Gaps are stored by member and not by gap, so the gap {90, 100, 4} is spread over the first
    // entry of all three arrays.
    EXPECT_EQ(realOf<uint64_t>(gaps.field(0, 0, 0)), (std::vector<uint64_t>{90, 101}));
    EXPECT_EQ(realOf<uint64_t>(gaps.field(0, 0, 1)), (std::vector<uint64_t>{100, 102}));
    EXPECT_EQ(realOf<uint64_t>(gaps.field(0, 0, 2)), (std::vector<uint64_t>{4, 1}));
}

qoScopeWave scopeShot(uint8_t sampleFormat, uint64_t channels, uint64_t samples) {
    qoScopeWave shot;
    shot.sampleFormat = sampleFormat;
    shot.channelCount = channels;
    shot.sampleCount = samples;
    // The low two bits select the sample width, 1 meaning 32-bit data, and only the matching
    // vector is filled. Format 5 is 4 + 1, so it is interleaved and 32-bit.
    if ((sampleFormat & 3) == 1) {
        shot.data32.resize(channels * samples, 7);
    } else {
        shot.data16.resize(channels * samples, 7);
    }
    return shot;
}

TEST(MATLayout, ScopeWaveShapes) {
    struct Case {
        const char* what;
        uint8_t format;
        std::pair<int32_t, int32_t> shape;
        MATArrayType_enum arrayClass;
    };
    // With channel blocks the 1000 samples of a channel lie together, and column-wise storage
    // makes each channel a column: 1000 x 2. Interleaved data has the two channels side by side
    // for each sample, which gives 2 x 1000. The data needs no reordering in either case, only
    // other dimensions.
    const Case cases[] = {
        {"channel blocks", 0, {1000, 2}, mxINT16_CLASS},
        {"interleaved", 4, {2, 1000}, mxINT16_CLASS},
        {"32-bit interleaved", 5, {2, 1000}, mxINT32_CLASS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qoDataChunk<qoScopeWave> chunk;
        chunk.data = {scopeShot(c.format, 2, 1000), scopeShot(c.format, 2, 1000)};
        const MATBasePtr value = MATInterface(chunk, true).element;
        const auto& shots = as<MATStruct>(value);
        // Each shot is a column of the struct, so index 1 below looks at the second shot.
        EXPECT_EQ(shots.columns, 2u);
        EXPECT_EQ(shots.fieldCount, 19u);
        EXPECT_EQ(dimensionsOf(shots.field(0, 1, 0)), c.shape);
        EXPECT_EQ(as<MATFlags>(shots.field(0, 1, 0)->children[0]).arrayClass(), c.arrayClass);
    }
    // The low two bits of these formats are 2 or 3, which stand for no supported width. Bit 4
    // makes no difference: 6 is refused just like 2.
    for (uint8_t format : {2, 6, 7}) {
        qoDataChunk<qoScopeWave> chunk;
        // A valid shot goes first, so the error shows that later shots are checked too.
        chunk.data = {scopeShot(0, 1, 4), scopeShot(format, 1, 4)};
        try {
            MATInterface value(chunk, true);
            ADD_FAILURE() << "format " << int(format) << " accepted";
        } catch (const QOException& error) {
            EXPECT_EQ(error.getMessage(), "Not supported scope sample format " + std::to_string(format));
        }
    }
    // The older layout writes the 16-bit data as a row, whatever the format says.
    qoDataChunk<qoScopeWave> old;
    // Format 1 puts the samples into data32 and leaves data16 empty. The older layout looks at
    // data16 only, so its wave comes out as 1 x 0.
    old.data = {scopeShot(1, 2, 3)};
    const MATBasePtr oldValue = MATInterface(old, false).element;
    const auto& oldShots = as<MATStruct>(oldValue);
    EXPECT_EQ(oldShots.fieldNames.back(), "wave");
    EXPECT_EQ(dimensionsOf(oldShots.field(0, 0, 4)), std::make_pair(1, 0));
}

// All waves of a chunk share one set of fields, so the struct needs the signal names of both: a
// and b from the first, a and c from the second.
TEST(MATLayout, ResultWavesStoreEverySignalUnderItsOwnName) {
    CoreSpectrumWave first;
    first.doubleSignals = {{"b", {2.0}}, {"a", {1.0}}};
    CoreSpectrumWave second;
    second.doubleSignals = {{"c", {3.0}}, {"a", {4.0}}};
    qoDataChunk<CoreSpectrumWave> chunk;
    chunk.data = {first, second};
    const MATBasePtr value = MATInterface(chunk, true).element;
    const auto& waves = as<MATStruct>(value);
    // Thirteen fixed fields are followed by the three signals in alphabetical order, a at 13, b at
    // 14 and c at 15, although b was listed first.
    ASSERT_EQ(waves.fieldCount, 16u);
    EXPECT_EQ(waves.fieldNames[13], "a");
    EXPECT_EQ(waves.fieldNames[15], "c");
    EXPECT_EQ(realOf<double>(waves.field(0, 1, 13)), std::vector<double>{4.0});
    EXPECT_EQ(realOf<double>(waves.field(0, 1, 15)), std::vector<double>{3.0});
    // The second wave has no signal b, so its place holds an empty array. Without it the later
    // fields would not line up.
    EXPECT_EQ(dimensionsOf(waves.field(0, 1, 14)), std::make_pair(0, 0));

    qoDataChunk<CoreSweeperWave> none;
    // With no wave at all there is an empty array instead of a struct.
    EXPECT_EQ(dimensionsOf(MATInterface(none, true).element), std::make_pair(0, 0));
}

// Gives the raw memory of the values, the form in which a vector payload arrives.
template <typename V>
std::vector<uint8_t> bytesOf(std::vector<V> values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(V));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

TEST(MATLayout, RecordsAndVectorPayloads) {
    qoDataChunk<CoreAsyncReply> replies;
    const MATBasePtr repliesValue = MATInterface(replies, true).element;
    const auto& empty = as<MATStruct>(repliesValue);
    // Unlike waves, records without entries keep their struct with all field names and just have
    // zero columns.
    EXPECT_EQ(dimensionsOf(MATInterface(replies, true).element), std::make_pair(1, 0));
    // The longest field name, "sampletimestamp", has 15 characters, and the closing zero makes 16.
    EXPECT_EQ(as<MATFieldNameLength>(empty.children[3]).value, 16);
    EXPECT_EQ(nameOf(MATInterface(replies, true).element), "asyncreply");

    // The largest 16-bit and 32-bit values are used to show that nothing is cut off or turned
    // negative on the way.
    replies.data = {CoreAsyncReply{1, 2, 3, 4, 5}, CoreAsyncReply{10, 20, 65535, 0xFFFFFFFF, 7}};
    const MATBasePtr twoValue = MATInterface(replies, true).element;
    const auto& two = as<MATStruct>(twoValue);
    EXPECT_EQ(two.fieldNames,
              (std::vector<std::string>{"timestamp", "sampletimestamp", "command", "resultcode", "tag"}));
    EXPECT_EQ(dimensionsOf(twoValue), std::make_pair(1, 2));
    EXPECT_EQ(realOf<uint64_t>(two.field(0, 0, 0)), std::vector<uint64_t>{1});
    EXPECT_EQ(realOf<uint64_t>(two.field(0, 1, 1)), std::vector<uint64_t>{20});
    // uint32 scalars sit in the small data element of their tag.
    auto smallValue = [](const MATBasePtr& v) { return as<MATArray<unsigned int>>(v).realTag.smallData; };
    EXPECT_EQ(smallValue(two.field(0, 1, 2)), 65535u);
    EXPECT_EQ(smallValue(two.field(0, 1, 3)), 0xFFFFFFFFu);
    EXPECT_EQ(smallValue(two.field(0, 0, 4)), 5u);

    // Whole values of the record's element type, bit for bit; a rest that fills no value is dropped.
    struct Case {
        const char* what;
        uint32_t type;
        std::vector<uint8_t> bytes;
        std::pair<int32_t, int32_t> shape;
        MATArrayType_enum arrayClass;
        std::function<void(const MATBasePtr&)> values;
    };
    // The first case has five bytes: two whole values, 1 and 65535, and a fifth byte that is
    // dropped. A single byte fills no 16-bit value, so the result is an empty 0 x 0 array of the
    // byte class, the same as for an unknown type. Empty text differs: it stays a character array
    // of 1 x 0.
    const Case cases[] = {
        {"16-bit with a rest",
         1,
         {1, 0, 0xFF, 0xFF, 9},
         {1, 2},
         mxUINT16_CLASS,
         [](const MATBasePtr& v) {
             EXPECT_EQ(realOf<unsigned short>(v), (std::vector<unsigned short>{1, 65535}));
         }},
        {"16-bit, one byte", 1, {1}, {0, 0}, mxUINT8_CLASS, [](const MATBasePtr&) {}},
        {"empty text",
         6,
         {},
         {1, 0},
         mxCHAR_CLASS,
         [](const MATBasePtr& v) { EXPECT_TRUE(as<MATString>(v).data.empty()); }},
        {"text",
         6,
         {'H', 'z'},
         {1, 2},
         mxCHAR_CLASS,
         [](const MATBasePtr& v) {
             EXPECT_EQ(as<MATString>(v).data, (std::vector<uint16_t>{'H', 'z'}));
         }},
        {"unknown type", 9, std::vector<uint8_t>(8, 1), {0, 0}, mxUINT8_CLASS, [](const MATBasePtr&) {}},
        {"doubles",
         5,
         bytesOf<double>({0.5, -2e300}),
         {1, 2},
         mxDOUBLE_CLASS,
         [](const MATBasePtr& v) {
             EXPECT_EQ(realOf<double>(v), (std::vector<double>{0.5, -2e300}));
         }},
        {"floats",
         4,
         bytesOf<float>({1.5f, -0.25f}),
         {1, 2},
         mxSINGLE_CLASS,
         [](const MATBasePtr& v) {
             EXPECT_EQ(realOf<float>(v), (std::vector<float>{1.5f, -0.25f}));
         }},
        {"64-bit",
         3,
         bytesOf<uint64_t>({0xFFFFFFFFFFFFFFFFu}),
         {1, 1},
         mxUINT64_CLASS,
         [](const MATBasePtr& v) {
             EXPECT_EQ(realOf<uint64_t>(v), std::vector<uint64_t>{0xFFFFFFFFFFFFFFFFu});
         }},
        {"bytes",
         0,
         {0, 200},
         {1, 2},
         mxUINT8_CLASS,
         [](const MATBasePtr& v) {
             EXPECT_EQ(realOf<unsigned char>(v), (std::vector<unsigned char>{0, 200}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The constructor for payloads takes the bytes and their element type instead of a chunk.
        const MATBasePtr value = MATInterface(c.bytes, c.type).element;
        EXPECT_EQ(dimensionsOf(value), c.shape);
        EXPECT_EQ(as<MATFlags>(value->children[0]).arrayClass(), c.arrayClass);
        c.values(value);
    }
}

TEST(MATLayout, NodePathsBecomeFieldsAndIndices) {
    using P = std::deque<PathElement>;
    // A number belongs to the name after it, not to the one before: in demods/1/sample the index 1
    // goes to "sample". It selects the column of the struct that holds this field.
    EXPECT_EQ(parseNodePath("/dev8/demods/1/sample"), (P{{"dev8", 0}, {"demods", 0}, {"sample", 1}}));
    // A number at the end has no name after it, so the field "value" is added to carry it.
    EXPECT_EQ(parseNodePath("/dev8/sigouts/0/enables/2"),
              (P{{"dev8", 0}, {"sigouts", 0}, {"enables", 0}, {"value", 2}}));
    // Empty segments from doubled or trailing slashes are skipped.
    EXPECT_EQ(parseNodePath("//dev8//x/"), (P{{"dev8", 0}, {"x", 0}}));
    // 65535 is the largest index accepted; 65536 is refused in the test for huge indices.
    EXPECT_EQ(parseNodePath("/a/65535/b"), (P{{"a", 0}, {"b", 65535}}));
}

// Returns the message so that a test can compare it as a whole. Exceptions of another class pass
// through and fail the test.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const QOException& error) {
        return error.getMessage();
    }
    return "no error";
}

// An index makes a struct array filled up to it: a huge one is refused before anything is allocated.
TEST(MATLayout, HugePathIndicesAreRefused) {
    // The last index does not even fit into 64 bits, so it would be misread if it were converted
    // without an overflow check. The message has to show its digits as they were given.
    for (const std::string path : {"/dev/100000000000000/x", "/dev/65536/x", "/dev/x/99999999999999999999"}) {
        SCOPED_TRACE(path);
        // Cuts from the first digit to the last, which works because each of these paths holds a
        // single number.
        const std::string index =
            path.substr(path.find_first_of("0123456789"),
                        path.find_last_of("0123456789") - path.find_first_of("0123456789") + 1);
        const std::string message =
            "Path index " + index + " in '" + path + "' is above the largest index 65535.";
        EXPECT_EQ(errorOf([&] { parseNodePath(path); }), message);
        DAQNodeTree tree;
        tree[path] = nodeOf<CoreDouble>({{CoreDouble{1, 2.0}}});
        // The same message must also come from a save of a whole tree, not only from parsing the
        // path.
        EXPECT_EQ(errorOf([&] { createRootElement(tree); }), message);
    }
}

// Field 1 of the struct holds the values; each node here has exactly one sample.
double valueOf(const MATBasePtr& doubleNode) {
    return realOf<double>(as<MATStruct>(doubleNode).field(0, 0, 1)).at(0);
}

// A node with nodes below it, and the node of the empty path beside others, keep their values in a field
// "value" of their own.
TEST(MATLayout, ValuesBesideFieldsAreKept) {
    // Every node gets a different number, so a value that lands in the wrong place is noticed.
    auto valueNode = [](double v) { return nodeOf<CoreDouble>({{CoreDouble{1, v}}}); };
    DAQNodeTree tree;
    tree[""] = valueNode(1);
    tree["/a/b"] = valueNode(2);
    tree["/a/b/c"] = valueNode(3);
    // The trailing index puts this value into column 1 of the field "value", beside the one of
    // "/a/b" in column 0.
    tree["/a/b/1"] = valueNode(4);
    tree["/x"] = valueNode(5);

    const MATBasePtr rootValue = createRootElement(tree);
    const auto& root = as<MATStruct>(rootValue);
    // The node of the empty path cannot be the root element here, because the root has to hold the
    // others. Its value therefore moves into a field that is sorted in among them.
    ASSERT_EQ(root.fieldNames, (std::vector<std::string>{"a", "value", "x"}));
    EXPECT_EQ(valueOf(root.field(0, 0, 1)), 1);
    EXPECT_EQ(valueOf(root.field(0, 0, 2)), 5);
    const auto& b = as<MATStruct>(as<MATStruct>(root.field(0, 0, 0)).field(0, 0, 0));
    ASSERT_EQ(b.fieldNames, (std::vector<std::string>{"c", "value"}));
    // One index of 1 widens the whole struct to two columns, for the field "c" too.
    ASSERT_EQ(b.columns, 2u);
    EXPECT_EQ(valueOf(b.field(0, 0, 0)), 3);
    EXPECT_EQ(valueOf(b.field(0, 0, 1)), 2);
    EXPECT_EQ(valueOf(b.field(0, 1, 1)), 4);

    // Alone, the node of the empty path is the file's element, as before.
    DAQNodeTree alone;
    alone["/"] = valueNode(6);
    // "/" has no segments and so means the same as the empty path.
    EXPECT_EQ(valueOf(createRootElement(alone)), 6);
}

// Where the file could hold only one of two nodes, the save is refused instead of losing one.
TEST(MATLayout, NodesThatWouldHideEachOtherAreRefused) {
    struct Case {
        std::vector<std::string> paths;
        std::string message;
    };
    // The value of "/a/b" would go into column 0 of "value". In the first case "/a/b/0" claims
    // that very column, and in the second the field is a struct for "c". The other two pairs
    // differ as text but parse to the same elements: index 0 is the default, and empty segments
    // vanish.
    const Case cases[] = {
        {{"/a/b", "/a/b/0"},
         "Node '/a/b' has nodes below it, and the field 'value' that would hold it in the file is taken."},
        {{"/a/b", "/a/b/value/c"},
         "Node '/a/b' has nodes below it, and the field 'value' that would hold it in the file is taken."},
        {{"/a/0/b", "/a/b"},
         "Nodes '/a/0/b' and '/a/b' reach the same place in the file, which can hold only one."},
        {{"/dev8//x", "/dev8/x"},
         "Nodes '/dev8//x' and '/dev8/x' reach the same place in the file, which can hold only one."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths.front());
        DAQNodeTree tree;
        for (const std::string& path : c.paths) {
            tree[path] = nodeOf<CoreDouble>({{CoreDouble{1, 2.0}}});
        }
        // The message names both nodes in path order, or the one whose value has no place, so the
        // user knows which one to leave out.
        EXPECT_EQ(errorOf([&] { createRootElement(tree); }), c.message);
        // A filter that leaves one of them out saves the other.
        EXPECT_NO_THROW(createRootElement(tree, {c.paths.back()}));
    }
}

TEST(MATLayout, TreeOfNodes) {
    DAQNodeTree tree;
    tree["/dev1/demods/0/sample"] = nodeOf<qoDemodSample>({demods(2)});
    tree["/dev1/demods/3/sample"] = nodeOf<qoDemodSample>({demods(1)});
    // A sample followed by an empty chunk, with lastValue equal to that sample, is a setting that
    // did not change again.
    auto held = nodeOf<CoreDouble>({{CoreDouble{5, 1.25}}, {}});
    held->lastValue = CoreDouble{5, 1.25};
    tree["/dev1/level"] = held;
    auto multi = nodeOf<CoreInteger>({{CoreInteger{1, 1}}, {}, {CoreInteger{3, 3}}});
    // With this flag the chunks of the node are kept side by side, not reduced to one record.
    multi->flag = true;
    tree["/dev1/history"] = multi;

    const MATBasePtr rootValue = createRootElement(tree);
    const auto& root = as<MATStruct>(rootValue);
    ASSERT_EQ(root.fieldNames, std::vector<std::string>{"dev1"});
    const auto& dev = as<MATStruct>(root.field(0, 0, 0));
    EXPECT_EQ(dev.fieldNames, (std::vector<std::string>{"demods", "history", "level"}));
    const auto& demodsField = as<MATStruct>(dev.field(0, 0, 0));
    // Indices 0 and 3 are used, so the struct has four columns. Columns 1 and 2 exist only to fill
    // the space and hold empty arrays.
    EXPECT_EQ(demodsField.columns, 4u);
    EXPECT_EQ(dimensionsOf(demodsField.field(0, 2, 0)), std::make_pair(0, 0));
    // The empty chunk in the middle keeps its column, so the third chunk stays at position three.
    EXPECT_EQ(dimensionsOf(dev.field(0, 0, 1)), std::make_pair(1, 3));
    const auto& level = as<MATStruct>(dev.field(0, 0, 2));
    EXPECT_EQ(realOf<double>(level.field(0, 0, 1)), std::vector<double>{1.25});

    // The filter lists full node paths. Nodes outside it leave no field behind, so "level" is the
    // only one left.
    const MATBasePtr filteredValue = createRootElement(tree, {"/dev1/level"});
    const auto& filtered = as<MATStruct>(filteredValue);
    EXPECT_EQ(as<MATStruct>(filtered.field(0, 0, 0)).fieldNames, std::vector<std::string>{"level"});
    // An empty filter selects nothing and gives an empty array, whereas leaving the argument out
    // saves all nodes.
    EXPECT_EQ(dimensionsOf(createRootElement(tree, {})), std::make_pair(0, 0));
}

}  // namespace
}  // namespace kelvor::test
