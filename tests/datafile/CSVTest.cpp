/*
 * Exercises the CSV writer from single cells up to whole saves on disk. The save tests fill a
 * DAQNodeTree by node path, hand it to a CSVInterfaceWrapper that writes into a TempFolder, and
 * read the files back to compare them byte for byte or as parsed XML. A call to save() completes
 * its numbered folder and returns the next counter, while saveTree() leaves parts open under
 * hidden names, so several tests depend on which of the two ran and on when the wrapper is
 * destroyed. The last test makes saves fail on purpose and checks that earlier state comes back.
 */
#include <sys/resource.h>
#include <csignal>
#include <sstream>

#include <gtest/gtest.h>
#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "DataFileTestSupport.hpp"
#include "base/Exception.hpp"
#include "datafile/CSVInterfaceWrapper.hpp"
#include "datafile/CSVLine.hpp"

namespace kelvor::test {
namespace {

namespace fs = boost::filesystem;

// Values are half the time stamp, so an expected row can be worked out from its time stamp alone:
// doubles(4, 1) gives the single sample {4, 2.0}. Halves are exact in binary, so no rounding noise
// reaches the expected text.
std::vector<CoreDouble> doubles(uint64_t first, uint64_t count) {
    std::vector<CoreDouble> values;
    for (uint64_t i = 0; i < count; ++i) {
        values.push_back(CoreDouble{first + i, 0.5 * static_cast<double>(first + i)});
    }
    return values;
}

TEST(CSVLine, NumbersAndTexts) {
    struct Case {
        const char* what;
        std::function<void(CSVLine&)> write;
        std::string separator;
        std::string expected;
    };
    // Without a precision argument a number gets six significant digits, so 1234567.891234 turns
    // into 1.23457e+06, while 14 digits keep it whole. Text is quoted only if it holds the
    // separator, a quote or a line break, and inner quotes are doubled. With an empty separator
    // "a;b" needs no quotes, and the empty cell leaves no trace: "a;b" and 1 simply join to
    // "a;b1". The uint8_t case makes sure that 200 is written as a number and not as a character.
    const Case cases[] = {
        {"precision 6",
         [](CSVLine& l) { l.cell(1234567.891234).cell(0.000123457).cell(1e-9).cell(100000.0).cell(-0.5); },
         ";", "1.23457e+06;0.000123457;1e-09;100000;-0.5\r\n"},
        {"precision 14", [](CSVLine& l) { l.cell(1234567.891234, 14).cell(0.1, 14); }, ";",
         "1234567.891234;0.1\r\n"},
        {"integers",
         [](CSVLine& l) { l.cell(uint64_t{18446744073709551615u}).cell(int64_t{-5}).cell(uint8_t{200}); },
         "; ", "18446744073709551615; -5; 200\r\n"},
        {"quoted text",
         [](CSVLine& l) { l.text("a;b").text("say \"hi\"").text("two\r\nlines").text("plain"); }, ";",
         "\"a;b\";\"say \"\"hi\"\"\";\"two\r\nlines\";plain\r\n"},
        {"empty separator", [](CSVLine& l) { l.text("a;b").cell(uint64_t{1}).empty(); }, "", "a;b1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string buffer;
        CSVLine line(buffer, c.separator);
        c.write(line);
        // The row is compared only after end(), which closes it with the line break that each
        // expected text ends in.
        line.end();
        EXPECT_EQ(buffer, c.expected);
    }
}

// One save covers a structured sample, a two-channel sample, a plain value with empty chunks and a
// node without chunks. The wrapper starts at counter 4, hence the folder rec_004 and the returned
// 5.
TEST(CSVSave, FilesOfOneSaveAndTheirLines) {
    TempFolder folder;
    DAQNodeTree tree;
    qoDemodSample demod;
    demod.timestamp = 7;
    // The same number goes into x and frequency to show their different precision: x is cut to
    // 1.23457e+06, the frequency column keeps 1234567.891234. Fields left unset here, such as y
    // and phase, are expected as nan.
    demod.x = 1234567.891234;
    demod.frequency = 1234567.891234;
    tree["/dev8/demods/0/sample"] = nodeOf<qoDemodSample>({{demod}, {}});
    tree["/dev8/auxins/0/sample"] = nodeOf<qoAuxInSample>({{qoAuxInSample{3, 0.25, -1}}});
    // Two filled chunks are followed by two empty ones. The first empty chunk repeats lastValue as
    // the row "2;4;2", and the second adds no row. That is why structure.xml counts three chunks
    // with the sizes "3 1 1" although the node has four.
    auto value = nodeOf<CoreDouble>({doubles(1, 3), doubles(4, 1), {}, {}});
    value->lastValue = CoreDouble{4, 2.0};
    tree["/dev0/x"] = value;
    tree["/dev0/none"] = nodeOf<CoreInteger>({});
    CSVInterfaceWrapper wrapper(folder.path(), "rec", 4, ";");
    EXPECT_EQ(wrapper.save(tree), 5u);
    // The list includes hidden files, so an exact match also proves that no temporary part is left
    // after a finished save. The node without chunks has no CSV file here.
    EXPECT_EQ(filesBelow(folder.path()),
              (std::vector<std::string>{"rec_004/dev0_x_00000.csv", "rec_004/dev8_auxins_0_sample_00000.csv",
                                        "rec_004/dev8_demods_0_sample_00000.csv", "rec_004/structure.xml"}));
    const std::string dir = folder.path() + "/rec_004/";
    EXPECT_EQ(fileBytes(dir + "dev0_x_00000.csv"),
              "chunk;timestamp;value\r\n0;1;0.5\r\n0;2;1\r\n0;3;1.5\r\n1;4;2\r\n2;4;2\r\n");
    EXPECT_EQ(fileBytes(dir + "dev8_demods_0_sample_00000.csv"),
              "chunk;timestamp;x;y;freq;phase;dio;trigger;auxin0;auxin1\r\n"
              "0;7;1.23457e+06;nan;1234567.891234;nan;0;0;nan;nan\r\n");
    EXPECT_EQ(fileBytes(dir + "dev8_auxins_0_sample_00000.csv"),
              "chunk;timestamp;ch0;ch1\r\n0;3;0.25;-1\r\n");
    const std::string xml = fileBytes(dir + "structure.xml");
    EXPECT_EQ(xml.find("\n\n"), std::string::npos);

    // Every entry, in node path order, with its files, chunks and columns.
    struct Entry {
        // Counts stay strings to compare them exactly as the XML holds them. An empty chunk_size
        // element reads as "", whereas a missing element makes the ptree getter throw and fails
        // the test.
        std::string key, type, files, fileCount, chunkCount, chunkSize;
        std::vector<std::string> columns;
    };
    // The column names are the descriptive ones of structure.xml, not those of the CSV header: the
    // file says "ch0" where the structure says "aux input 1". The node without chunks still has an
    // entry, with chunk count 0 and an empty size list.
    const std::vector<Entry> expected = {
        {"/dev0/none",
         "qoData CoreInteger",
         "dev0_none_00000.csv",
         "1",
         "0",
         "",
         {"chunk", "timestamp", "value"}},
        {"/dev0/x",
         "qoData CoreDouble",
         "dev0_x_00000.csv",
         "1",
         "3",
         "3 1 1",
         {"chunk", "timestamp", "double"}},
        {"/dev8/auxins/0/sample",
         "qoAuxInSample",
         "dev8_auxins_0_sample_00000.csv",
         "1",
         "1",
         "1",
         {"chunk", "timestamp", "aux input 1", "aux input 2"}},
        {"/dev8/demods/0/sample",
         "demod sample",
         "dev8_demods_0_sample_00000.csv",
         "1",
         "1",
         "1",
         {"chunk", "timestamp", "in-phase value", "out-of-phase value", "frequency", "oscillator phase",
          "digital", "trigger", "aux input 1", "aux input 2"}},
    };
    boost::property_tree::ptree structure;
    std::istringstream in(xml);
    boost::property_tree::read_xml(in, structure);
    EXPECT_EQ(structure.get<std::string>("root.header.version"), "1");
    EXPECT_EQ(structure.get<std::string>("root.header.author"), "Norvale AG");
    EXPECT_EQ(structure.get<std::string>("root.header.description"), "Velmar Data Structure");
    std::vector<Entry> entries;
    for (const auto& [name, node] : structure.get_child("root.rec_004")) {
        // Boost's property tree keeps the attributes of an element in a child named <xmlattr>, so
        // the node path is read from there and not from the element name.
        Entry entry{node.get<std::string>("<xmlattr>.key"),
                    node.get<std::string>("type.<xmlattr>.description"),
                    node.get<std::string>("files"),
                    node.get<std::string>("file_count"),
                    node.get<std::string>("chunk_count"),
                    node.get<std::string>("chunk_size"),
                    {}};
        for (const auto& [column, attributes] : node.get_child("signals")) {
            entry.columns.push_back(attributes.get<std::string>("<xmlattr>.name"));
        }
        entries.push_back(entry);
    }
    // Stops the test on a count mismatch, since the loop below indexes both vectors up to
    // expected.size().
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(entries[i].key, expected[i].key);
        EXPECT_EQ(entries[i].type, expected[i].type);
        EXPECT_EQ(entries[i].files, expected[i].files);
        EXPECT_EQ(entries[i].fileCount, expected[i].fileCount);
        EXPECT_EQ(entries[i].chunkCount, expected[i].chunkCount);
        EXPECT_EQ(entries[i].chunkSize, expected[i].chunkSize);
        EXPECT_EQ(entries[i].columns, expected[i].columns);
    }
}

// structure.xml describes the columns each scope layout writes: col3 of the newer layout is the trigger
// time stamp, as its header says.
TEST(CSVSave, StructureDescribesBothScopeLayouts) {
    TempFolder folder;
    qoScopeWave shot;
    shot.timestamp = 5;
    shot.triggertimestamp = 4;
    shot.dt = 0.5;
    shot.data16 = {1, -2};
    DAQNodeTree tree;
    // The same shot goes in twice with different type flags, so any difference between the two
    // files comes from the layout and not from the data.
    tree["/dev8/scopes/0/wave"] = nodeOf<qoScopeWave>({{shot}}, 1);
    tree["/dev8/scopes/1/wave"] = nodeOf<qoScopeWave>({{shot}}, 0);
    CSVInterfaceWrapper wrapper(folder.path(), "rec", 0, ";");
    wrapper.save(tree);
    const std::string dir = folder.path() + "/rec_000/";
    boost::property_tree::ptree xml;
    boost::property_tree::read_xml(dir + "structure.xml", xml);
    for (const auto& [name, node] : xml.get_child("root.rec_000")) {
        const std::string key = node.get<std::string>("<xmlattr>.key");
        SCOPED_TRACE(key);
        std::vector<std::string> header;
        const std::string file = dir + (key == "/dev8/scopes/0/wave" ? "dev8_scopes_0_wave_00000.csv"
                                                                     : "dev8_scopes_1_wave_00000.csv");
        const std::string bytes = fileBytes(file);
        // Only the first line is split. It names one cell per sample of the shot, so the two
        // samples of data16 add two cells at its end.
        boost::algorithm::split(header, bytes.substr(0, bytes.find("\r\n")), [](char c) { return c == ';'; });
        std::vector<std::string> columns;
        std::vector<std::string> signals;
        for (const auto& [column, attributes] : node.get_child("signals")) {
            columns.push_back(column);
            signals.push_back(attributes.get<std::string>("<xmlattr>.signal"));
        }
        // Every cell before the samples has its column, with the header's name as its signal.
        const std::size_t described = header.size() - shot.data16.size();
        // All sample cells share one closing element, so the structure has exactly one column more
        // than the cells before the samples. If ten cells came first, that element would be
        // col11-n.
        ASSERT_EQ(columns.size(), described + 1);
        EXPECT_EQ(columns.back(), "col" + std::to_string(described + 1) + "-n");
        EXPECT_EQ(signals.back(), "wave");
        // The first two columns carry signals of their own, "-" and "ts", instead of the header's
        // names, so the comparison with the header starts at index 2.
        EXPECT_EQ(signals[0], "-");
        EXPECT_EQ(signals[1], "ts");
        for (std::size_t i = 2; i < described; ++i) {
            EXPECT_EQ(signals[i], header[i]) << columns[i];
        }
    }
    const std::string text = fileBytes(dir + "structure.xml");
    // Searching the raw text pins the attribute order and spelling too, which the parsed tree
    // would not show. Both layouts have a col3, each with its own meaning, so one search is needed
    // for each.
    EXPECT_NE(
        text.find("<col3 name=\"trigger time stamp\" datatype=\"uint64\" signal=\"triggertimestamp\"/>"),
        std::string::npos);
    EXPECT_NE(text.find("<col3 name=\"time difference between samples\" datatype=\"double\" signal=\"dt\"/>"),
              std::string::npos);
}

// saveTree() keeps the save open: the counter it returns stays 0 and the rows gather in a part
// with a temporary name. Destroying the wrapper at the end of the inner scope gives the part its
// final name, so the file can be checked only after that brace.
TEST(CSVSave, UnfinishedSavesAppendUntilTheWrapperCloses) {
    TempFolder folder;
    const std::string part = folder.path() + "/rec_000/dev0_x_00000.csv";
    {
        CSVInterfaceWrapper wrapper(folder.path(), "rec", 0, ";");
        DAQNodeTree tree;
        tree["/dev0/x"] = nodeOf<CoreDouble>({doubles(1, 1)});
        EXPECT_EQ(wrapper.saveTree(tree), 0u);
        // A new node object under the same path continues the open part. Its chunk is numbered on
        // from the previous call, so the second row starts with 1, and the header is not written
        // again.
        tree["/dev0/x"] = nodeOf<CoreDouble>({doubles(2, 1)});
        EXPECT_EQ(wrapper.saveTree(tree), 0u);
        EXPECT_FALSE(fs::exists(part)) << "an incomplete part has its temporary name";
        EXPECT_GT(wrapper.savedBytes(), 0u);
    }
    EXPECT_EQ(fileBytes(part), "chunk;timestamp;value\r\n0;1;0.5\r\n1;2;1\r\n");
    // Closing the wrapper completes the part but writes no structure.xml, unlike a save through
    // save().
    EXPECT_EQ(filesBelow(folder.path()), std::vector<std::string>{"rec_000/dev0_x_00000.csv"});
}

TEST(CSVSave, GapsOfARecordingAreCommentLinesBeforeTheRowAfterThem) {
    TempFolder folder;
    // The samples leave room for one gap before the first row and one between 20 and 50. A gap
    // holds the time stamp before it, the one after it and the number of missing samples; its line
    // is placed by the second of these, ahead of the row with that time stamp.
    auto node = nodeOf<CoreDouble>({{{10, 1.0}, {20, 2.0}, {50, 5.0}, {60, 6.0}}});
    // The first gap began before this chunk: its line goes before the chunk's first row.
    node->chunks.back()->gaps = {{8, 10, 1}, {20, 50, 2}};
    DAQNodeTree tree;
    tree["/dev0/x"] = node;
    CSVInterfaceWrapper(folder.path(), "rec", 0, ";").save(tree);
    EXPECT_EQ(fileBytes(folder.path() + "/rec_000/dev0_x_00000.csv"),
              "chunk;timestamp;value\r\n"
              "# gap: 1 sample missing between time stamps 8 and 10\r\n"
              "0;10;1\r\n0;20;2\r\n"
              "# gap: 2 samples missing between time stamps 20 and 50\r\n"
              "0;50;5\r\n0;60;6\r\n");
}

// The session's locale picks the decimal mark of the numbers: a comma for "fr-CH", unless a comma already
// separates the columns; time stamps and text are as they were.
TEST(CSVSave, TheLocaleChoosesTheDecimalMarkUnlessTheDelimiterIsAComma) {
    struct Case {
        std::string locale;
        std::string separator;
        std::string row;
    };
    // Only "fr-CH" brings the comma, and "de-CH" keeps the point. In the last case the comma
    // separates columns, so the mark stays a point: "-1,25" would read as two cells.
    const Case cases[] = {
        {"", ";", "0;10;-1.25\r\n"},         {"en-US", ";", "0;10;-1.25\r\n"},
        {"de-CH", "\t", "0\t10\t-1.25\r\n"}, {"fr-CH", ";", "0;10;-1,25\r\n"},
        {"fr-CH", "\t", "0\t10\t-1,25\r\n"}, {"fr-CH", ",", "0,10,-1.25\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale + " with " + c.separator);
        TempFolder folder;
        DAQNodeTree tree;
        tree["/dev0/x"] = nodeOf<CoreDouble>({{{10, -1.25}}});
        CSVInterfaceWrapper writer(folder.path(), "rec", 0, c.separator);
        // The locale has to be set before save(), because the numbers are turned into text while
        // the rows are written.
        writer.setLocale(c.locale);
        writer.save(tree);
        const std::string text = fileBytes(folder.path() + "/rec_000/dev0_x_00000.csv");
        // Skips the header line by cutting after the first line break, which leaves the single
        // data row.
        EXPECT_EQ(text.substr(text.find("\r\n") + 2), c.row);
    }
}

TEST(CSVSave, PartsRollOverAtTheLineLimit) {
    TempFolder folder;
    DAQNodeTree tree;
    // The header counts as a line, so kMaxLines samples are one row too many for a single part.
    // Time stamps run from 0, and the last one, 1048575, is the only row of the second part.
    tree["/x"] = nodeOf<CoreDouble>({doubles(0, CSVFile::kMaxLines)});
    CSVInterfaceWrapper wrapper(folder.path(), "big", 0, ";");
    wrapper.save(tree);
    const std::string second = fileBytes(folder.path() + "/big_000/x_00001.csv");
    // The second part repeats the header and stays in chunk 0. The value is 524287.5, which six
    // significant digits round to 524288.
    EXPECT_EQ(second, "chunk;timestamp;value\r\n0;1048575;524288\r\n");
    const std::string xml = fileBytes(folder.path() + "/big_000/structure.xml");
    EXPECT_NE(xml.find("<files>x_00000.csv x_00001.csv</files>"), std::string::npos);
    EXPECT_NE(xml.find("<file_count>2</file_count>"), std::string::npos);
}

// save() returns the counter for the next folder, so the first wrapper goes from 0 to 1 and a tree
// without nodes leaves it at 1.
TEST(CSVSave, CountersNeverGoBackAndNeverMixSaves) {
    TempFolder folder;
    DAQNodeTree tree;
    tree["/x"] = nodeOf<CoreDouble>({doubles(0, 1)});
    CSVInterfaceWrapper first(folder.path(), "rec", 0, ";");
    EXPECT_EQ(first.save(tree), 1u);
    // An empty save keeps the counter.
    EXPECT_EQ(first.save(DAQNodeTree()), 1u);
    CSVInterfaceWrapper second(folder.path(), "rec", 0, ";");
    // The second wrapper also starts at 0 but finds rec_000 on disk, moves on to rec_001 and
    // therefore returns 2.
    EXPECT_EQ(second.save(tree), 2u) << "folder rec_000 belongs to another save";
    EXPECT_TRUE(fs::exists(folder.path() + "/rec_001/x_00000.csv"));
    second.setDirectoryCounter(1);
    // Setting the counter to 1 has no effect because it already stands at 2; going back would aim
    // at a folder that is in use.
    EXPECT_EQ(second.getDirectoryCounter(), 2u);
}

TEST(CSVSave, BigStructureNamesStayOneElement) {
    TempFolder folder;
    DAQNodeTree tree;
    tree["/x"] = nodeOf<CoreDouble>({doubles(0, 1)});
    // The name holds a dot, which a property tree path would split into nested elements, and a
    // space, which XML does not allow in element names. The element must come out whole as
    // a.b_c_000, while the folder on disk keeps the name unchanged.
    CSVInterfaceWrapper wrapper(folder.path(), "a.b c", 0, ";");
    wrapper.save(tree);
    const std::string xml = fileBytes(folder.path() + "/a.b c_000/structure.xml");
    EXPECT_NE(xml.find("<a.b_c_000>"), std::string::npos) << xml;
}

TEST(CSVSave, FailuresUndoTheSave) {
    // The limit is read before any case runs, since the first case both derives its small limit
    // from it and restores it afterwards.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    struct Case {
        const char* what;
        std::function<void(const std::string&)> breakIt;
        std::function<void()> repair;
    };
    const Case cases[] = {
        {"file size limit",
         [&](const std::string&) {
             // Writing past the limit raises SIGXFSZ, which would end the test process. When it is
             // ignored, the write fails with an error that the writer can report.
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit small = saved;
             // Only the soft limit is lowered, so the repair step may raise it again without
             // special rights. The big save has 1000 rows of at least 8 bytes each, far more than
             // 4096.
             small.rlim_cur = 4096;
             ::setrlimit(RLIMIT_FSIZE, &small);
         },
         [&] { ::setrlimit(RLIMIT_FSIZE, &saved); }},
        {"final name taken",
         [](const std::string& f) { fs::create_directories(f + "/rec_000/x_00000.csv/blocker"); }, [] {}},
        {"structure.xml name taken",
         [](const std::string& f) { fs::create_directories(f + "/rec_000/structure.xml/blocker"); }, [] {}},
    };
    // The two name cases put a folder with content where a file has to go, so the file cannot take
    // that name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        CSVInterfaceWrapper wrapper(folder.path(), "rec", 0, ";");
        DAQNodeTree small;
        small["/x"] = nodeOf<CoreDouble>({doubles(0, 2)});
        small.stopFlag = false;
        // Leaves an open part with two rows, written before anything is broken. This is the state
        // that the failed save has to return to.
        wrapper.saveTree(small);
        const uint64_t bytesBefore = wrapper.savedBytes();
        DAQNodeTree big;
        big["/x"] = nodeOf<CoreDouble>({doubles(10, 1000)});
        c.breakIt(folder.path());
        try {
            wrapper.save(big);
            // Reports a missing exception without leaving the test, so that the repair below still
            // runs and the lowered limit does not reach later tests.
            ADD_FAILURE() << "no error";
        } catch (const QOException& error) {
            EXPECT_NE(error.getMessage().find(folder.path() + "/rec_000/"), std::string::npos)
                << error.getMessage();
        }
        c.repair();
        // The failed save must neither use up a counter nor count its bytes, and the part is cut
        // back to the header and its first two rows.
        EXPECT_EQ(wrapper.getDirectoryCounter(), 0u);
        EXPECT_EQ(wrapper.savedBytes(), bytesBefore);
        EXPECT_EQ(fileBytes(folder.path() + "/rec_000/.x_00000.csv.part"),
                  "chunk;timestamp;value\r\n0;0;0\r\n0;1;0.5\r\n");
        // filesBelow lists regular files only, so the blocking folders do not show up. Any other
        // name would be a leftover of the failed save.
        for (const std::string& name : filesBelow(folder.path())) {
            EXPECT_TRUE(name == "rec_000/.x_00000.csv.part") << name;
        }
    }
}

}  // namespace
}  // namespace kelvor::test
