/*
 * Checks how a SaveEngine turns queued demodulator data and on/off transitions into MAT or CSV
 * files, and what it then reports through its saveEngine parameters. The helpers at the top make
 * synthetic data and transitions, and read the written folders back. A case names the recorded
 * nodes with setStreamingNodes() and then passes a tree and a batch of transitions to queueData().
 * The engine writes on a thread of its own, so the cases poll with eventually() or block in
 * waitUntilWritten() before they look at the disk. At the end they stop the engine and wait for
 * its thread while the temporary folder still exists.
 */
#include "module/SaveEngine.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <boost/make_shared.hpp>
#include "base/TempFolder.hpp"
#include "module/ModuleTestServer.hpp"
#include "module/SaveEngineLimits.hpp"

#include "node/Data.hpp"
#include "node/NodeTree.hpp"

namespace kelvor {
namespace {

using test::eventually;

// In CSV file names the slashes become underscores: this node's first file is
// dev1001_demods_0_sample_00000.csv.
constexpr const char* kDemodA = "/dev1001/demods/0/sample";
constexpr const char* kDemodB = "/dev1001/demods/1/sample";

// Both demodulators with one sample every 10 ticks in [from, to).
DAQNodeTree polled(uint64_t from, uint64_t to) {
    DAQNodeTree tree;
    for (const char* path : {kDemodA, kDemodB}) {
        auto node = boost::make_shared<qoData<qoDemodSample>>(1);
        // The chunk is added before the loop, so an empty range such as [0, 0) still gives a node
        // with one empty chunk, and chunks.back() stays valid for callers that edit the samples.
        node->addChunks(1);
        // polled(0, 100) gives the ten stamps 0 to 90, so a following polled(100, 200) goes on at
        // the same spacing without a gap.
        for (uint64_t t = from; t < to; t += 10) {
            qoDemodSample sample;
            sample.timestamp = t;
            sample.x = static_cast<double>(t);
            node->chunks.back()->data.push_back(sample);
        }
        tree[path] = node;
    }
    return tree;
}

// Both demodulators every 10 ticks in [from, to), without the stamps of `missing` in the first one.
DAQNodeTree polledWithout(uint64_t from, uint64_t to, const std::set<uint64_t>& missing) {
    DAQNodeTree tree = polled(from, to);
    // The cast is unchecked and holds because polled() fills both paths with
    // qoData<qoDemodSample>. The second demodulator keeps every sample and serves as the unbroken
    // stream to compare with.
    auto& samples = static_cast<qoData<qoDemodSample>&>(*tree[kDemodA]).chunks.back()->data;
    std::erase_if(samples, [&](const qoDemodSample& sample) { return missing.count(sample.timestamp) > 0; });
    return tree;
}

// Format numbers of a transition: the cases below find .mat files for 0 and .csv files for 1.
constexpr int32_t kMAT = 0;
constexpr int32_t kCSV = 1;

// The two flags tell the kinds apart: true, false starts a recording, false, false stops it, and
// true, true goes on with a running one. The fields are filled by position, the sixth being the
// locale. seenAt is not given here; the case that measures a window sets it afterwards.
StreamingTransition start(uint64_t t, const std::string& drive, int32_t format = kMAT) {
    return {t, true, false, format, ";", "", drive};
}
StreamingTransition stop(uint64_t t, const std::string& drive, int32_t format = kMAT) {
    return {t, false, false, format, ";", "", drive};
}
// The stamp stays 0 whatever ticks the data covers, as a continuation has no switching time of its
// own.
StreamingTransition continuation(const std::string& drive, int32_t format = kMAT) {
    return {0, true, true, format, ";", "", drive};
}

// Each "# gap:" line of a CSV file with the time stamp of the row after it.
std::vector<std::pair<std::string, std::string>> gapLines(const std::filesystem::path& file) {
    // A file that cannot be opened reads as no lines and gives an empty result, just as a file
    // without gaps does.
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // Drops a carriage return before the line end. Without one, find() gives npos and substr()
        // keeps the whole line, so both kinds of line ending compare alike.
        lines.push_back(line.substr(0, line.find('\r')));
    }
    std::vector<std::pair<std::string, std::string>> gaps;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].starts_with("#")) {
            // Stays empty when the gap line is the last of the file, which is how a recording that
            // ended early looks.
            std::string stampOfNextRow;
            if (i + 1 < lines.size()) {
                std::istringstream row(lines[i + 1]);
                // The stamp is the second column: the first call reads column one, the second
                // overwrites it. A row "c;60;1.5" gives "60".
                std::getline(row, stampOfNextRow, ';');
                std::getline(row, stampOfNextRow, ';');
            }
            gaps.emplace_back(lines[i], stampOfNextRow);
        }
    }
    return gaps;
}

// MAT files per recording folder.
std::map<std::string, int> matFiles(const std::filesystem::path& folder) {
    std::map<std::string, int> files;
    // With an error code, a folder that does not exist yet gives an empty map instead of an
    // exception. eventually() may well ask before the engine has created it.
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (entry.path().extension() == ".mat") {
            // The key is the name of the folder directly around the file, such as stream_000. A
            // folder without a .mat file has no entry at all, so it must not be listed with 0 in
            // an expected map.
            ++files[entry.path().parent_path().filename().string()];
        }
    }
    return files;
}

int64_t integerParameter(SaveEngine& engine, const std::string& name) {
    return test::moduleParameter<CoreInteger>(engine, "saveEngine/" + name);
}

std::string textParameter(SaveEngine& engine, const std::string& name) {
    return test::moduleParameter<std::string>(engine, "saveEngine/" + name);
}

// One step of a case: the node list to set, the half-open tick range to poll, the transitions
// queued with it, and the .mat files each folder should then hold. The counts are totals since the
// case began, so a folder that goes on reads 1, 2, 3. CSV cases leave them empty and check the
// files after the last step.
struct HandOver {
    std::vector<std::string> nodes;
    uint64_t from, to;
    std::vector<StreamingTransition> batch;
    std::map<std::string, int> expected;
};

// A save engine with a session folder of its own that takes hand-overs as a session gives them.
struct Recording {
    Recording(const std::string& drive, const std::string& sessionFolder)
        : engine(nullptr, test::moduleTestServerAddress(), {drive, sessionFolder}) {
        engine.start();
        engine.execute();
    }
    // Runs at the end of each loop pass, before the TempFolder declared outside the loop goes
    // away.
    ~Recording() {
        engine.stop();
        // A released engine's thread would go on writing into the next case's folder.
        EXPECT_TRUE(eventually([&] { return engine.isFinished(); }));
    }
    // The list is set before the data is queued, so the engine already knows this step's nodes
    // when it gets the batch. The cases with a changed list depend on this order.
    void handOver(const HandOver& handOver) {
        DAQNodeTree data = polled(handOver.from, handOver.to);
        engine.setStreamingNodes(handOver.nodes);
        engine.queueData(data, handOver.batch, 1, recycled);
    }

    SaveEngine engine;
    DAQNodeTree recycled;
};

TEST(SaveEngine, TransitionsCutTheDataIntoSegmentsAndFolders) {
    test::TempFolder folder;
    const std::string drive = folder.path().string();
    const std::vector<std::string> a{kDemodA}, b{kDemodB};
    // In the [stop, start] case one hand-over of ticks 100 to 190 raises the total from one file
    // to three: a second one in stream_000 for the segment that ends, and a first one in
    // stream_001 for the segment that begins.
    const struct {
        const char* name;
        std::vector<HandOver> handOvers;
    } cases[] = {
        {"start, continuation, stop stay in one folder",
         {{a, 0, 100, {start(0, drive)}, {{"stream_000", 1}}},
          {a, 100, 200, {continuation(drive)}, {{"stream_000", 2}}},
          {a, 200, 300, {stop(250, drive)}, {{"stream_000", 3}}}}},
        {"a [stop, start] batch gives two segments, the first one closing its folder",
         {{a, 0, 100, {start(0, drive)}, {{"stream_000", 1}}},
          {a, 100, 200, {stop(130, drive), start(160, drive)}, {{"stream_000", 2}, {"stream_001", 1}}}}},
        {"a changed node list moves on to the next folder",
         {{a, 0, 100, {start(0, drive)}, {{"stream_000", 1}}},
          {b, 100, 200, {continuation(drive)}, {{"stream_000", 1}, {"stream_001", 1}}}}},
    };
    // Each case gets its own session folder inside the shared temporary one, so its folders count
    // from stream_000 again and no earlier files are added to its totals.
    int session = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sessionFolder = "session" + std::to_string(session++);
        Recording recording(drive, sessionFolder);
        for (const HandOver& handOver : c.handOvers) {
            recording.handOver(handOver);
            // Waiting after every step ties the files to the hand-over that made them. If only the
            // end were checked, a segment written one step late would go unnoticed.
            EXPECT_TRUE(
                eventually([&] { return matFiles(folder.path() / sessionFolder) == handOver.expected; }));
        }
        EXPECT_EQ(textParameter(recording.engine, "error"), "");
        EXPECT_GT(integerParameter(recording.engine, "savedbytes"), 0);
    }
}

// The nodes of the CSV files in each recording folder, as their file names begin (a recording still open
// writes into a hidden part file).
std::map<std::string, std::set<std::string>> csvNodes(const std::filesystem::path& folder) {
    std::map<std::string, std::set<std::string>> nodes;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(".")) {
            name.erase(0, 1);
        }
        // Looks for ".csv" anywhere in the name rather than at its end, so a part file with a
        // further suffix counts too.
        if (name.find(".csv") != std::string::npos && name.find("_sample") != std::string::npos) {
            // dev1001_demods_0_sample_00000.csv is entered as dev1001_demods_0. The set folds
            // several files of one node into one entry.
            nodes[entry.path().parent_path().filename().string()].insert(
                name.substr(0, name.find("_sample")));
        }
    }
    return nodes;
}

// The user stops a recording and picks other nodes before the session handed the recording's last data
// over: that tail is written with the nodes it recorded, into its own folder.
TEST(SaveEngine, ATailHandedOverAfterTheListChangedKeepsTheNodesItRecorded) {
    test::TempFolder folder;
    const std::string drive = folder.path().string();
    const std::vector<std::string> a{kDemodA}, b{kDemodB};
    // Both cases share this result: although the stop comes with list b, stream_000 may hold the
    // first demodulator alone.
    const std::map<std::string, std::set<std::string>> expected{{"stream_000", {"dev1001_demods_0"}},
                                                                {"stream_001", {"dev1001_demods_1"}}};
    const struct {
        const char* name;
        std::vector<HandOver> handOvers;
    } cases[] = {
        {"the stop handed over alone",
         {{a, 0, 100, {start(0, drive, kCSV)}, {}},
          {b, 100, 200, {stop(150, drive, kCSV)}, {}},
          {b, 200, 300, {start(200, drive, kCSV)}, {}}}},
        {"the stop and the next start in one hand-over",
         {{a, 0, 100, {start(0, drive, kCSV)}, {}},
          {b, 100, 200, {stop(130, drive, kCSV), start(160, drive, kCSV)}, {}}}},
    };
    int session = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sessionFolder = "session" + std::to_string(session++);
        Recording recording(drive, sessionFolder);
        for (const HandOver& handOver : c.handOvers) {
            recording.handOver(handOver);
            // Each step is on disk before the next one changes the node list, so the outcome does
            // not depend on how fast the engine's thread runs. When this fails, the test returns
            // and the Recording still stops its engine.
            ASSERT_TRUE(recording.engine.waitUntilWritten(std::chrono::seconds(20)));
        }
        // Neither case stops its second recording, so the file in stream_001 may still be a hidden
        // part file here.
        EXPECT_EQ(csvNodes(folder.path() / sessionFolder), expected);
        EXPECT_EQ(textParameter(recording.engine, "error"), "");
    }
}

// The first data row of the one CSV file of the first demodulator in a recording folder.
std::string firstCsvRow(const std::filesystem::path& folder) {
    // If the file is missing, both reads fail and the row stays empty, so the caller's search for
    // a number in it fails as well.
    std::ifstream in(folder / "dev1001_demods_0_sample_00000.csv");
    std::string header;
    std::string row;
    std::getline(in, header);
    std::getline(in, row);
    return row.substr(0, row.find('\r'));
}

// A recording writes its numbers in the locale it was started with, and one in another locale goes to a
// folder of its own: each folder's files read with one number format.
TEST(SaveEngine, ACsvRecordingWritesTheDecimalMarkOfItsLocale) {
    test::TempFolder folder;
    const std::string drive = folder.path().string();
    SaveEngine engine(nullptr, test::moduleTestServerAddress(), {drive, "session"});
    engine.start();
    engine.execute();
    // The data holds both demodulators, but only the first is recorded, the one whose file
    // firstCsvRow() reads.
    engine.setStreamingNodes({kDemodA});
    DAQNodeTree recycled;
    struct LocaleCase {
        std::string locale;
        const char* folder;
        // The separators on both sides make the search match a whole field: ";10,5;" is not found
        // in ";110,5;".
        const char* x;
    };
    const LocaleCase recordings[] = {{"fr-CH", "stream_000", ";10,5;"}, {"en-US", "stream_001", ";10.5;"}};
    uint64_t t = 0;
    for (const LocaleCase& r : recordings) {
        SCOPED_TRACE(r.locale);
        DAQNodeTree data = polled(t, t + 100);
        for (auto& sample : static_cast<qoData<qoDemodSample>&>(*data[kDemodA]).chunks.back()->data) {
            // Counted from the start of each recording, so the first row holds 10.5 in both: 0 - 0
            // + 10.5, then 100 - 100 + 10.5. Only the decimal mark can differ.
            sample.x = static_cast<double>(sample.timestamp - t) + 10.5;
        }
        // One batch holds a whole recording: it starts at the first stamp and stops at the last, t
        // + 90.
        engine.queueData(data,
                         {{t, true, false, kCSV, ";", r.locale, drive},
                          {t + 90, false, false, kCSV, ";", r.locale, drive}},
                         1, recycled);
        const auto recorded = folder.path() / "session" / r.folder;
        // The row is read only once structure.xml exists, which this case takes as the sign that
        // the folder's files are written.
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(recorded / "structure.xml"); }));
        EXPECT_NE(firstCsvRow(recorded).find(r.x), std::string::npos) << firstCsvRow(recorded);
        // Keeps the stamps rising from one recording to the next, as in a running stream.
        t += 100;
    }
    engine.stop();
    EXPECT_TRUE(eventually([&] { return engine.isFinished(); }));
}

// Fills the queue to three times its limit while nothing drains it, then starts the thread on a
// target that cannot be written. The two stages must show two different errors.
TEST(SaveEngine, AReadOnlyDataFolderReportsAnErrorAndTheQueueStaysBounded) {
    test::TempFolder folder;
    // A file where the recording folder should go refuses every write, also to root.
    const std::filesystem::path locked = folder.path() / "locked";
    std::ofstream(locked) << "not a folder";
    SaveEngine engine(nullptr, test::moduleTestServerAddress(), {folder.path().string(), ""});
    engine.execute();
    DAQNodeTree recycled;
    int64_t queued = 0;
    // The thread does not run yet: every hand-over past the limit gives its samples back.
    for (uint64_t i = 0; i < 3 * kMaxQueuedRecordingChunks; ++i) {
        DAQNodeTree data = polled(i * 100, (i + 1) * 100);
        // Only the first hand-over starts the recording; the others go on with it, so all of them
        // belong to one recording.
        const std::vector<StreamingTransition> batch{i == 0 ? start(0, locked.string())
                                                            : continuation(locked.string())};
        engine.setStreamingNodes({kDemodA});
        queued = engine.queueData(data, batch, 1, recycled);
        EXPECT_LE(queued, static_cast<int64_t>(kMaxQueuedRecordingChunks));
    }
    // Equality shows that the queue filled up to its limit; the bound checked in the loop would
    // also hold for an engine that dropped data too early.
    EXPECT_EQ(queued, static_cast<int64_t>(kMaxQueuedRecordingChunks));
    // This message must come from queueData() itself, as no thread has run so far.
    EXPECT_NE(textParameter(engine, "error").find("falls behind"), std::string::npos);
    engine.start();
    EXPECT_TRUE(
        eventually([&] { return textParameter(engine, "error").find("locked") != std::string::npos; }));
    // A refused write must not count as saved.
    EXPECT_EQ(integerParameter(engine, "savedbytes"), 0);
    // The thread goes on serving.
    engine.execute();
    engine.finish();
    // finished() is asked directly after finish() and needs no polling, whereas isFinished() below
    // becomes true only some time after stop().
    EXPECT_TRUE(engine.finished());
    engine.stop();
    EXPECT_TRUE(eventually([&] { return engine.isFinished(); }));
}

// With a sample every 10 ticks, stamps 30 and 60 as neighbours mean (60 - 30) / 10 - 1 = 2 missing
// samples. The second demodulator is recorded whole beside the first, to show that a gap is marked
// only in the file of the node that has it.
TEST(SaveEngine, GapsInARecordedStreamAreMarkedInItsFileAndReported) {
    test::TempFolder folder;
    const std::string drive = folder.path().string();
    SaveEngine engine(nullptr, test::moduleTestServerAddress(), {drive, "session"});
    engine.start();
    engine.execute();
    DAQNodeTree recycled;
    const auto handOver = [&](DAQNodeTree data, std::vector<StreamingTransition> batch) {
        engine.setStreamingNodes({kDemodA, kDemodB});
        engine.queueData(data, batch, 1, recycled);
        // Once this returns, the files and the gaps parameter can be read without polling.
        EXPECT_TRUE(engine.waitUntilWritten(std::chrono::seconds(20)));
    };
    // A gap inside a hand-over, one between two hand-overs, and one in the recording's last step.
    handOver(polledWithout(0, 100, {40, 50}), {start(0, drive, kCSV)});
    // The last stamp written before is 90 and the first one here is 120, so the gap shows only if
    // the engine remembers each node's last stamp across hand-overs.
    handOver(polledWithout(100, 200, {100, 110}), {continuation(drive, kCSV)});
    // Only 290 follows this gap, so it must be found in the same step that closes the recording.
    handOver(polledWithout(200, 300, {270, 280}), {stop(300, drive, kCSV)});
    const std::filesystem::path recording = folder.path() / "session" / "stream_000";
    EXPECT_EQ(gapLines(recording / "dev1001_demods_0_sample_00000.csv"),
              (std::vector<std::pair<std::string, std::string>>{
                  {"# gap: 2 samples missing between time stamps 30 and 60", "60"},
                  {"# gap: 2 samples missing between time stamps 90 and 120", "120"},
                  {"# gap: 2 samples missing between time stamps 260 and 290", "290"}}));
    EXPECT_TRUE(gapLines(recording / "dev1001_demods_1_sample_00000.csv").empty());
    EXPECT_EQ(textParameter(engine, "gaps"),
              "The recording stream_000 has 3 gaps where samples did not reach the web server: "
              "/dev1001/demods/0/sample: 2 samples missing between time stamps 30 and 60; "
              "/dev1001/demods/0/sample: 2 samples missing between time stamps 90 and 120; "
              "/dev1001/demods/0/sample: 2 samples missing between time stamps 260 and 290. "
              "The files mark each gap.");

    // The next recording starts afresh: its report names its own folder and gaps alone.
    handOver(polledWithout(1000, 1100, {1050}), {start(1000, drive, kCSV)});
    // Nothing is left out here, so closing the recording must add no gap to the report.
    handOver(polledWithout(1100, 1200, {}), {stop(1200, drive, kCSV)});
    // Stamps 1040 and 1060 leave (1060 - 1040) / 10 - 1 = 1 missing sample, which also checks the
    // singular wording in file and report.
    EXPECT_EQ(gapLines(folder.path() / "session" / "stream_001" / "dev1001_demods_0_sample_00000.csv"),
              (std::vector<std::pair<std::string, std::string>>{
                  {"# gap: 1 sample missing between time stamps 1040 and 1060", "1060"}}));
    EXPECT_EQ(textParameter(engine, "gaps"),
              "The recording stream_001 has a gap where samples did not reach the web server: "
              "/dev1001/demods/0/sample: 1 sample missing between time stamps 1040 and 1060. "
              "The files mark each gap.");
    // Gaps have a parameter of their own and do not count as errors.
    EXPECT_EQ(textParameter(engine, "error"), "");
    engine.stop();
    EXPECT_TRUE(eventually([&] { return engine.isFinished(); }));
}

// A recording as long as its window (the time between its switches, as the session saw them) says nothing;
// one whose stream starts late, ends early or holds nothing says where, in its file and its report. One tick
// is a millisecond here, a sample every 10 ms.
TEST(SaveEngine, ARecordingShorterThanItsWindowSaysWhereInItsFileAndReport) {
    constexpr int64_t kSecond = 1'000'000'000;
    // The switch times are in nanoseconds on another clock than the sample stamps: 7 s here goes
    // with tick 10. Only the difference between the two switches gives the length of the window.
    constexpr int64_t kSwitchedOn = 7 * kSecond;
    // The window runs from tick 10 for 3 s, so to 3010, beyond the stop stamp of 3000. An early
    // end after 990 lacks 1000 to 3000, which is 201 samples, and holds the 99 from 10 to 990, or
    // 0.99 s. A late start at 1500 lacks 10 to 1490, which is 149, and holds 150, or 1.50 s. A
    // filled window ends at 2990, and the one step up to 3010 is not reported.
    const struct {
        const char* name;
        // The range of stamps the first demodulator keeps; the second one always fills the window.
        uint64_t from, to;
        std::vector<std::pair<std::string, std::string>> gapLines;
        std::string report;
    } cases[] = {
        {"the window filled", 0, 3000, {}, ""},
        {"an early end", 0, 1000, {{"# gap: 201 samples missing between time stamps 990 and 3010", ""}},
         "The recording stream_000 is shorter than the 3.00 s it was on: /dev1001/demods/0/sample holds 0.99 s, "
         "201 samples missing between time stamps 990 and 3010. The files mark where."},
        {"a late start", 1500, 3000, {{"# gap: 149 samples missing between time stamps 10 and 1500", "1500"}},
         "The recording stream_000 is shorter than the 3.00 s it was on: /dev1001/demods/0/sample holds 1.50 s, "
         "149 samples missing between time stamps 10 and 1500. The files mark where."},
        {"no samples", 0, 0, {},
         "The recording stream_000 is shorter than the 3.00 s it was on: /dev1001/demods/0/sample holds no "
         "samples."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const std::string drive = folder.path().string();
        SaveEngine engine(nullptr, test::moduleTestServerAddress(), {drive, "session"});
        engine.start();
        engine.execute();
        DAQNodeTree recycled;
        DAQNodeTree data = polled(0, 3000);
        auto& first = static_cast<qoData<qoDemodSample>&>(*data[kDemodA]);
        std::erase_if(first.chunks.back()->data,
                      [&](const qoDemodSample& sample) { return sample.timestamp < c.from || sample.timestamp >= c.to; });
        // Seconds per tick: this is what lets 3000 ticks be compared with the 3 s between the
        // switches.
        for (const auto& [path, node] : data) {
            node->clockBase = 1e-3;
        }
        StreamingTransition on = start(10, drive, kCSV);
        on.seenAt = kSwitchedOn;
        StreamingTransition off = stop(3000, drive, kCSV);
        off.seenAt = kSwitchedOn + 3 * kSecond;
        // A recorded node that is no sampled stream has no window to fill, also when none of it came.
        engine.setStreamingNodes({kDemodA, kDemodB, "/dev1001/sigouts/0/on"});
        engine.queueData(data, {on, off}, 1, recycled);
        ASSERT_TRUE(engine.waitUntilWritten(std::chrono::seconds(20)));
        const std::filesystem::path recording = folder.path() / "session" / "stream_000";
        // Without samples there are no rows to compare, so the shortfall is checked in the report
        // alone.
        if (c.to > c.from) {
            EXPECT_EQ(gapLines(recording / "dev1001_demods_0_sample_00000.csv"), c.gapLines);
        }
        EXPECT_TRUE(gapLines(recording / "dev1001_demods_1_sample_00000.csv").empty());
        EXPECT_EQ(textParameter(engine, "gaps"), c.report);
        engine.stop();
        EXPECT_TRUE(eventually([&] { return engine.isFinished(); }));
    }
}

}  // namespace
}  // namespace kelvor
