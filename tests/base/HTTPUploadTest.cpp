/*
 * Checks what an uploaded file is taken for and what can be done with it. Each test builds a
 * test::UploadParts from a name, a body and in part a content type, and makes the HTTPUpload from
 * that. Classification runs over a table, writing works in a temporary folder on the real file
 * system, and installing an update must end in an exception.
 */
#include "base/Exception.hpp"
#include "base/HTTPUpload.hpp"
#include "base/TempFolder.hpp"
#include "base/UploadParts.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kelvor {
namespace {

namespace fs = std::filesystem;

TEST(HTTPUpload, ClassifiesByBodyContentTypeAndWholeName) {
    struct Case {
        const char* name;
        const char* type;
        const char* body;
        bool update;
        bool settings;
    };
    // Name, type and body must all fit, and upper and lower case count in the name and the type.
    // An update starts with the product name, ends in .tar, has one of three binary types and a
    // body that is not empty. A settings file needs only the ending .xml, text/xml and a body, so
    // its name may start with anything.
    const Case cases[] = {
        {"Velmar-update.tar", "application/octet-stream", "x", true, false},
        {"Velmar.tar", "application/x-tar", "x", true, false},
        {"Velmar_2.1.tar", "application/tar", "x", true, false},
        {"Velmar-update.tar", "text/plain", "x", false, false},
        {"velmar-update.tar", "application/octet-stream", "x", false, false},
        {"update.tar", "application/x-tar", "x", false, false},
        {"xVelmar.tar", "application/x-tar", "x", false, false},
        {"Velmar-update.tar.gz", "application/x-tar", "x", false, false},
        {"Velmar-update.TAR", "application/x-tar", "x", false, false},
        {"Velmar-update.tar", "Application/x-tar", "x", false, false},
        {"Velmar-update.tar", "application/x-tar", "", false, false},
        {"settings.xml", "text/xml", "<s/>", false, true},
        {"settings.XML", "text/xml", "<s/>", false, false},
        {"settings.xml", "application/xml", "<s/>", false, false},
        {"settings.xml", "text/xml", "", false, false},
        {"Velmar.xml", "text/xml", "<s/>", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " as " + c.type + (*c.body == '\0' ? ", empty" : ""));
        const test::UploadParts parts(c.name, c.body, c.type);
        const HTTPUpload upload = parts;
        EXPECT_EQ(upload.isSoftwareUpdate(), c.update);
        EXPECT_EQ(upload.isSettingsFile(), c.settings);
    }
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The body is written only into a new file: never over an existing one, through a link or outside a folder
// that exists.
TEST(HTTPUpload, WritesTheWholeBodyIntoANewFileOnly) {
    test::TempFolder folder;
    // The explicit length of 6 keeps the leading zero byte, at which a plain C string would end.
    // The long tail checks that a body of 100006 bytes arrives complete.
    const test::UploadParts parts("a.bin", std::string("\0\1two\n", 6) + std::string(100000, 'z'));
    const HTTPUpload upload = parts;
    EXPECT_EQ(upload.writeToFile((folder.path() / "new.bin").string()), std::error_code());
    EXPECT_EQ(readFile(folder.path() / "new.bin"), std::string(parts.body.begin(), parts.body.end()));

    std::ofstream(folder.path() / "old.bin") << "kept";
    // The link dangles on purpose: its target does not exist, so a plain open for creation would
    // follow it and make target.bin outside the given name.
    fs::create_symlink(folder.path() / "target.bin", folder.path() / "link.bin");
    for (const auto& [name, reason] :
         {std::pair{"old.bin", EEXIST}, {"link.bin", EEXIST}, {"missing/x.bin", ENOENT}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(upload.writeToFile((folder.path() / name).string()),
                  std::error_code(reason, std::generic_category()));
    }
    // An error code alone would not show that the old content survived or that nothing was created
    // through the link.
    EXPECT_EQ(readFile(folder.path() / "old.bin"), "kept");
    EXPECT_FALSE(fs::exists(folder.path() / "target.bin"));
}

TEST(HTTPUpload, RefusesEverySoftwareUpdateWithItsMessageAndWritesNoReport) {
    const test::UploadParts parts("Velmar-update.tar", "x", "application/x-tar");
    const HTTPUpload upload = parts;
    std::stringstream report;
    try {
        upload.installVelmarUpdate(report);
        // Reached only when the call returns without throwing, which would otherwise let the test
        // pass unnoticed.
        FAIL() << "an update was installed";
    } catch (const QOException& refusal) {
        EXPECT_EQ(refusal.getMessage(), "Velmar software update is not supported from remote Web Server.");
        EXPECT_EQ(refusal.getResultCode(), 0x8000);
    }
    EXPECT_EQ(report.str(), "");
}

}  // namespace
}  // namespace kelvor
