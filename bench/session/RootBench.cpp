// The page root under the two loads the browser puts on it: a command batch of 500 sets (one update poll
// of a page whose controls all moved) and a whole-page "rerender" of a root with 100 elements.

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

}  // namespace
