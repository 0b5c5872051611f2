/*
 * Checks the requests a connection sends, byte for byte, and what it makes of good, faulty, late
 * and absent replies. Two tables carry most of the work: catalogue rows pair a call with its
 * expected frame, while catalogueAnswer supplies fitting replies, and failure rows pair a call
 * with a bad reply and the error it must raise. Within each table one client serves the rows in
 * turn, so a row also depends on the state its predecessors left, such as the running tag. Further
 * tests cover tag wrap, path limits, legacy servers, long listings and broken or stalled
 * connections.
 */
#include "ClientFixture.hpp"
#include "base/LogCapture.hpp"

#include <array>
#include <cstring>

namespace kelvor {
namespace {

using namespace test;
using Frame = FakeDataServer::Frame;
using Answer = FakeDataServer::Answer;

// Reads the 2-byte length and then that many bytes, so the request's body must begin with a path.
std::string pathOf(const Frame& request) {
    const std::uint16_t length = readLittleEndian<std::uint16_t>(request.body.data());
    return std::string(request.body.begin() + 2, request.body.begin() + 2 + length);
}

const Bytes kSampleBytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const Bytes kNineBytes = {'n', 'i', 'n', 'e', 'b', 'y', 't', 'e', 's'};

// Well-formed answers to every request of the catalogue.
Answer catalogueAnswer(const Frame& request) {
    const std::uint16_t tag = request.reference;
    switch (request.type) {
        case 2:
            // The empty line in the middle tells the two forms of listNodes apart: the list form
            // drops it and gives a and b, the buffer form keeps both line feeds.
            return {frameBytes(3, tag, Bytes{'a', '\n', '\n', 'b', '\n'})};
        case 4: {
            const std::string path = pathOf(request);
            Bytes value;
            if (path == "/dev1/double") {
                // A negative fraction shows the direction of rounding: cut towards zero it becomes
                // -2, rounded down it would be -3.
                value = valueMessage(1, path, le(-2.7));
            } else if (path == "/dev1/integer") {
                // An 8-byte time stamp comes before the value, and the client has to step over it
                // to reach -42.
                value = valueMessage(33, path, le<std::uint64_t>(123456) + le<std::int64_t>(-42));
            } else if (path == "/dev1/bytes") {
                value = valueMessage(38, path, le<std::uint64_t>(7) + le<std::uint32_t>(9) + kNineBytes);
            } else {
                value = valueMessage(3, path, kSampleBytes);
            }
            // A get is answered in two frames with the same tag: first the number of values to
            // come, then the value itself.
            return {frameBytes(6, tag, le<std::uint32_t>(1)) + frameBytes(15, tag, value)};
        }
        case 5:
            // The announcement alone is enough here, because getValueAsPollData hands no value
            // back to its caller.
            return {frameBytes(6, tag, le<std::uint32_t>(1))};
        case 7:
        case 19:
            // Plain and synchronised writes get the same kind of answer. The value sent back is 5
            // although the rows write -5 and 9, so the client must not insist that the two agree.
            return {frameBytes(10, tag, le<std::uint32_t>(1)) +
                    frameBytes(15, tag, valueMessage(2, pathOf(request), le<std::int64_t>(5)))};
        case 8:
        case 20:
            return {frameBytes(10, tag, le<std::uint32_t>(1)) +
                    frameBytes(15, tag, valueMessage(1, pathOf(request), le(0.5)))};
        case 9:
        case 21: {
            const std::string path = pathOf(request);
            // The byte count stands right behind the path. It is sent back because the client
            // compares it with the length it wrote and raises an error if they differ.
            const std::uint32_t count =
                readLittleEndian<std::uint32_t>(request.body.data() + 2 + path.size());
            return {frameBytes(10, tag, le<std::uint32_t>(1)) +
                    frameBytes(15, tag, valueMessage(2, path, Bytes{0, 0} + le<std::uint64_t>(count)))};
        }
        case 11:
        case 13:
        case 17:
        case 22:
        case 24:
            // These requests are confirmed by an empty frame whose type is one above their own.
            return {frameBytes(request.type + 1, tag, {})};
        default:
            // The asynchronous requests, types 28 to 30, end up here; their calls return without
            // waiting for a reply.
            return {};
    }
}

struct CatalogueRow {
    const char* name;
    std::function<void(ConnectionStateImpl&)> call;
    std::uint16_t type;
    // False for the asynchronous calls, which go out with tag 0 and do not advance the count.
    bool newTag;
    Bytes body;
};

TEST(ConnectionState, EveryRequestGoesOutByteExactAndItsReplyIsRead) {
    // The expected tags are counted along the table, so inserting or moving a row shifts the tags
    // of those behind it, in the client and in the expectation alike.
    const std::vector<CatalogueRow> rows = {
        {"listNodes, list form",
         [](ConnectionStateImpl& c) {
             // The old entry must be gone afterwards: the list is replaced, not appended to.
             std::vector<std::string> nodes{"stale"};
             c.listNodes("/dev1", 3, nodes);
             EXPECT_EQ(nodes, (std::vector<std::string>{"a", "b"}));
         },
         2, true, pathBody("/dev1") + le<std::uint32_t>(3)},
        {"listNodes, buffer form",
         [](ConnectionStateImpl& c) {
             // The listing is 5 bytes long. With its last line feed turned into the terminator it
             // takes 5 of the 6 bytes, and the filling would expose a missing terminator.
             std::array<char, 6> buffer;
             buffer.fill('x');
             c.listNodes("/dev1", buffer.data(), buffer.size(), 0);
             EXPECT_STREQ(buffer.data(), "a\n\nb") << "the trailing line feed becomes the terminator";
         },
         2, true, pathBody("/dev1") + le<std::uint32_t>(0)},
        {"getDouble",
         [](ConnectionStateImpl& c) {
             double value = 0;
             c.getDouble("/dev1/double", value);
             EXPECT_EQ(value, -2.7);
         },
         4, true, pathBody("/dev1/double")},
        {"getInteger of a double truncates",
         [](ConnectionStateImpl& c) {
             std::int64_t value = 0;
             c.getInteger("/dev1/double", value);
             EXPECT_EQ(value, -2);
         },
         4, true, pathBody("/dev1/double")},
        {"getDouble of a time-stamped integer",
         [](ConnectionStateImpl& c) {
             double value = 0;
             c.getDouble("/dev1/integer", value);
             EXPECT_EQ(value, -42.0);
         },
         4, true, pathBody("/dev1/integer")},
        {"getBinaryData copies without a terminator",
         [](ConnectionStateImpl& c) {
             // The filling of 0xEE shows that the byte behind the 9 copied ones is left alone, so
             // callers must go by the length and not look for a terminator.
             std::array<std::uint8_t, 11> buffer;
             buffer.fill(0xEE);
             std::uint32_t length = 0;
             c.getBinaryData("/dev1/bytes", buffer.data(), length, buffer.size());
             EXPECT_EQ(length, 9u);
             EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 9), kNineBytes);
             EXPECT_EQ(buffer[9], 0xEE);
         },
         4, true, pathBody("/dev1/bytes")},
        {"getSample",
         [](ConnectionStateImpl& c) {
             std::array<std::uint8_t, 16> sample{};
             c.getSample("/dev1/demods/0/sample", sample.data(), sample.size(), 3);
             EXPECT_EQ(Bytes(sample.begin(), sample.end()), kSampleBytes);
         },
         4, true, pathBody("/dev1/demods/0/sample")},
        {"getValueAsPollData", [](ConnectionStateImpl& c) { c.getValueAsPollData("/dev1/x"); }, 5, true,
         pathBody("/dev1/x")},
        {"setInteger",
         [](ConnectionStateImpl& c) { c.setInteger("/dev1/i", -5, ConnectionState::SET_ACKNOWLEDGED); }, 7,
         true, pathBody("/dev1/i") + le<std::int64_t>(-5)},
        {"setDouble",
         [](ConnectionStateImpl& c) { c.setDouble("/dev1/d", 0.5, ConnectionState::SET_ACKNOWLEDGED); }, 8,
         true, pathBody("/dev1/d") + le(0.5)},
        {"setBinaryData",
         [](ConnectionStateImpl& c) {
             const std::uint32_t length = 3;
             const std::uint8_t bytes[] = {'a', 'b', 'c'};
             c.setBinaryData("/dev1/b", bytes, length, 0, ConnectionState::SET_ACKNOWLEDGED);
         },
         9, true, pathBody("/dev1/b") + le<std::uint32_t>(3) + Bytes{'a', 'b', 'c'}},
        {"setInteger, synchronised",
         [](ConnectionStateImpl& c) { c.setInteger("/dev1/i", 9, ConnectionState::SET_SYNCHRONISED); }, 19,
         true, pathBody("/dev1/i") + le<std::int64_t>(9)},
        {"setDouble, synchronised",
         [](ConnectionStateImpl& c) { c.setDouble("/dev1/d", 1.25, ConnectionState::SET_SYNCHRONISED); }, 20,
         true, pathBody("/dev1/d") + le(1.25)},
        {"setBinaryData, synchronised, empty",
         [](ConnectionStateImpl& c) {
             // A null pointer is accepted together with length 0; the body then ends with the
             // count of 0.
             const std::uint32_t length = 0;
             c.setBinaryData("/dev1/b", nullptr, length, 0, ConnectionState::SET_SYNCHRONISED);
         },
         21, true, pathBody("/dev1/b") + le<std::uint32_t>(0)},
        {"setDouble, no wait",
         [](ConnectionStateImpl& c) { c.setDouble("/dev1/d", 2.0, ConnectionState::SET_NO_WAIT); }, 8, true,
         pathBody("/dev1/d") + le(2.0)},
        {"subscribe", [](ConnectionStateImpl& c) { c.subscribe("/dev1/demods/0/sample", true); }, 11, true,
         pathBody("/dev1/demods/0/sample")},
        {"unsubscribe", [](ConnectionStateImpl& c) { c.subscribe("/dev1/demods/0/sample", false); }, 13, true,
         pathBody("/dev1/demods/0/sample")},
        {"update", [](ConnectionStateImpl& c) { c.update(); }, 17, true, {}},
        {"asyncSubscribe", [](ConnectionStateImpl& c) { c.asyncSubscribe("/dev1/a", true, 77); }, 28, false,
         pathBody("/dev1/a") + le<std::uint32_t>(77)},
        {"asyncUnsubscribe", [](ConnectionStateImpl& c) { c.asyncSubscribe("/dev1/a", false, 78); }, 29,
         false, pathBody("/dev1/a") + le<std::uint32_t>(78)},
        {"asyncGetValueAsPollData", [](ConnectionStateImpl& c) { c.asyncGetValueAsPollData("", 79); }, 30,
         false, pathBody("") + le<std::uint32_t>(79)},
        {"connectDevice", [](ConnectionStateImpl& c) { c.connectDevice("dev1", "1GbE", nullptr); }, 22, true,
         pathBody("dev1") + pathBody("1GbE") + pathBody("")},
        {"disconnectDevice", [](ConnectionStateImpl& c) { c.disconnectDevice("dev1"); }, 24, true,
         pathBody("dev1")},
    };
    FakeDataServer server(FakeServerOptions{}, catalogueAnswer);
    ConnectionStateImpl client(patientTimeouts());
    client.connect("127.0.0.1", server.port(), QO_API_LEVEL_5);
    std::vector<Bytes> expected;
    std::uint16_t tag = 0;
    // The row that does not wait still gets answers from catalogueAnswer. They carry its own tag,
    // so the subscribe after it has to pass over them to find its reply.
    for (const CatalogueRow& row : rows) {
        SCOPED_TRACE(row.name);
        row.call(client);
        // A fresh connection gives its first request tag 1, hence the increment before use;
        // connecting itself uses up no tag.
        expected.push_back(frameBytes(row.type, row.newTag ? ++tag : 0, row.body));
    }
    client.update();  // the last requests carry no reply; this one makes sure they all arrived
    const std::vector<Frame> requests = server.requests();
    // Ends the test on a wrong count, because the loop below indexes the requests by row.
    ASSERT_EQ(requests.size(), rows.size() + 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(requests[i].bytes, expected[i]) << rows[i].name;
    }
}

TEST(ConnectionState, TagsCountUpWrapAndSkipZero) {
    FakeDataServer server;
    // The reply waits behind 65 537 requests that the fake server reads one by one: on a loaded machine
    // that takes longer than the usual reply time.
    ConnectionStateImpl client(repliesWithin(std::chrono::minutes(2)));
    client.connect("127.0.0.1", server.port(), QO_API_LEVEL_5);
    // These are 65,537 requests. Indexes 0 to 0xFFFE get tags 1 to 65535, index 0xFFFF starts
    // again at 1 and index 0x10000 gets 2, so the update after the loop has tag 3.
    for (int i = 0; i < 0x10001; ++i) {
        client.setInteger("/dev1/i", i, ConnectionState::SET_NO_WAIT);
    }
    // Installed only now, since update is the one call in this test that waits for a reply.
    server.setResponder(catalogueAnswer);
    client.update();
    const std::vector<Frame> requests = server.requests();
    ASSERT_EQ(requests.size(), 0x10002u);
    EXPECT_EQ(requests[0].reference, 1);
    EXPECT_EQ(requests[0xFFFE].reference, 0xFFFF);
    EXPECT_EQ(requests[0xFFFF].reference, 1) << "0 is never a request's tag";
    EXPECT_EQ(requests[0x10001].reference, 3);
}

TEST(ConnectionState, PathLengthsUpTo65535BytesAreSent) {
    FakeDataServer server(FakeServerOptions{}, catalogueAnswer);
    ConnectionStateImpl client(patientTimeouts());
    client.connect("127.0.0.1", server.port(), QO_API_LEVEL_5);
    const std::string longest(65535, 'p');
    client.subscribe(longest.c_str(), true);
    // The length is sent in 2 bytes, where 65536 would wrap to 0, so the path has to be refused
    // before anything goes out.
    expectError([&] { client.subscribe(std::string(65536, 'p').c_str(), true); },
                kind<QOAPILengthException>(),
                "QOAPILengthException with status code: 32784. Provided Buffer is too small");
    // A null path is reported just like one that is too long.
    expectError([&] { client.subscribe(nullptr, true); }, kind<QOAPILengthException>(),
                "QOAPILengthException with status code: 32784. Provided Buffer is too small");
    const std::vector<Frame> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << "nothing is sent for a refused path";
    EXPECT_EQ(pathOf(requests[0]), longest);
}

// One reply the server gives instead of the right one.
struct FailureRow {
    const char* name;
    std::function<void(ConnectionStateImpl&)> call;
    // Gets the tag of the request, so that a bad reply can still be matched to the call waiting
    // for it.
    std::function<Bytes(std::uint16_t tag)> reply;
    ErrorKind kind;
    std::string message;
    bool corruptLogged = false;
};

// The message of an error without a status code; the other kinds in the table add a code and a
// text.
const std::string kPlainError = "QOException";
// Also serves as a switch: the loop below gives rows that expect this message a short timeout.
const std::string kTimedOut = "QOAPITimeoutException with status code: 32781. Command timed out";

TEST(ConnectionState, EachFaultyReplyRaisesItsKindWithItsMessage) {
    auto getDouble = [](ConnectionStateImpl& c) {
        double value;
        c.getDouble("/dev1/x", value);
    };
    auto setInteger = [](ConnectionStateImpl& c) {
        c.setInteger("/dev1/x", 1, ConnectionState::SET_ACKNOWLEDGED);
    };
    auto announceOne = [](std::uint16_t tag) { return frameBytes(6, tag, le<std::uint32_t>(1)); };
    auto acknowledgeOne = [](std::uint16_t tag) { return frameBytes(10, tag, le<std::uint32_t>(1)); };
    // Replies that are cut short raise the plain error and log a record. Complete replies with an
    // unsuitable value type or number of values raise the same error without the record. Codes are
    // sent as 16-bit numbers and printed in decimal: 0x8013 becomes 32787 and 0x9000 becomes
    // 36864.
    const std::vector<FailureRow> rows = {
        {"server refuses", getDouble,
         [](std::uint16_t tag) { return frameBytes(16, tag, le<std::uint16_t>(0x8013)); },
         kind<QOAPIServerException>(),
         "QOAPIServerException with status code: 32787. Attempt to set a read-only node"},
        {"server refuses with an unknown code", getDouble,
         [](std::uint16_t tag) { return frameBytes(16, tag, le<std::uint16_t>(0x9000)); },
         kind<QOAPIServerException>(), "QOAPIServerException with status code: 36864. Unknown Error Code"},
        {"error reply without its code", getDouble,
         [](std::uint16_t tag) { return frameBytes(16, tag, {0x13}); }, plainError(), kPlainError, true},
        {"unexpected reply type", getDouble, [](std::uint16_t tag) { return frameBytes(12, tag, {}); },
         kind<QOAPICommandException>(),
         "QOAPICommandException with status code: 32782. Command internally failed"},
        {"no reply", getDouble, [](std::uint16_t) { return Bytes{}; }, kind<QOAPITimeoutException>(),
         kTimedOut},
        {"get announces no value", getDouble,
         [](std::uint16_t tag) { return frameBytes(6, tag, le<std::uint32_t>(0)); },
         kind<QOAPINotFoundException>(),
         "QOAPINotFoundException with status code: 16387. Value or Node not found"},
        {"get announcement too short", getDouble,
         [](std::uint16_t tag) {
             // Half of the 4-byte count.
             return frameBytes(6, tag, {1, 0});
         },
         plainError(), kPlainError, true},
        {"get value of a byte type", getDouble,
         [=](std::uint16_t tag) {
             return announceOne(tag) + frameBytes(15, tag, valueMessage(7, "/dev1/x", le<std::uint32_t>(0)));
         },
         plainError(), kPlainError},
        {"get value with two values", getDouble,
         [=](std::uint16_t tag) {
             // The message states 2 values, while a get takes exactly one.
             return announceOne(tag) + frameBytes(15, tag, valueMessage(1, "/dev1/x", le(1.0), 2));
         },
         plainError(), kPlainError},
        {"get value cut short", getDouble,
         [=](std::uint16_t tag) {
             // Two bytes stand where a double needs eight.
             return announceOne(tag) + frameBytes(15, tag, valueMessage(1, "/dev1/x", {0, 0}));
         },
         plainError(), kPlainError, true},
        {"binary value longer than the buffer",
         [](ConnectionStateImpl& c) {
             // The value has 9 bytes, and a buffer of 10 is already refused; the catalogue row
             // passes with 11.
             std::array<std::uint8_t, 10> buffer;
             std::uint32_t length = 0;
             c.getBinaryData("/dev1/x", buffer.data(), length, buffer.size());
         },
         [=](std::uint16_t tag) {
             return announceOne(tag) +
                    frameBytes(15, tag, valueMessage(7, "/dev1/x", le<std::uint32_t>(9) + kNineBytes));
         },
         kind<QOAPILengthException>(),
         "QOAPILengthException with status code: 32784. Provided Buffer is too small"},
        {"sample of another value type",
         [](ConnectionStateImpl& c) {
             std::array<std::uint8_t, 16> sample;
             c.getSample("/dev1/x", sample.data(), sample.size(), 3);
         },
         [=](std::uint16_t tag) {
             // The size is right and the buffer fits; the type alone, 5 instead of the requested
             // 3, makes this a value not found.
             return announceOne(tag) + frameBytes(15, tag, valueMessage(5, "/dev1/x", kSampleBytes));
         },
         kind<QOAPINotFoundException>(),
         "QOAPINotFoundException with status code: 16387. Value or Node not found"},
        {"set acknowledges no value", setInteger,
         [](std::uint16_t tag) { return frameBytes(10, tag, le<std::uint32_t>(0)); },
         kind<QOAPINotFoundException>(),
         "QOAPINotFoundException with status code: 16387. Value or Node not found"},
        {"set value of a byte type", setInteger,
         [=](std::uint16_t tag) {
             return acknowledgeOne(tag) +
                    frameBytes(15, tag, valueMessage(7, "/dev1/x", le<std::uint32_t>(0)));
         },
         plainError(), kPlainError},
        {"set acknowledgement value missing", setInteger, acknowledgeOne, kind<QOAPITimeoutException>(),
         kTimedOut},
        {"byte write echoes another count",
         [](ConnectionStateImpl& c) {
             const std::uint32_t length = 3;
             const std::uint8_t bytes[] = {1, 2, 3};
             c.setBinaryData("/dev1/x", bytes, length, 0, ConnectionState::SET_ACKNOWLEDGED);
         },
         [=](std::uint16_t tag) {
             // Reports 2 bytes written where the call sent 3.
             return acknowledgeOne(tag) +
                    frameBytes(15, tag, valueMessage(2, "/dev1/x", Bytes{0, 0} + le<std::uint64_t>(2)));
         },
         kind<QOAPIInternalException>(),
         "QOAPIInternalException with status code: 32783. Command failed in server"},
        {"listing longer than the buffer",
         [](ConnectionStateImpl& c) {
             // The listing abcd has no line feed at its end that could give way to the terminator,
             // so it needs 5 bytes and 4 are too few.
             std::array<char, 4> buffer;
             c.listNodes("/", buffer.data(), buffer.size(), 0);
         },
         [](std::uint16_t tag) {
             return frameBytes(3, tag, Bytes{'a', 'b', 'c', 'd'});
         },
         kind<QOAPILengthException>(),
         "QOAPILengthException with status code: 32784. Provided Buffer is too small"},
        {"listing into no buffer",
         [](ConnectionStateImpl& c) {
             // The array has one element because C++ allows no empty array; the size passed is 0.
             // Even an empty listing needs room for its terminator, so this must fail.
             char buffer[1];
             c.listNodes("/", buffer, 0, 0);
         },
         [](std::uint16_t tag) { return frameBytes(3, tag, {}); }, kind<QOAPILengthException>(),
         "QOAPILengthException with status code: 32784. Provided Buffer is too small"},
        {"device not visible", [](ConnectionStateImpl& c) { c.connectDevice("dev9", "1GbE", ""); },
         [](std::uint16_t tag) { return frameBytes(16, tag, le<std::uint16_t>(0x8014)); },
         kind<QOAPIServerException>(),
         "QOAPIServerException with status code: 32788. Device is not visible to the server"},
        {"device request unanswered", [](ConnectionStateImpl& c) { c.disconnectDevice("dev9"); },
         [](std::uint16_t) { return Bytes{}; }, kind<QOAPITimeoutException>(),
         kTimedOut},
    };
    // Server and client are shared by the rows, so each later row also proves that the session
    // still works after the failure before it.
    FakeDataServer server;
    ConnectionStateImpl client(patientTimeouts());
    client.connect("127.0.0.1", server.port(), QO_API_LEVEL_5);
    for (const FailureRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Waiting out the full time is needed only where a timeout is expected; other rows get
        // plenty, so that a slow machine does not turn their error into a timeout.
        client.setTimeouts(row.message == kTimedOut ? shortTimeouts() : patientTimeouts());
        // The responder refers to the current row and is replaced before the next call. The rows
        // are declared before the server and so outlive it.
        server.setResponder([&](const Frame& request) { return Answer{row.reply(request.reference)}; });
        // Made anew for each row, so the records compared below are those of this call alone, and
        // an unexpected error record fails the row too.
        LogCapture log(logging::error);
        expectError([&] { row.call(client); }, row.kind, row.message);
        const std::vector<std::string> records = log.records();
        EXPECT_EQ(records, row.corruptLogged ? std::vector<std::string>{"[error] Corrupt reply data"}
                                             : std::vector<std::string>{});
        EXPECT_TRUE(client.isConnected()) << "a failed request keeps the session";
    }
}

TEST(ConnectionState, LegacyServersRunTheSynchronousRequestAndSayItWasNotAsync) {
    FakeServerOptions legacy;
    legacy.hello = "qoServer V15.1 revision 40000";
    FakeDataServer server(legacy, catalogueAnswer);
    ConnectionStateImpl client(patientTimeouts());
    client.connect("127.0.0.1", server.port(), QO_API_LEVEL_1);
    const std::string noAsync =
        "QOAPINoAsyncException with status code: 16388. Async command executed in sync mode (will be no "
        "async reply)";
    // The exception does not mean that the request failed: it went out in its synchronous form and
    // was answered, and the caller learns that no asynchronous reply will come. Types 11 and 5
    // below take the place of 28 and 30.
    expectError([&] { client.asyncSubscribe("/dev1/a", true, 5); }, kind<QOAPINoAsyncException>(), noAsync);
    expectError([&] { client.asyncGetValueAsPollData("/dev1/a", 6); }, kind<QOAPINoAsyncException>(),
                noAsync);
    const std::vector<Frame> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].type, 11);
    EXPECT_EQ(requests[1].type, 5);
}

TEST(ConnectionState, ALongListingIsReadWhole) {
    std::string listing;
    // The listing grows to about 3.3 million bytes, far more than one read from a socket is likely
    // to return, so the reply has to be put together from many pieces.
    for (int i = 0; i < 200000; ++i) {
        listing += "/dev1/node" + std::to_string(i) + "\n";
    }
    ASSERT_GT(listing.size(), 1000000u);
    // The responder refers to the listing, which therefore has to be declared before the server.
    FakeDataServer server(FakeServerOptions{}, [&](const Frame& request) {
        return Answer{frameBytes(3, request.reference, Bytes(listing.begin(), listing.end()))};
    });
    ConnectionStateImpl client;
    client.connect("127.0.0.1", server.port(), QO_API_LEVEL_5);
    std::vector<std::string> nodes;
    client.listNodes("/dev1", 0, nodes);
    ASSERT_EQ(nodes.size(), 200000u);
    // The last name shows that the end of the reply arrived and was not cut.
    EXPECT_EQ(nodes.back(), "/dev1/node199999");
}

TEST(ConnectionState, AResetConnectionRaisesATransportErrorWithoutHanging) {
    FakeDataServer server(FakeServerOptions{}, [](const Frame&) { return Answer{{}, true}; });
    ConnectionStateImpl client(patientTimeouts());
    client.connect("127.0.0.1", server.port(), QO_API_LEVEL_5);
    // The first call must report the reset as such. For the second, any transport error will do,
    // as long as it raises instead of waiting for a reply.
    EXPECT_THROW(client.update(), QOIOConnectionResetException);
    EXPECT_THROW(client.update(), QOIOException) << "the broken session keeps failing";
}

TEST(ConnectionState, AStalledServerTimesTheReplyOut) {
    // The connection stays open but nothing comes, so only the client's own timeout can end the
    // call.
    FakeDataServer server(FakeServerOptions{}, [](const Frame&) { return Answer{{}, false, true}; });
    ConnectionStateImpl client(shortTimeouts());
    client.connect("127.0.0.1", server.port(), QO_API_LEVEL_5);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(client.update(), QOAPITimeoutException);
    // The bound is loose to allow for a busy machine; it catches a client that ignores the short
    // timeout and keeps waiting.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

}  // namespace
}  // namespace kelvor
