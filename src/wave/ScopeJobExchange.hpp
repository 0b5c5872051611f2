#pragma once

#include "wave/ScopeShotAssembly.hpp"
#include "wave/ScopeShotRecords.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kelvor {

// What a finished scope job hands back: the shot it was given (its buffers, for reuse) and the result.
struct ScopeJobOutput {
    ScopeJobShot shot;
    std::unique_ptr<ProcessedScopeShot> result;
    // Empty when the job succeeded.
    std::string error;
};

// Where a scope job leaves its output for the session, and the one way from the worker to the session:
// delivering tells the session through the connected notifier. The processor cuts the connection before
// it goes, so a job that outlives its wave never reaches the wave's session. Shared by the processor and
// its jobs.
class ScopeJobExchange {
public:
    using Notifier = std::function<void()>;

    // The notifier is called on the worker thread, under this exchange's lock; it must not block.
    void connect(Notifier next);
    void disconnect();
    // Stores the output (a newer one replaces an untaken one) and notifies, when still connected.
    void deliver(ScopeJobOutput output);
    std::optional<ScopeJobOutput> take();

private:
    // Guards both fields.
    std::mutex mutex;
    Notifier notifier;
    std::optional<ScopeJobOutput> finished;
};

}  // namespace kelvor
