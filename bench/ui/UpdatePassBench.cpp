// The update pass that runs for every browser update request: it visits the handlers of the paths that
// were written and of the instrument nodes that data came for, and tells only those.
#include "daq/FakeConnectionState.hpp"
#include "model/LocalParameters.hpp"
#include "model/SessionContext.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "node/Samples.hpp"
#include "ui/HTMLPathSubscriptionImpl.hpp"
#include "ui/UiTestSession.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace kelvor {
namespace {

struct Page {
    explicit Page(int64_t pathCount) : subscription({}), context(services.bind(subscription)) {
        for (int64_t i = 0; i < pathCount; ++i) {
            auto parameter = std::make_shared<LocalParameterDouble>(context.page);
            CallbackRegistrator::bindLocalParameter(parameter, "/local/plot" + std::to_string(i) + "/scale",
                                                    OwnedCallback{});
            parameters.push_back(parameter);
        }
        subscription.update(tree);  // fresh handlers tell once
    }

    test::SessionStandIns services;
    HTMLPathSubscriptionImpl subscription;
    SessionContext context;
    DAQNodeTree& tree = services.tree;
    std::vector<std::shared_ptr<LocalParameterDouble>> parameters;
};

// range(0) subscribed paths, range(1) of them written before each pass.
void BM_UpdatePass(benchmark::State& state) {
    Page page(state.range(0));
    const auto written = static_cast<std::size_t>(state.range(1));
    double value = 0.0;
    for (auto _ : state) {
        value += 1.0;
        for (std::size_t i = 0; i < written; ++i) {
            page.parameters[i]->set(value);
        }
        page.subscription.update(page.tree);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UpdatePass)->Args({100, 0})->Args({1000, 0})->Args({1000, 10})->Args({10000, 10});

class Follower : public SubscriberBase {
public:
    using SubscriberBase::SubscriberBase;
    void handleChange(const std::string& /*path*/) override {}
};

// range(0) instrument nodes followed, range(1) of them bring data before each pass (their hand-over to the
// tree is timed with the pass); range(2) 0 for a tree that does not say what it was filled with (the pass
// then visits every node's handler, as it did before the trees kept their filled paths).
void BM_NodePass(benchmark::State& state) {
    DAQConnection connection("127.0.0.1", 1, QO_API_LEVEL_4, std::make_unique<test::FakeConnectionState>(),
                             Clock());
    test::UiTestSession session(&connection);
    DAQNodeTree plain;
    DAQNodeTree& tree = state.range(2) != 0 ? session.tree : plain;
    std::vector<std::string> paths;
    // A control per node, as a page has them.
    std::vector<std::shared_ptr<Follower>> followers;
    for (int64_t i = 0; i < state.range(0); ++i) {
        paths.push_back("/dev1/nodes/" + std::to_string(i) + "/value");
        followers.push_back(std::make_shared<Follower>(session.context.page, "double"));
        followers.back()->addPath(paths.back());
        followers.back()->subscribe();
    }
    uint64_t timestamp = 1;
    const auto fill = [&](int64_t count) {
        DAQNodeTree intake;
        for (int64_t i = 0; i < count; ++i) {
            ++timestamp;
            auto node = boost::make_shared<qoData<CoreDouble>>(1, CoreDouble{timestamp, 1.0});
            node->setLastChunkTimestamp(timestamp);
            intake[paths[static_cast<std::size_t>(i * 7919 % state.range(0))]] = node;
        }
        tree.appendFrom(intake);
    };
    fill(state.range(0));
    for (int settle = 0; settle < 3; ++settle) {
        session.subscription.update(tree);
    }
    for (auto _ : state) {
        fill(state.range(1));
        session.subscription.update(tree);
    }
}
BENCHMARK(BM_NodePass)
    ->ArgNames({"nodes", "filled", "keeps"})
    ->Args({1000, 5, 0})
    ->Args({1000, 5, 1})
    ->Args({10000, 5, 0})
    ->Args({10000, 5, 1});

// The hand-over from a module thread: one notify of a thread-sync path.
void BM_ThreadSyncNotify(benchmark::State& state) {
    Page page(1000);
    auto sync = std::make_shared<LocalParameterThreadSync>(page.context.page);
    CallbackRegistrator::bindLocalParameter(sync, "/local/scope/ready", OwnedCallback{});
    for (auto _ : state) {
        sync->notify();
    }
}
BENCHMARK(BM_ThreadSyncNotify);

}  // namespace
}  // namespace kelvor
