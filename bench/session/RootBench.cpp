// The page root under the loads the browser puts on it: a command batch of 500 sets (one update poll of a
// page whose controls all moved), a whole-page "rerender" of a root with 100 elements, and the answer to one
// changed control on pages of growing size. In process, with no socket and no data server: a floor under
// what a browser's round trip costs.

#include "base/ExceptionSink.hpp"
#include "base/WebServerProperties.hpp"
#include "model/LocalParameters.hpp"
#include "model/SessionContext.hpp"
#include "session/HTMLObjectRoot.hpp"
#include "ui/DataBlock.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/HTMLPathSubscriptionImpl.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/UiTestSession.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace kelvor;

constexpr int kSets = 500;
constexpr int kElements = 100;

// A control-sized element: its markup and one value fragment on a chunk of its own.
class BenchElement : public HTMLObjectBase {
public:
    BenchElement(const std::string& elementId, const PageServices& context)
        : HTMLObjectBase(elementId, "double", "mainframe", context) {}

    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override {
        chunk.stream << "<div id=\"" << getId() << "\" class=\"qo-control\"><label>Frequency</label>"
                     << "<input type=\"number\" id=\"" << getId()
                     << "v\" data-qopath=\"/dev1001/oscs/0/freq\"/>"
                     << "<span class=\"qo-unit\">Hz</span></div>\n";
        ResponseChunk& values = chunks.addChunk();
        DataBlock block(values, getId() + "v", "double", false);
        values.stream << "1234567.891";
    }
};

// A panel of controls: its markup around its children's.
class BenchPanel : public HTMLObjectBase {
public:
    BenchPanel(const std::string& elementId, const PageServices& context)
        : HTMLObjectBase(elementId, "div", "mainframe", context) {}

    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override {
        chunk.stream << "<div id=\"" << getId() << "\" class=\"panel\">";
        renderChildren(chunk, chunks);
        chunk.stream << "</div>\n";
    }
};

struct LocalValues : CallbackRegistrator {
    using CallbackRegistrator::CallbackRegistrator;
    std::vector<std::shared_ptr<LocalParameterDouble>> values;
};

struct BenchSession {
    BenchSession() : subscription({}), context(services.bind(subscription)) {
        root = std::make_shared<HTMLObjectRoot>(
            context, "1", "token",
            RootParameters::SessionServices{
                settings, {}, services.device, {}, sink, services.display, save, {}});
        root->registerId();
        locals = std::make_shared<LocalValues>(context.page);
    }

    std::string answer() {
        subscription.update(tree);
        std::ostringstream text;
        root->renderUpdate(text, nullptr, {0, 0, 0, 0});
        return text.str();
    }

    test::SessionStandIns services;
    const WebServerProperties& settings = services.settings;
    ExceptionSink sink;
    SessionSaveSettings save;
    HTMLPathSubscriptionImpl subscription;
    SessionContext context;
    DAQNodeTree& tree = services.tree;
    std::shared_ptr<HTMLObjectRoot> root;
    std::shared_ptr<LocalValues> locals;
};

// Arg 0: every set names a path of its own, so all run; arg 1: all set the same control, so only the last
// one runs and the others are dropped by the comparison.
void BM_SetBatchOf500(benchmark::State& state) {
    const bool sameControl = state.range(0) == 1;
    BenchSession session;
    std::string batch;
    for (int i = 0; i < kSets; ++i) {
        const std::string path = "/local/bench/value" + std::to_string(sameControl ? 0 : i);
        if (!sameControl || i == 0) {
            session.locals->values.emplace_back();
            session.locals->createLocalParameter(session.locals->values.back(), path, 0.0);
        }
        batch += (i == 0 ? "" : ";") + std::string("?action=set&id=c") + std::to_string(sameControl ? 0 : i) +
                 "&path=" + path + "&format=double&data=" + std::to_string(i) + ".5";
    }
    for (auto _ : state) {
        session.root->processCommandBatch(batch);
        benchmark::DoNotOptimize(session.answer());
    }
    state.counters["commands"] = kSets;
}
BENCHMARK(BM_SetBatchOf500)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RerenderWholePageOf100Elements(benchmark::State& state) {
    BenchSession session;
    for (int i = 0; i < kElements; ++i) {
        auto element = std::make_shared<BenchElement>("ctl" + std::to_string(i), session.context.page);
        session.root->addChild(element);
    }
    session.answer();
    std::size_t bytes = 0;
    for (auto _ : state) {
        session.root->link("/?action=command&id=mainframe&format=rerender");
        bytes = session.answer().size();
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RerenderWholePageOf100Elements)->Unit(benchmark::kMillisecond);

// One control of the page changed since the last answer, on pages of 20 panels with 1000 and 10000
// controls in all: the answer should cost what changed, not what the page holds.
void BM_AnswerToOneChangeByPageSize(benchmark::State& state) {
    constexpr int kPanels = 20;
    const auto controls = static_cast<int>(state.range(0));
    BenchSession session;
    std::vector<std::shared_ptr<HTMLObjectBase>> leaves;
    for (int p = 0; p < kPanels; ++p) {
        auto panel = std::make_shared<BenchPanel>("panel" + std::to_string(p), session.context.page);
        session.root->addChild(panel);
        for (int c = p; c < controls; c += kPanels) {
            leaves.push_back(panel->addChild(
                std::make_shared<BenchElement>("ctl" + std::to_string(c), session.context.page)));
        }
    }
    session.answer();
    std::size_t next = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        leaves[next]->markSelfChanged();
        next = (next + 1) % leaves.size();
        bytes = session.answer().size();
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_AnswerToOneChangeByPageSize)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
