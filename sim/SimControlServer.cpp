/*
 * Lets a test steer the simulated server over a local text channel: one command per line, one
 * answer line that begins with "ok" or "error". A Connection reads a line and hands it to
 * execute() with a callback; the callback writes the answer, and only then is the next line read,
 * so commands of one connection run in order. Fault commands act on the newest client session or,
 * with none, on the server's pending faults. Commands that wait for something poll with a timer in
 * waitFor() and answer later, which leaves the io_context free to serve clients meanwhile.
 */
#include "sim/SimControlServer.hpp"

#include "base/HexText.hpp"
#include "base/Logging.hpp"

#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <istream>
#include <optional>
#include <sstream>

namespace kelvor {

namespace asio = boost::asio;

namespace {

// Throws when the line has ended or the next word does not start a number; execute() turns that
// into an "error" answer.
template <typename T>
T number(std::istream& in) {
    T value{};
    if (!(in >> value)) {
        throw std::invalid_argument("expected a number");
    }
    return value;
}

// Skips leading blanks but keeps those inside the text, as values and descriptions may hold
// spaces.
std::string restOfLine(std::istream& in) {
    std::string rest;
    std::getline(in >> std::ws, rest);
    return rest;
}

// The instrument whose serial comes next on the line.
SimulatedInstrument& instrumentNamed(std::istream& in, SimServerModel& model) {
    std::string serial;
    in >> serial;
    SimulatedInstrument* instrument = model.instrument(serial);
    // Throwing here spares the commands a null check: they get a reference or are not carried out.
    if (instrument == nullptr) {
        throw std::runtime_error("no device " + serial);
    }
    return *instrument;
}

}  // namespace

// One test connection. Its pending handlers and the answer callback own it, so it lives as long as
// a read, a write or a waiting command is open and goes away after an error. The server it refers
// to must outlive it.
struct SimControlServer::Connection : std::enable_shared_from_this<Connection> {
    Connection(asio::ip::tcp::socket accepted, SimControlServer& server)
        : socket(std::move(accepted)), owner(server) {}

    // May take in more than one line; the surplus stays in `input`, where the next read finds it
    // before asking the socket.
    void read() {
        asio::async_read_until(
            socket, input, '\n',
            [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                if (error) {
                    return;  // the test closed the channel
                }
                std::string line;
                std::istream stream(&self->input);
                std::getline(stream, line);
                // Capturing self keeps the connection alive for commands that answer only after a
                // wait.
                self->owner.execute(line, [self](std::string answer) { self->write(answer); });
            });
    }

    // asio::buffer only refers to the text, so the handler holds it through a shared_ptr until the
    // write is done.
    void write(const std::string& answer) {
        auto text = std::make_shared<std::string>(answer + "\n");
        asio::async_write(
            socket, asio::buffer(*text),
            [self = shared_from_this(), text](const boost::system::error_code& error, std::size_t) {
                if (!error) {
                    // Reading goes on only now, so two answers can't be written at the same time.
                    self->read();
                }
            });
    }

    asio::ip::tcp::socket socket;
    asio::streambuf input;
    SimControlServer& owner;
};

SimControlServer::SimControlServer(asio::io_context& io, SimDataServer& server)
    : io_(io), server_(server), acceptor_(io) {}

// Port 0 lets the system choose a port. Only the loopback address is bound, so other machines
// can't reach the channel.
void SimControlServer::start(std::uint16_t port, const std::optional<std::filesystem::path>& portFile) {
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    // Must be set before accept(), whose handler gives up when it is false.
    running_ = true;
    accept();
    // Written after listen(), so a test that finds the file can connect at once; the number comes
    // from the socket, as `port` may have been 0.
    if (portFile) {
        writeFileAtomically(*portFile, std::to_string(acceptor_.local_endpoint().port()));
    }
}

// Clears running_ before closing: the close makes the pending accept complete with an error, and
// the handler would otherwise start another one. Connections already accepted are left open.
void SimControlServer::stop() {
    running_ = false;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
}

void SimControlServer::accept() {
    acceptor_.async_accept([this](const boost::system::error_code& error, asio::ip::tcp::socket socket) {
        if (!running_) {
            return;
        }
        if (!error) {
            std::make_shared<Connection>(std::move(socket), *this)->read();
        }
        // A failed accept drops that one attempt, not the channel.
        accept();
    });
}

// Tests `ready` at once and then every 2 ms until it holds or the time is up. Either way the
// answer is result(), so a timeout is not an error in itself: "sessions 3 500" with two sessions
// accepted gives "ok 2" after half a second.
void SimControlServer::waitFor(std::function<bool()> ready, std::chrono::milliseconds timeout,
                               std::function<std::string()> result,
                               const std::function<void(std::string)>& answer) {
    auto timer = std::make_shared<asio::steady_timer>(io_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The function refers to itself only weakly, since a strong reference would form a cycle and
    // never be freed. Between polls the timer's handler holds the strong one.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [=, weakPoll = std::weak_ptr(poll)]() {
        if (ready() || std::chrono::steady_clock::now() >= deadline) {
            answer(result());
            return;
        }
        timer->expires_after(std::chrono::milliseconds(2));
        // lock() succeeds here because whoever is calling the function holds it. The handler also
        // keeps the timer alive, without which the wait would be cancelled.
        timer->async_wait([timer, poll = weakPoll.lock()](const boost::system::error_code& error) {
            if (!error && poll) {
                (*poll)();
            }
        });
    };
    (*poll)();
}

// Must call `answer` exactly once per line, as the next read hangs on it. Commands that report
// something answer and return, waiting ones leave it to waitFor(), and the others fall through to
// the "ok" at the end.
void SimControlServer::execute(const std::string& line, const std::function<void(std::string)>& answer) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    // Fetched once, so the whole command acts on the same session, and held so that it outlasts a
    // close or reset below.
    const auto session = server_.newestSession();
    SimFaults& faults = session ? session->faults() : server_.pendingFaults();
    // For commands that act on a connection; plain faults can be armed before a client connects.
    auto needSession = [&] {
        if (!session) {
            throw std::runtime_error("no client connected");
        }
    };
    try {
        if (command == "send") {
            needSession();
            // The bytes get no header or check, so a test can send half a frame or nonsense. They
            // still pass the output queue and keep their place among the replies.
            session->sendRaw(fromHex(restOfLine(in)));
        } else if (command == "reset") {
            needSession();
            session->reset();
        } else if (command == "close") {
            needSession();
            session->close("");
        } else if (command == "badlength") {
            needSession();
            std::vector<std::uint8_t> header(frameHeaderSize);
            // Writes a regular header first, so that only the length at byte 4 is wrong.
            writeFrameHeader(header.data(), simtype::value, 0, 0);
            writeLittleEndian<std::uint32_t>(header.data() + 4, 4);  // shorter than its own header
            session->sendRaw(std::move(header));
        } else if (command == "node") {
            std::string path;
            in >> path;
            SimNode* node = server_.model().tree().find(path);
            if (node == nullptr) {
                throw std::runtime_error("no node " + path);
            }
            const std::string text = restOfLine(in);
            // Starts as text and is replaced by a number for the two numeric kinds. Text that does
            // not start with a number makes std::stod or std::stoll throw, and the node keeps its
            // value.
            SimSetValue value = text;
            if (node->kind == SimNodeKind::doubleValue) {
                value = std::stod(text);
            } else if (node->kind == SimNodeKind::integerValue) {
                value = static_cast<std::int64_t>(std::stoll(text));
            }
            std::vector<SimNode*> changed;
            if (server_.model().set(*node, value, changed, true) != simresult::success) {
                throw std::runtime_error("node " + path + " does not take that value");
            }
            // Passes on the nodes that set() collected, so that subscribers learn of the change.
            server_.dispatcher().publish(changed);
        } else if (command == "value") {
            // A reader of its own: what the instrument holds, whichever client set it.
            std::string path;
            in >> path;
            const SimNode* node = server_.model().tree().find(path);
            if (node == nullptr) {
                throw std::runtime_error("no node " + path);
            }
            std::ostringstream text;
            // 17 significant digits let a test read back the exact double; 0.1 appears as
            // 0.10000000000000001.
            text.precision(17);
            if (node->kind == SimNodeKind::integerValue) {
                text << node->integerValue;
            } else if (node->kind == SimNodeKind::doubleValue) {
                text << node->doubleValue;
            } else {
                text << node->bytes;
            }
            answer("ok " + text.str());
            return;
        } else if (command == "hexvalue") {
            // A node's bytes as hexadecimal text: a vector such as a calibration document spans lines.
            std::string path;
            in >> path;
            const SimNode* node = server_.model().tree().find(path);
            if (node == nullptr) {
                throw std::runtime_error("no node " + path);
            }
            answer("ok " + toHex(std::vector<std::uint8_t>(node->bytes.begin(), node->bytes.end())));
            return;
        } else if (command == "chunk") {
            // Size in bytes, then the pause in milliseconds after each piece. Size 0 turns
            // chunking off.
            faults.chunkBytes = number<std::size_t>(in);
            faults.chunkPause = std::chrono::milliseconds(number<long>(in));
        } else if (command == "split") {
            // The pause comes first, then offsets up to the end of the line, in any order since
            // the session sorts them. They replace offsets not yet used.
            faults.splitPause = std::chrono::milliseconds(number<long>(in));
            faults.splitOffsets.clear();
            for (std::size_t offset; in >> offset;) {
                faults.splitOffsets.push_back(offset);
            }
        } else if (command == "stall") {
            faults.stalled = true;
        } else if (command == "resume") {
            // Only clears the flag; the pump() at the end of this function starts the output
            // again.
            faults.stalled = false;
        } else if (command == "holdall") {
            // The copied list keeps these sessions alive until the timer fires and decides who is
            // resumed; clients that connect later are not held.
            const std::vector<std::shared_ptr<SimClientSession>> held = server_.sessions();
            for (const auto& client : held) {
                client->faults().stalled = true;
            }
            auto timer = std::make_shared<boost::asio::steady_timer>(io_, std::chrono::milliseconds(number<long>(in)));
            // The handler owns the timer, as its destruction would cancel the wait. The "ok" does
            // not wait for it: the test gets its answer while the clients are still held.
            timer->async_wait([timer, held](const boost::system::error_code& /*error*/) {
                for (const auto& client : held) {
                    client->resume();
                }
            });
        } else if (command == "replytype") {
            // This fault and the next two each serve one request. If replyerror is armed with the
            // others it goes first, and they apply to the request after.
            faults.replyType = number<std::uint16_t>(in);
        } else if (command == "replyerror") {
            faults.replyError = number<std::uint16_t>(in);
        } else if (command == "dropreply") {
            faults.dropReply = true;
        } else if (command == "dut") {
            // dut SERIAL short|open|load|[series|parallel] r R l L c C: what the impedance unit measures.
            SimulatedInstrument& instrument = instrumentNamed(in, server_.model());
            instrument.streams().setDeviceUnderTest(SimDeviceUnderTest::parse(restOfLine(in)));
        } else if (command == "scopeshots") {
            // scopeshots SERIAL: "ok N", the scope shots the instrument took so far.
            answer("ok " + std::to_string(instrumentNamed(in, server_.model()).streams().scopeShots()));
            return;
        } else if (command == "awgruns") {
            // awgruns SERIAL CORE: "ok STARTED ENDED", the runs started and the single runs that ended by
            // themselves.
            SimulatedInstrument& instrument = instrumentNamed(in, server_.model());
            const SimAwgCores::Runs runs = instrument.awgs().runs(number<int>(in));
            answer("ok " + std::to_string(runs.started) + " " + std::to_string(runs.endedByThemselves));
            return;
        } else if (command == "plant" || command == "pidtrace") {
            // plant SERIAL off|AUXOUT AUXIN k K bw BW [delay D] [noise N]; pidtrace SERIAL INDEX.
            SimulatedInstrument& instrument = instrumentNamed(in, server_.model());
            if (command == "pidtrace") {
                answer("ok " + instrument.pids().trace(number<std::size_t>(in)));
                return;
            }
            // "off" takes the plant away; other text has to parse as a plant.
            const std::string text = restOfLine(in);
            instrument.pids().setPlant(text == "off" ? std::nullopt : std::optional(SimPlant::parse(text)));
        } else if (command == "notfound") {
            // notfound: "ok N PATH ...", the "not found" answers given so far and their paths, each once.
            const auto& record = server_.dispatcher().notFoundAnswers();
            std::string text = "ok " + std::to_string(record.answers);
            for (const std::string& path : record.paths) {
                text += " " + path;
            }
            answer(text);
            return;
        } else if (command == "invert") {
            std::string path;
            in >> path;
            // The session looks up an event's node path by exact match, so the path is brought
            // into the normal form first.
            faults.invertPaths.insert(normalisePath(path));
        } else if (command == "refusevector") {
            faults.refuseVector = true;
        } else if (command == "received") {
            const auto minimum = number<std::size_t>(in);
            const auto timeout = std::chrono::milliseconds(number<long>(in));
            waitFor(
                [this, minimum] {
                    // Asks for the session at each poll, so a client that connects during the wait
                    // counts.
                    auto last = server_.lastAccepted();
                    return last && last->received().size() >= minimum;
                },
                timeout,
                [this] {
                    auto last = server_.lastAccepted();
                    // After a timeout this gives the bytes that did arrive, even if fewer than
                    // asked for; it is an error only when there is no session.
                    return last ? "ok " + toHex(last->received()) : std::string("error no client connected");
                },
                answer);
            return;
        } else if (command == "clearreceived") {
            // Later "received" minimums then count from zero, and the record has its full room
            // again.
            if (auto last = server_.lastAccepted()) {
                last->received().clear();
            }
        } else if (command == "sessions") {
            const auto minimum = number<std::uint64_t>(in);
            const auto timeout = std::chrono::milliseconds(number<long>(in));
            // Counts sessions accepted, not those still open, so a client that has come and gone
            // is included.
            waitFor([this, minimum] { return server_.sessionsAccepted() >= minimum; }, timeout,
                    [this] { return "ok " + std::to_string(server_.sessionsAccepted()); }, answer);
            return;
        } else if (command == "status" || command == "dropdevice") {
            std::string serial;
            in >> serial;
            std::vector<SimNode*> changed;
            const bool known = command == "status"
                                   ? server_.model().setStatus(serial, restOfLine(in), changed)
                                   : server_.model().dropDevice(serial, changed);
            if (!known) {
                throw std::runtime_error("no device " + serial);
            }
            server_.dispatcher().publish(changed);
        } else if (command == "failread") {
            std::string path, state;
            in >> path >> state;
            // Any word but "on" switches the failure off; the same holds for failwrite.
            server_.model().failReads(path, state == "on");
        } else if (command == "failwrite") {
            std::string path, state;
            in >> path >> state;
            server_.model().failWrites(path, state == "on");
        } else if (command == "discovery") {
            if (discovery_ == nullptr) {
                throw std::runtime_error("discovery is off");
            }
            std::string fault;
            in >> fault;
            discovery_->setFault(parseDiscoveryFault(fault));
        } else {
            // A mistyped command must not pass as "ok", or the test would run without its fault.
            throw std::runtime_error("unknown command '" + command + "'");
        }
    } catch (const std::exception& error) {
        // Failures end as an answer, not as a closed channel, so the test can send its next
        // command.
        answer(std::string("error ") + error.what());
        return;
    }
    if (session) {
        // A changed fault may allow output that was held back, as after "resume". On a closed,
        // stalled or idle session this does nothing.
        session->pump();
    }
    answer("ok");
}

}  // namespace kelvor
