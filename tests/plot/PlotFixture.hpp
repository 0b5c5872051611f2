#pragma once

#include "TestPlot.hpp"
#include "base/WebServerProperties.hpp"
#include "model/SessionContext.hpp"
#include "model/UIConfig.hpp"
#include "support/CheckoutPaths.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/UiTestSession.hpp"

#include <memory>
#include <sstream>
#include <string>

namespace kelvor::test {

// A test plot "p1" of 800 x 400 pixels in a bare session with the shipped themes, its parameters registered and delivered once.
// The x axis shows 0..10, the y axis -1..1.
struct PlotFixture {
    explicit PlotFixture(int32_t width = 800, int32_t height = 400, const std::string& plotId = "p1") {
        session.rules.uiConfig = OptionalService<UIConfig>(&config);
        plot = std::make_shared<TestPlot>(plotId, session.context);
        plot->registerId();
        plot->init();
        plot->resize(width, height);
        setWindow(plot->getXLimit(), 0.0, 10.0);
        setWindow(plot->getYLimit(), -1.0, 1.0);
        session.pass();
    }

    static void setWindow(Limit& limit, double start, double end) {
        limit.pMin = start;
        limit.pStart = start;
        limit.pMax = end;
        limit.pEnd = end;
    }

    // One render pass as the session runs it: the text of the answer; with a frame list, as over WebSocket,
    // the binary frames go there.
    std::string render(BinaryFrames* frames = nullptr) { return renderPass(*plot, frames); }

    static std::string renderPass(HTMLObjectBase& element, BinaryFrames* frames = nullptr) {
        ResponseChunkList chunks(frames != nullptr);
        ResponseChunk& chunk = chunks.addChunk();
        element.renderIfChanged(chunk, chunks);
        std::ostringstream answer;
        chunks.writeTo(answer, frames);
        return answer.str();
    }

    // A value written by the page, delivered by the next update pass.
    template <class Value>
    void write(const std::string& path, Value value) {
        session.subscription.set(path, value);
        session.pass();
    }

    UiTestSession session;
    SessionDisplaySettings& display = session.display;
    WebServerProperties settings{
        "127.0.0.1", {8006}, true, false, "127.0.0.1", 8005, (sourceDir() / "resources").string(),
        "",          "",     0,    5};
    // The shipped configuration: its themes give the waves their colours.
    UIConfig config{settings};
    std::shared_ptr<TestPlot> plot;
};

}  // namespace kelvor::test
