// The update pass that runs for every browser update request: one walk over the handler table, and a
// notification only for the paths that were written.
#include "model/LocalParameters.hpp"
#include "model/SessionContext.hpp"
#include "node/NodeTree.hpp"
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
