// The node tree control of a large instrument listing: a full build and render of its JSON, and the
// re-render after the user changes the filter.
#include "daq/DaqTestSupport.hpp"
#include "model/SessionContext.hpp"
#include "model/SignalProps.hpp"
#include "node/NodeTree.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/HTMLObjectTree.hpp"
#include "ui/HTMLPathSubscriptionImpl.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/UiTestSession.hpp"
#include "support/BenchTime.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {
namespace {

constexpr const char* kNodeTreeRules = R"xml(<signalProps>
  <leafRule match="/dev1"><display>Device 1</display></leafRule>
  <leafRule match="/dev1/group([0-9]+)"><display>Group ${p1+1}</display></leafRule>
  <leafRule match="/dev1/group([0-9]+)/node([0-9]+)"><display>Node ${p2+1}</display></leafRule>
  <branchRule match="/dev1/group([0-9]+)/node([0-9]+)/value"><display>Value</display></branchRule>
</signalProps>)xml";

class NodeTreePage {
public:
    explicit NodeTreePage(int64_t nodeCount)
        : subscription(OptionalService<DAQConnection>(fake.connection.get())) {
        std::string listing;
        for (int64_t i = 0; i < nodeCount; ++i) {
            listing +=
                "/dev1/group" + std::to_string(i / 100) + "/node" + std::to_string(i % 100) + "/value\n";
        }
        fake.state->listing = listing;
        const auto rules = std::filesystem::temp_directory_path() /
                           ("kelvor-nodetree-bench-" + std::to_string(::getpid()) + ".xml");
        std::ofstream(rules) << kNodeTreeRules;
        signalProps = std::make_unique<SignalProps>(rules);
        std::filesystem::remove(rules);

        services.rules.signalProps = OptionalService<SignalProps>(signalProps.get());
        addTree();
    }

    // A new control on the page, as when its tab opens: it lists the nodes and registers its filter.
    void addTree() {
        if (tree) {
            tree->unsubscribe();
        }
        ConfigRule rule;
        rule.pathMatcher = "/dev1/.*";
        rule.predefinedFilters = {{"All", ".*"}, {"Even groups", ".*group[0-9]*[02468]/.*"}};
        tree = std::make_shared<detail::HTMLObjectTree>("nodes", "string", "page", context.page,
                                                        context.instrument, rule);
        tree->init();
        tree->addPaths({"/local/selected"});
        tree->SubscriberBase::subscribe();
        for (int i = 0; i < 3; ++i) {
            pass();
        }
    }

    void pass() { subscription.update(pollTree); }
    // One render step of the control; the size of what it sent.
    std::size_t render() {
        ResponseChunkList chunks;
        tree->renderIfChanged(chunks.addChunk(), chunks);
        std::size_t size = 0;
        for (const ResponseChunk& chunk : chunks.getChunks()) {
            size += chunk.stream.view().size();
        }
        return size;
    }

    test::FakeConnection fake;
    test::SessionStandIns services;
    HTMLPathSubscriptionImpl subscription;
    SessionContext context = services.bind(subscription, fake.connection.get());
    DAQNodeTree& pollTree = services.tree;
    std::unique_ptr<SignalProps> signalProps;
    std::shared_ptr<detail::HTMLObjectTree> tree;
};

// The first build and render of a new control (the session's signal properties already know the nodes).
void BM_NodeTreeFirstRender(benchmark::State& state) {
    NodeTreePage page(bench::benchSize(state.range(0)));
    page.render();
    for (auto _ : state) {
        state.PauseTiming();
        page.addTree();
        state.ResumeTiming();
        benchmark::DoNotOptimize(page.render());
    }
}
BENCHMARK(BM_NodeTreeFirstRender)->Arg(10000)->Unit(benchmark::kMillisecond);

// The first render in a session whose signal properties have not met the nodes yet: each node's rule is
// found and its texts expanded.
void BM_NodeTreeFirstLookups(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto page = std::make_unique<NodeTreePage>(bench::benchSize(state.range(0)));
        state.ResumeTiming();
        benchmark::DoNotOptimize(page->render());
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_NodeTreeFirstLookups)->Arg(10000)->Unit(benchmark::kMillisecond);

// Build and render of the whole tree again, as after the control is marked changed.
void BM_NodeTreeBuildAndRender(benchmark::State& state) {
    NodeTreePage page(bench::benchSize(state.range(0)));
    page.render();
    for (auto _ : state) {
        page.tree->markChanged();
        benchmark::DoNotOptimize(page.render());
    }
    state.SetItemsProcessed(state.iterations() * bench::benchSize(state.range(0)));
}
BENCHMARK(BM_NodeTreeBuildAndRender)->Arg(10000)->Unit(benchmark::kMillisecond);

// The user types a filter: the update pass hands it to the control, which renders its new tree.
// range(1) 0: filters that keep a tenth and a half of the nodes; 1: filters that keep all of them.
void BM_NodeTreeFilterChange(benchmark::State& state) {
    NodeTreePage page(bench::benchSize(state.range(0)));
    page.render();
    const std::vector<std::string> filters =
        state.range(1) == 0 ? std::vector<std::string>{".*group1[0-9]/.*", ".*node[0-4][0-9]?/.*"}
                            : std::vector<std::string>{".*", "/dev1/.*value"};
    std::size_t turn = 0;
    for (auto _ : state) {
        page.subscription.set("/local/nodes/filter", filters[turn++ % 2]);
        page.pass();
        benchmark::DoNotOptimize(page.render());
    }
}
BENCHMARK(BM_NodeTreeFilterChange)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvor
