/*
 * Provides a session whose display names come from a rule file written to a temporary folder and
 * parsed on construction. The rules derive names from the matched path: "/dev1/demods/0" captures
 * 0 and is shown as "Demod 1".
 */
#pragma once

#include "ControlTestSupport.hpp"
#include "base/TempFolder.hpp"
#include "model/SignalProps.hpp"

#include <fstream>
#include <memory>

namespace kelvor::test {

// Display names of a small instrument: levels, a node with signals, a level whose label holds a "/".
constexpr const char* kTreeSignalProps = R"xml(<signalProps>
  <leafRule match="/dev1"><display>Device 1</display><treeDisplay>Dev 1</treeDisplay></leafRule>
  <leafRule match="/dev1/demods"><display>Demodulators</display></leafRule>
  <leafRule match="/dev1/demods/([0-9]+)"><display>Demod ${p1+1}</display></leafRule>
  <branchRule match="/dev1/demods/([0-9]+)/sample"><display>Sample</display>
    <scopeIndex>${p1*16}</scopeIndex>
    <signalGroup>
      <signalRule name="x"><display>X</display></signalRule>
      <signalRule name="y"><treeDisplay>Y "quoted" \ &lt;</treeDisplay></signalRule>
    </signalGroup>
  </branchRule>
  <leafRule match="/dev1/demods/([0-9]+)/rate"><display>Rate</display></leafRule>
  <leafRule match="/dev1/sigins"><display>In/Out</display></leafRule>
</signalProps>)xml";

// A session with signal properties read from the given rules.
struct TreeTestSession {
    explicit TreeTestSession(DAQConnection* connection = nullptr, const char* rules = kTreeSignalProps)
        : session(connection) {
        // The temporary stream closes with this statement, so the file is complete before
        // SignalProps reads it on the next line.
        std::ofstream(folder.path() / "qoSignalProps.xml") << rules;
        signalProps = std::make_unique<SignalProps>(folder.path() / "qoSignalProps.xml");
        // The session gets only a plain pointer; the unique_ptr member stays the owner.
        session.rules.signalProps = OptionalService<SignalProps>(signalProps.get());
    }

    TempFolder folder;
    // Declared before the session, so it is destroyed after the session that points to it.
    std::unique_ptr<SignalProps> signalProps;
    UiTestSession session;
    std::shared_ptr<TestParent> parent = std::make_shared<TestParent>(session.context.page);
};

}  // namespace kelvor::test
