/*
 * Feeds hand-built multipart bodies to read_upload_form and checks the files handed over, the
 * refusal flag and the status text, then checks read_content_disposition on single header values.
 * Bodies are put together from file_part blocks and form_closing, and leaving the closing out or
 * adding a broken tail gives the faulty ones. The helper read gathers the results of one call in a
 * form_reading. The tables of cases fix which fault costs the whole form, which costs one file and
 * which leaves the earlier files standing.
 */
#include "http/UploadForm.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace kelvor::http::server {
namespace {

// The delimiter in a body is this boundary with two more dashes in front: four dashes here, six in
// file_part and form_closing. Change all three together.
const std::string form_type = "multipart/form-data; boundary=----abc";

// The disposition goes in unchecked, so a case can pass a malformed one. Plain fields get the
// text/csv type as well, so it is the missing filename that sets them apart from files. The last
// line break belongs to the delimiter that must follow, not to the content.
std::string file_part(const std::string& disposition, const std::string& content) {
    return "------abc\r\nContent-Disposition: " + disposition + "\r\nContent-Type: text/csv\r\n\r\n" +
           content + "\r\n";
}

const std::string form_closing = "------abc--\r\n";

struct form_reading {
    std::vector<uploaded_file> files;
    bool refused_a_file = false;
    std::string status;
};

form_reading read(const std::string& content_type, const std::string& body) {
    // A stringstream built from a string writes from its beginning unless opened with ate, so text
    // put into it goes over the received text instead of after it. The expected errors therefore
    // stand alone, without "Upload received" before them.
    std::stringstream status(upload_received_text);
    form_reading reading;
    upload_form form = read_upload_form("7", content_type, body, status);
    reading.files = std::move(form.files);
    reading.refused_a_file = form.refused_a_file;
    reading.status = status.str();
    return reading;
}

std::vector<std::string> names_of(const std::vector<uploaded_file>& files) {
    std::vector<std::string> names;
    for (const uploaded_file& file : files) {
        names.push_back(file.file_name);
    }
    return names;
}

TEST(UploadForm, HandsOverEveryNamedFileInOrder) {
    // Three parts give two files, because the comment field has no filename. Both the backslash
    // path and the slash path shrink to their last component.
    const auto reading =
        read(form_type, file_part(R"(form-data; name="file"; filename="C:\temp\a.csv")", "1;2") +
                            file_part(R"(form-data; name="comment")", "just a field") +
                            file_part(R"(form-data; name="wave"; filename="/home/me/w.csv")", "3") + form_closing);
    ASSERT_EQ(reading.files.size(), 2u);
    EXPECT_EQ(reading.files[0].field_name, "file");
    EXPECT_EQ(reading.files[0].file_name, "a.csv");
    EXPECT_EQ(reading.files[0].content_type, "text/csv");
    EXPECT_EQ(std::string(reading.files[0].content.begin(), reading.files[0].content.end()), "1;2");
    EXPECT_EQ(reading.files[1].file_name, "w.csv");
    EXPECT_EQ(reading.status, "Upload received\n");
}

struct refused_form {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* what;
    std::string content_type;
    std::string body;
    std::string status;
};

class RefusedForms : public ::testing::TestWithParam<refused_form> {};

TEST_P(RefusedForms, GiveNoFileAndSayWhy) {
    const auto reading = read(GetParam().content_type, GetParam().body);
    EXPECT_TRUE(reading.files.empty());
    EXPECT_EQ(reading.status, GetParam().status);
}

// Well formed, so in the cases with a bad Content-Type the header is the one fault. It is
// initialized at program start from form_closing and has to stay below it.
const std::string good_body = file_part(R"(form-data; name="f"; filename="a.csv")", "x") + form_closing;

// A form with fields only is no error: it gives no file and keeps the received text. The payload
// size counts the whole body: the cut part is 100 bytes, and the control character and the 13
// bytes of form_closing make it 114.
INSTANTIATE_TEST_SUITE_P(
    Forms, RefusedForms,
    ::testing::Values(
        refused_form{
            "not_multipart", "application/x-www-form-urlencoded", "a=1",
            "Error: Invalid Content-Type 'application/x-www-form-urlencoded' used for upload (expected: "
            "multipart/form-data)\n"},
        refused_form{"no_boundary", "multipart/form-data", good_body,
                     "Error: No boundary specified in Content-Type header 'multipart/form-data'\n"},
        refused_form{
            "boundary_without_dashes", "multipart/form-data; boundary=abc", good_body,
            "Error: Invalid boundary 'abc' in Content-Type header 'multipart/form-data; boundary=abc'\n"},
        refused_form{"only_fields", form_type, file_part(R"(form-data; name="comment")", "x") + form_closing,
                     "Upload received\n"},
        refused_form{"cut_body", form_type, file_part(R"(form-data; name="f"; filename="a.csv")", "x"),
                     "Error parsing multipart data (payload size 100)\n"},
        refused_form{"dot_dot_name", form_type,
                     file_part(R"(form-data; name="f"; filename="x/..")", "x") + form_closing,
                     "Error: Invalid file name '..' in upload\n"},
        refused_form{"control_character_in_a_part_header", form_type,
                     file_part("form-data; name=\"f\"; filename=\"a\x01.csv\"", "x") + form_closing,
                     "Error parsing multipart data (payload size 114)\n"}),
    [](const auto& testInfo) { return std::string(testInfo.param.what); });

// A body that is cut or turns malformed still hands over every file of the parts completed before.
struct faulty_tail {
    const char* what;
    std::string tail;
    // The names expected in order. Whether b.csv is among them depends on how much of a delimiter
    // the tail brings: "------abc" followed by a line break completes it, the same text at the end
    // of the body does not.
    std::vector<std::string> files;
};

class FaultyTails : public ::testing::TestWithParam<faulty_tail> {};

TEST_P(FaultyTails, KeepThePartsCompletedBeforeTheFault) {
    // No closing here: the second part's delimiter has already completed a.csv, while b.csv still
    // waits for what the tail holds.
    const std::string complete = file_part(R"(form-data; name="f"; filename="a.csv")", "1;2") +
                                 file_part(R"(form-data; name="g"; filename="b.csv")", "3");
    const auto reading = read(form_type, complete + GetParam().tail);
    EXPECT_EQ(names_of(reading.files), GetParam().files);
    EXPECT_EQ(std::string(reading.files[0].content.begin(), reading.files[0].content.end()), "1;2");
    // A parse error is not a refusal: the flag stands for a file turned down by its name.
    EXPECT_FALSE(reading.refused_a_file);
    // The size reported is that of the whole body, not the position of the fault. The two parts
    // take 102 and 100 bytes, so the tail "------a" gives 209.
    const std::size_t size = complete.size() + GetParam().tail.size();
    EXPECT_EQ(reading.status, "Error parsing multipart data (payload size " + std::to_string(size) + ")\n");
}

INSTANTIATE_TEST_SUITE_P(
    Tails, FaultyTails,
    ::testing::Values(
        faulty_tail{"cut_inside_the_next_part",
                    "------abc\r\nContent-Disposition: form-data; name=\"h\"; filename=\"c.csv\"\r\n\r\n4",
                    {"a.csv", "b.csv"}},
        faulty_tail{"malformed_header_in_the_next_part", "------abc\r\nbad header\r\n", {"a.csv", "b.csv"}},
        // The last part ends only with the delimiter after it.
        faulty_tail{"cut_inside_a_delimiter", "------a", {"a.csv"}},
        faulty_tail{"no_closing_delimiter", "------abc", {"a.csv"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.what); });

// A bad name costs just its own file, since the reading goes on to the next part. The status then
// holds the error although b.csv is handed over, so the two have to be looked at separately.
TEST(UploadForm, RefusesAFileByItsNameAndHandsOverTheOthers) {
    const auto reading =
        read(form_type, file_part(R"(form-data; name="f"; filename="x/..")", "x") +
                            file_part(R"(form-data; name="g"; filename="b.csv")", "3") + form_closing);
    EXPECT_EQ(names_of(reading.files), (std::vector<std::string>{"b.csv"}));
    EXPECT_TRUE(reading.refused_a_file);
    EXPECT_EQ(reading.status, "Error: Invalid file name '..' in upload\n");
}

struct disposition_case {
    std::string value;
    std::string field_name;
    std::string file_name;
};

class ContentDisposition : public ::testing::TestWithParam<disposition_case> {};

TEST_P(ContentDisposition, ReadsNameAndLastComponentOfFileName) {
    std::string field_name;
    std::string file_name;
    read_content_disposition(GetParam().value, field_name, file_name);
    EXPECT_EQ(field_name, GetParam().field_name);
    EXPECT_EQ(file_name, GetParam().file_name);
}

// Extended values come out as UTF-8: the Latin-1 byte A3 becomes C2 A3. An escape that is not
// hexadecimal, as in %G1, drops the extended form and leaves the plain name in force. A path
// ending in a separator has an empty last component, so "dir/" gives no file name. The cases have
// no names of their own and are numbered by position, so one inserted in the middle renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(
    Values, ContentDisposition,
    ::testing::Values(disposition_case{R"(form-data; name="file"; filename="C:\temp\a.csv")", "file",
                                       "a.csv"},
                      disposition_case{R"(form-data;; name="f";filename="..\..\etc/passwd")", "f", "passwd"},
                      disposition_case{R"(form-data; name="f"; filename = "a.csv")", "f", "a.csv"},
                      disposition_case{R"(form-data; name="f"; filename="dir/")", "f", ""},
                      // Quoted strings hold ";" and "=", and a quote after a backslash.
                      disposition_case{R"(form-data; name="f"; filename="a=b.csv")", "f", "a=b.csv"},
                      disposition_case{R"(form-data; name="f"; filename="run;2.csv")", "f", "run;2.csv"},
                      disposition_case{R"(form-data; name="f;g"; filename="say \"hi\".txt")", "f;g",
                                       "say \"hi\".txt"},
                      disposition_case{R"(form-data; NAME=f; FileName=plain.txt)", "f", "plain.txt"},
                      // The extended form wins over the plain one, in UTF-8 or Latin-1.
                      disposition_case{R"(form-data; name="f"; filename="rates.txt"; filename*=UTF-8''%E2%82%AC%3Brates.txt)",
                                       "f", "\xE2\x82\xAC;rates.txt"},
                      disposition_case{R"(form-data; name="f"; filename*=iso-8859-1'en'%A3%20rates.txt)", "f",
                                       "\xC2\xA3 rates.txt"},
                      disposition_case{R"(form-data; name="f"; filename="a.csv"; filename*=UTF-8''%G1)", "f", "a.csv"},
                      // Not a value of either form: nothing.
                      disposition_case{R"(form-data; name="f"; filename=="a.csv")", "f", ""},
                      disposition_case{R"(form-data; name="f"; filename="open)", "f", ""}));

}  // namespace
}  // namespace kelvor::http::server
