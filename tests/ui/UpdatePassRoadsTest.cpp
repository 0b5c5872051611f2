// The update pass visits the handlers of the nodes the poll tree was filled with and the marked paths only.
// Played through the same generated page life (polls, writes of the page and of the session's code, push
// buttons, module values, subscriptions, subscribers that unsubscribe or end), it must tell every subscriber
// what a walk over every handler in every pass tells, in the same order, and ask the same of the data
// server and the user.
#include "ModuleFakes.hpp"
#include "RecordingSubscriber.hpp"
#include "UiTestSession.hpp"
#include "daq/FakeConnectionState.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace kelvor::test {
namespace {

constexpr const char* kModulePath = "/module/tab1/sweep";
// Instrument nodes on both sides of the local and module paths, so that the walk merges all three.
const std::vector<std::string> kNodePaths = {"/a1/x", "/dev1/demods/0/rate", "/dev1/sigouts/0/amp", "/m1/y",
                                             "/zz/w"};
const std::vector<std::string> kLocalPaths = {"/local/a", "/local/m", "/local/z"};
const std::vector<std::string> kModuleParameters = {"/gain", "/start"};
constexpr const char* kThreadSyncPath = "/local/sync";
// Subscribed and left again before every pass of the whole walk, so that the pass walks every handler.
constexpr const char* kWalkPath = "/local/~walk";

// The instrument refuses a negative number.
class RefusingNegatives : public FakeConnectionState {
public:
    static std::unique_ptr<ConnectionState> make(FakeConnectionState*& made) {
        auto state = std::make_unique<RefusingNegatives>();
        made = state.get();
        return state;
    }

    void setDouble(const char* path, const double& value, SetValueMode_enum mode) override {
        if (value < 0) {
            BOOST_THROW_EXCEPTION(QOAPIException("Value out of range."));
        }
        FakeConnectionState::setDouble(path, value, mode);
    }
};

// On a change of its path it writes the value, at most 10, to another path through the table: a write
// made in the pass, before or after the path being told.
class Echo : public Recorder {
public:
    Echo(const PageServices& context, std::string valueType, std::vector<std::string>* entries, std::string label,
         std::string echoTarget)
        : Recorder(context, std::move(valueType), entries, std::move(label)), target(std::move(echoTarget)) {}

    void handleChange(const std::string& path) override {
        Recorder::handleChange(path);
        page().paths.setIfChanged(target, std::min(page().paths.getDouble(path), 10.0));
    }

private:
    const std::string target;
};

enum class Road { filledNodes, everyNode, everyHandler };

// One session's table and everything it talks to, driven by the steps.
struct PageLife {
    explicit PageLife(Road taken)
        : road(taken),
          connection("localhost", 8005, QO_API_LEVEL_4, RefusingNegatives::make(state), Clock()),
          session(&connection, &directory) {
        connection.connect();
        module->values = {{"/gain", 2.5}, {"/start", int64_t{0}}};
        directory.modules[kModulePath] = module;
        walker = std::make_shared<Recorder>(session.context.page, "int", &walkJournal, "walk");
        walker->addPath(kWalkPath);
    }

    // The tree the data go to and the pass reads: one that says what it was filled with, but for the road
    // that visits every node.
    DAQNodeTree& tree() { return road == Road::everyNode ? plainTree : session.tree; }
    HTMLPathSubscriptionImpl& table() { return session.subscription; }

    void pass() {
        if (road == Road::everyHandler) {
            walker->subscribe();
            walker->unsubscribe();
        }
        table().update(tree());
    }

    const Road road;
    // The connection's own, set when it is made.
    FakeConnectionState* state = nullptr;
    DAQConnection connection;
    FakeDirectory directory;
    std::shared_ptr<FakeModule> module = std::make_shared<FakeModule>(kModulePath);
    UiTestSession session;
    DAQNodeTree plainTree;
    std::vector<std::string> journal;
    std::vector<std::string> walkJournal;
    std::shared_ptr<Recorder> walker;
    // By the step that made them; null once ended.
    std::vector<std::shared_ptr<Recorder>> subscribers;
};

struct Step {
    std::string what;
    std::function<void(PageLife&)> apply;
};

// A page life of `count` steps from the seed. The steps name the subscribers by the order of their
// subscription, which the generator follows itself.
std::vector<Step> generateLife(uint32_t seed, int count) {
    std::mt19937 random(seed);
    const auto pick = [&](const auto& list) -> const auto& {
        return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random)];
    };
    const auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
    const auto number = [&] { return std::uniform_int_distribution<int>(-3, 20)(random); };
    std::vector<std::string> allPaths = kNodePaths;
    allPaths.insert(allPaths.end(), kLocalPaths.begin(), kLocalPaths.end());
    for (const std::string& parameter : kModuleParameters) {
        allPaths.push_back(kModulePath + parameter);
    }
    std::vector<std::size_t> alive;
    std::size_t made = 0;
    uint64_t timestamp = 100;
    std::vector<Step> steps;
    while (static_cast<int>(steps.size()) < count) {
        const int kind = std::uniform_int_distribution<int>(0, 99)(random);
        if (kind < 22) {
            // A poll turn: some nodes bring data, which the tree appends.
            std::vector<std::pair<std::string, std::function<qoNodePtr()>>> arrivals;
            std::string what = "poll";
            for (const std::string& path : kNodePaths) {
                if (!chance(35)) {
                    continue;
                }
                const int variant = std::uniform_int_distribution<int>(0, 9)(random);
                const double value = number();
                // Mostly newer data; now and then the same time again, a clock that went back, an integer
                // node where a double was, or a node without samples.
                const uint64_t stamp = variant == 0 ? timestamp : variant == 1 ? timestamp / 2 : ++timestamp;
                what += " " + path + "@" + std::to_string(stamp) + "#" + std::to_string(variant);
                arrivals.emplace_back(path, [variant, value, stamp]() -> qoNodePtr {
                    if (variant == 2) {
                        return boost::make_shared<qoData<CoreInteger>>(1, CoreInteger{stamp, int64_t(value)});
                    }
                    if (variant == 3) {
                        return boost::make_shared<qoData<CoreDouble>>(1);
                    }
                    auto node = boost::make_shared<qoData<CoreDouble>>(1, CoreDouble{stamp, value});
                    node->setLastChunkTimestamp(stamp);
                    return node;
                });
            }
            steps.push_back({what, [arrivals](PageLife& life) {
                                 DAQNodeTree intake;
                                 for (const auto& [path, make] : arrivals) {
                                     intake[path] = make();
                                 }
                                 life.tree().appendFrom(intake);
                             }});
        } else if (kind < 24) {
            steps.push_back({"reduce to last values", [](PageLife& life) { life.tree().updateLastValues(); }});
        } else if (kind < 42) {
            const std::string path = pick(allPaths);
            const int value = number();
            const int how = std::uniform_int_distribution<int>(0, 6)(random);
            const char* names[] = {"set", "init", "setIfChanged", "enter", "setNode double", "setNode int",
                                   "setNode text x"};
            steps.push_back({std::string(names[how]) + " " + path + " " + std::to_string(value),
                             [path, value, how](PageLife& life) {
                                 HTMLPathSubscriptionImpl& table = life.table();
                                 const std::string text = std::to_string(value);
                                 switch (how) {
                                     case 0:
                                         table.set(path, double(value));
                                         break;
                                     case 1:
                                         table.init(path, int64_t{value});
                                         break;
                                     case 2:
                                         table.setIfChanged(path, double(value));
                                         break;
                                     case 3:
                                         table.enter(path, text);
                                         break;
                                     case 4:
                                         table.setNode(path, text, "double");
                                         break;
                                     case 5:
                                         table.setNode(path, text, "int");
                                         break;
                                     default:
                                         table.setNode(path, "x", "double");
                                 }
                             }});
        } else if (kind < 45) {
            const std::string path = pick(kLocalPaths);
            const bool on = chance(70);
            steps.push_back({"push button " + path + (on ? " on" : " off"),
                             [path, on](PageLife& life) { life.table().setAlwaysNotify(path, on); }});
        } else if (kind < 49) {
            // The module moves a value: every parameter's time stamp advances, and the module says so.
            const std::string parameter = pick(kModuleParameters);
            const int value = number();
            steps.push_back({"module " + parameter + " " + std::to_string(value), [parameter, value](PageLife& life) {
                                 FakeModule& module = *life.module;
                                 module.values[parameter] =
                                     parameter == "/gain" ? ModuleValue(double(value)) : ModuleValue(int64_t{value});
                                 ++module.stamp;
                                 for (const std::string& each : kModuleParameters) {
                                     module.reported.push_back(kModulePath + each);
                                 }
                             }});
        } else if (kind < 51) {
            steps.push_back({"thread sync", [](PageLife& life) { life.table().notifyThreadSync(kThreadSyncPath); }});
        } else if (kind < 61) {
            const std::size_t slot = made++;
            const bool threadSync = chance(10);
            std::vector<std::string> paths = {threadSync ? std::string(kThreadSyncPath) : pick(allPaths)};
            if (!threadSync && chance(25)) {
                paths.push_back(pick(allPaths));
            }
            const std::string typeName = threadSync ? "threadSync" : pick(std::vector<std::string>{"double", "int", "string"});
            const std::string echoTarget = chance(30) && !threadSync ? pick(allPaths) : std::string();
            std::string what = "subscribe s" + std::to_string(slot) + " " + typeName;
            for (const std::string& path : paths) {
                what += " " + path;
            }
            if (!echoTarget.empty()) {
                what += " echoing to " + echoTarget;
            }
            steps.push_back({what, [slot, paths, typeName, echoTarget](PageLife& life) {
                                 const std::string name = "s" + std::to_string(slot);
                                 std::shared_ptr<Recorder> subscriber =
                                     echoTarget.empty()
                                         ? std::make_shared<Recorder>(life.session.context.page, typeName,
                                                                      &life.journal, name)
                                         : std::make_shared<Echo>(life.session.context.page, typeName,
                                                                  &life.journal, name, echoTarget);
                                 subscriber->addPaths(paths);
                                 life.subscribers.resize(slot + 1);
                                 life.subscribers[slot] = subscriber;
                                 subscriber->subscribe();
                             }});
            alive.push_back(slot);
        } else if (kind < 68 && !alive.empty()) {
            const std::size_t index = std::uniform_int_distribution<std::size_t>(0, alive.size() - 1)(random);
            const std::size_t slot = alive[index];
            alive.erase(alive.begin() + static_cast<std::ptrdiff_t>(index));
            // An element that goes away does not unsubscribe; a control that stops following does.
            const bool unsubscribes = chance(50);
            steps.push_back({(unsubscribes ? "unsubscribe s" : "end s") + std::to_string(slot),
                             [slot, unsubscribes](PageLife& life) {
                                 if (unsubscribes) {
                                     life.subscribers[slot]->unsubscribe();
                                 }
                                 life.subscribers[slot].reset();
                             }});
        } else {
            steps.push_back({"pass", [](PageLife& life) { life.pass(); }});
        }
    }
    return steps;
}

// What a road told: the subscribers, the user and the data server, each in order.
std::vector<const std::vector<std::string>*> toldBy(const PageLife& life) {
    return {&life.journal, &life.session.userMessages, &life.state->calls};
}

void applyStep(const Step& step, PageLife& life) {
    try {
        step.apply(life);
    } catch (const std::exception& error) {
        // The same refusal on every road: a path without handler, a text that is no number.
        life.journal.push_back(step.what + " raised " + error.what());
    }
}

TEST(UpdatePassRoads, EveryRoadTellsWhatTheWholeWalkTells) {
    for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const std::vector<Step> steps = generateLife(seed, 3000);
        PageLife whole(Road::everyHandler);
        PageLife filled(Road::filledNodes);
        PageLife nodes(Road::everyNode);
        // How far each list of what the roads told was compared already.
        std::vector<std::size_t> compared(toldBy(whole).size(), 0);
        for (std::size_t stepNumber = 1; stepNumber <= steps.size(); ++stepNumber) {
            for (PageLife* life : {&whole, &filled, &nodes}) {
                applyStep(steps[stepNumber - 1], *life);
            }
            const auto expected = toldBy(whole);
            for (PageLife* life : {&filled, &nodes}) {
                SCOPED_TRACE(life == &filled ? "the filled nodes' road" : "every node's road");
                const auto told = toldBy(*life);
                for (std::size_t list = 0; list < expected.size(); ++list) {
                    const auto tail = [&](const std::vector<std::string>& entries) {
                        return std::vector<std::string>(
                            entries.begin() + static_cast<std::ptrdiff_t>(std::min(compared[list], entries.size())),
                            entries.end());
                    };
                    if (tail(*told[list]) != tail(*expected[list])) {
                        std::string recent;
                        for (std::size_t i = stepNumber > 12 ? stepNumber - 12 : 0; i < stepNumber; ++i) {
                            recent += "\n  " + steps[i].what;
                        }
                        ASSERT_EQ(tail(*told[list]), tail(*expected[list]))
                            << "after step " << stepNumber << ", the last steps:" << recent;
                    }
                }
            }
            for (std::size_t list = 0; list < expected.size(); ++list) {
                compared[list] = expected[list]->size();
            }
        }
        // The life must have told much of every kind of path, or the comparison proves little.
        const auto toldOf = [&](const std::string& prefix) {
            return std::count_if(whole.journal.begin(), whole.journal.end(), [&](const std::string& entry) {
                return entry.find(" " + prefix) != std::string::npos;
            });
        };
        EXPECT_GT(toldOf("/dev1/"), 50);
        EXPECT_GT(toldOf("/zz/"), 20);
        EXPECT_GT(toldOf("/local/"), 50);
        EXPECT_GT(toldOf("/module/"), 20);
    }
}

}  // namespace
}  // namespace kelvor::test
