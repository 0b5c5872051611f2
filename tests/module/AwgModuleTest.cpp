/*
 * Runs AwgModule against a simulated data server and checks the way from source text to compiled
 * image to instrument. Each fixture has its own data folder and module, while the server and its
 * instrument are shared by the tests in the process. The module works in the background, so a test
 * sets parameters, polls until the work is over and then compares status parameters, files and the
 * checksum read from the instrument. The failure cases check that a refused or broken compile
 * reports its reason and uploads nothing.
 */
#include "module/AwgModule.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "awg/WaveLimits.hpp"
#include "base/Crc16.hpp"
#include "base/TempFolder.hpp"
#include "daq/DAQConnection.hpp"
#include "module/ModuleTestServer.hpp"
#include "support/CheckoutPaths.hpp"

namespace kelvor {
namespace {

using test::eventually;
using test::moduleParameter;

// The simulated server, the session and the module must all name this device; the module refuses
// one that differs from the session's.
constexpr const char* kAwgDevice = "dev2001";
constexpr const char* kSineProgram = "playWave(sine(1024, 1.0, 0, 4));\n";

// A KX2 with the AWG option, beside the folder's shared simulator.
test::SimulatedDataServer& awgServer() {
    // Created on first use and kept until the process ends, so the checksum on the instrument
    // outlives a single test.
    static test::SimulatedDataServer server({"--device", std::string("KX2LI:AWG@") + kAwgDevice});
    return server;
}

// A missing file gives an empty string, not an error, so callers check for empty or search for
// expected content.
std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One module on a fresh data folder, working for the session of kAwgDevice.
struct AwgFixture {
    // Declared before the module, which takes its path, so the folder is also removed only after
    // the module is destroyed.
    test::TempFolder data;
    std::shared_ptr<SessionDevice> sessionDevice = std::make_shared<SessionDevice>();
    AwgModule module{nullptr, {"127.0.0.1", awgServer().port(), 5}, {data.path().string(), "session"},
                     sessionDevice};

    AwgFixture() {
        // The session's device has to be known before the module is given the same name, as the
        // module checks one against the other.
        sessionDevice->set(kAwgDevice);
        module.start();
        module.set("awgModule/device", std::string(kAwgDevice));
        module.execute();
    }
    // Stops the module while its data folder and session device still exist.
    ~AwgFixture() { module.stop(); }

    // Tests write sources and waves here directly. A file stream creates no folders, so they rely
    // on the module having made them.
    std::filesystem::path folder(const char* sub) const { return data.path() / "awg" / sub; }
    int64_t integer(const std::string& name) { return moduleParameter<CoreInteger>(module, "awgModule/" + name); }
    std::string text(const std::string& name) { return moduleParameter<std::string>(module, "awgModule/" + name); }
    // Waits until the compile and its upload, if any, are over. The parameters are read in one snapshot: read
    // one by one, the upload's hand-over (request taken, busy) could fall between two reads and look settled.
    bool settled() {
        return eventually([&] {
            DAQNodeTree all;
            module.get("awgModule/*", all);
            // The casts are unchecked: a name passed here must belong to an integer parameter, and
            // the snapshot's keys start with a slash.
            const auto integerIn = [&](const char* name) {
                return static_cast<qoData<CoreInteger>&>(*all[std::string("/") + name]).getLastValue().value;
            };
            // The module clears the source string after its compile, so a text still present means
            // work is pending even if no status has changed yet.
            const auto& source = static_cast<qoData<std::string>&>(*all["/compiler/sourcestring"]).getLastValue();
            // Status -1 is a compile in progress and elf status 2 an upload in progress; the
            // upload and start flags cover requests not yet taken up.
            return integerIn("compiler/status") != -1 && integerIn("elf/status") != 2 &&
                   integerIn("elf/upload") == 0 && integerIn("compiler/start") == 0 && source.empty();
        });
    }
};

// Opens its own connection and asks the data server, so the value is what the instrument reports
// and not what the module believes it sent.
int64_t instrumentChecksum() {
    DAQConnection connection("127.0.0.1", awgServer().port(), static_cast<QOAPIVersion_enum>(5));
    connection.connect();
    return connection.getInt(std::string("/") + kAwgDevice + "/awgs/0/elf/checksum");
}

TEST(AwgModule, CompilesASourceFileAndUploadsTheImageTheInstrumentChecks) {
    AwgFixture fixture;
    std::ofstream(fixture.folder("src") / "demo.seqc") << kSineProgram;
    fixture.module.set("awgModule/compiler/sourcefile", std::string("demo.seqc"));
    fixture.module.set("awgModule/compiler/start", int64_t{1});
    // Waiting for elf status 0 covers both steps, since the upload follows the compile.
    ASSERT_TRUE(eventually([&] { return fixture.integer("elf/status") == 0; }));
    EXPECT_EQ(fixture.integer("compiler/status"), 0);
    EXPECT_EQ(fixture.text("compiler/statusstring"), "Compilation successful");
    // The image takes the name of the source file with its extension replaced.
    EXPECT_EQ(fixture.text("elf/file"), "demo.elf");
    const std::string image = fileBytes(fixture.folder("elf") / "demo.elf");
    ASSERT_FALSE(image.empty());
    // The checksum covers the whole image file. Module, instrument and this calculation must agree
    // on it.
    const int64_t crc = crc16CcittFalse(image.data(), image.size());
    EXPECT_EQ(fixture.integer("elf/checksum"), crc);
    EXPECT_EQ(instrumentChecksum(), crc);

    // The compiler's driver, given the module's folders and names, writes the very same image: its
    // descriptive sections name them.
    const std::string elf = (fixture.folder("elf") / "demo.elf").string();
    // The driver writes over the module's own demo.elf because the output name is part of the
    // image. The comparison works since image was read before; the single quotes keep paths with
    // spaces together.
    const std::string driver = (test::binaryDir() / "bin/awgc").string() + " --waves '" +
                               fixture.folder("waves").string() + "' -o '" + elf + "' '" +
                               (fixture.folder("src") / "demo.seqc").string() + "' > /dev/null";
    ASSERT_EQ(std::system(driver.c_str()), 0) << driver;
    EXPECT_EQ(fileBytes(elf), image);
}

TEST(AwgModule, ASourceStringIsClearedAfterItsCompileAndFailuresUploadNothing) {
    AwgFixture fixture;
    // Setting the text is enough to start the compile; compiler/start is not touched. Without a
    // file name the image is called awg_default.elf.
    fixture.module.set("awgModule/compiler/sourcestring", std::string(kSineProgram));
    ASSERT_TRUE(eventually([&] { return fixture.integer("elf/status") == 0; }));
    ASSERT_TRUE(fixture.settled());
    EXPECT_EQ(fixture.text("elf/file"), "awg_default.elf");
    // The instrument is shared, so the later check compares with this value and not with zero.
    const int64_t uploaded = instrumentChecksum();

    const struct {
        const char* source;
        const char* shown;
    } failures[] = {
        // An empty program has no words: nothing is written, the earlier image is not sent again.
        {"// nothing to play\n", "nothing to write, empty input"},
        {"var a = ;\n", "(line: 1)"},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.source);
        // Clears the 0 left by the successful upload. Only then does a -1 after the compile prove
        // that no upload took place.
        fixture.module.set("awgModule/elf/status", int64_t{-1});
        fixture.module.set("awgModule/compiler/sourcestring", std::string(failure.source));
        ASSERT_TRUE(fixture.settled());
        EXPECT_EQ(fixture.integer("compiler/status"), 1);
        EXPECT_NE(fixture.text("compiler/statusstring").find(failure.shown), std::string::npos)
            << fixture.text("compiler/statusstring");
        EXPECT_EQ(fixture.integer("elf/status"), -1);
        EXPECT_TRUE(fixture.text("compiler/sourcestring").empty());
    }
    // Confirms the same on the instrument's side: it still holds the image of the first program.
    EXPECT_EQ(instrumentChecksum(), uploaded);
}

TEST(AwgModule, ASourceStringSetDuringACompileIsCompiledNext) {
    AwgFixture fixture;
    std::string first;
    // Two thousand statements keep the first compile busy long enough for the test to see status
    // -1 and set the second text meanwhile.
    for (int i = 0; i < 2000; ++i) {
        first += "setUserReg(1, " + std::to_string(i) + ");\n";
    }
    // The source text is contained in the image, so the comment in it tells the second result from
    // the first.
    const std::string second = "// second\n" + std::string(kSineProgram);
    fixture.module.set("awgModule/compiler/sourcestring", first);
    // Ensures that the first compile is really under way; otherwise the second text might simply
    // replace the first.
    ASSERT_TRUE(eventually([&] { return fixture.integer("compiler/status") == -1; }));
    fixture.module.set("awgModule/compiler/sourcestring", second);
    ASSERT_TRUE(eventually([&] {
        return fixture.settled() && fileBytes(fixture.folder("elf") / "awg_default.elf").find("// second") !=
                                        std::string::npos;
    }));
    EXPECT_EQ(fixture.integer("compiler/status"), 0);
}

TEST(AwgModule, RefusesNamesOutsideItsFoldersAndOtherDevices) {
    AwgFixture fixture;
    std::ofstream(fixture.folder("src") / "demo.seqc") << kSineProgram;
    // A sibling of the temporary data folder, hence an absolute path outside it.
    const std::string outside = (fixture.data.path().parent_path() / "elsewhere").string();
    const struct {
        const char* parameter;
        std::string value;
        const char* shown;
    } cases[] = {
        {"compiler/sourcefile", "../demo.seqc", "does not lie inside the AWG module's folders"},
        {"compiler/sourcefile", "/etc/passwd", "does not lie inside the AWG module's folders"},
        {"elf/file", "../../escaped.elf", "does not lie inside the AWG module's folders"},
        {"compiler/waveforms", "../../*", "does not lie inside the AWG module's folders"},
        {"directory", outside, "does not lie inside the data folder"},
        {"device", "dev9999", "is not the session's device"},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(std::string(refused.parameter) + " = " + refused.value);
        // A fresh module for each row, so that a refused value cannot cause the failure of the
        // next one.
        AwgFixture each;
        std::ofstream(each.folder("src") / "demo.seqc") << kSineProgram;
        // Starts from a valid setup and then changes one parameter, so the message must come from
        // that parameter.
        each.module.set("awgModule/compiler/sourcefile", std::string("demo.seqc"));
        each.module.set(std::string("awgModule/") + refused.parameter, refused.value);
        each.module.set("awgModule/compiler/start", int64_t{1});
        ASSERT_TRUE(each.settled());
        EXPECT_NE(each.text("compiler/statusstring").find(refused.shown), std::string::npos)
            << each.text("compiler/statusstring");
        // Whatever was refused, nothing may have been uploaded.
        EXPECT_NE(each.integer("elf/status"), 0);
        EXPECT_FALSE(std::filesystem::exists(fixture.data.path().parent_path() / "escaped.elf"));
    }
}

TEST(AwgModule, AWaveFileThatCannotBeReadIsShownByTheErrorsText) {
    AwgFixture fixture;
    // A raw wave file beyond the size a compile takes (sparse: it costs no disk).
    std::ofstream(fixture.folder("waves") / "broken.bin").close();
    // Two bytes over the limit. Resizing needs an existing file, which is why an empty one is
    // created first.
    std::filesystem::resize_file(fixture.folder("waves") / "broken.bin", WaveLimits::maxRawFileBytes + 2);
    // The program does not mention the wave file: its presence in the waves folder is enough to
    // fail the compile, and the status text must name it.
    fixture.module.set("awgModule/compiler/sourcestring", std::string(kSineProgram));
    ASSERT_TRUE(fixture.settled());
    EXPECT_EQ(fixture.integer("compiler/status"), 1);
    EXPECT_NE(fixture.text("compiler/statusstring").find("broken.bin"), std::string::npos)
        << fixture.text("compiler/statusstring");
}

}  // namespace
}  // namespace kelvor
