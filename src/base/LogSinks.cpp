/*
 * Builds the console and file sinks of the log, the attributes their records carry and the
 * threshold both filter by. The sinks are returned without being registered with the logging core,
 * which is left to the caller. addGlobalAttributes has to run before records are written, since
 * recordFormat looks up its attributes by name.
 */
#include "base/LogSinks.hpp"

#include "base/Logging.hpp"

#include <boost/core/null_deleter.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/log/attributes/attribute.hpp>
#include <boost/log/attributes/attribute_value.hpp>
#include <boost/log/attributes/clock.hpp>
#include <boost/log/attributes/current_thread_id.hpp>
#include <boost/log/core/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/support/date_time.hpp>
#include <boost/log/utility/setup/file.hpp>
#include <boost/make_shared.hpp>

#include <atomic>
#include <mutex>

namespace kelvor::logging::detail {

namespace attrs = boost::log::attributes;
namespace expr = boost::log::expressions;
namespace keywords = boost::log::keywords;
namespace sinks = boost::log::sinks;

namespace {

// Until setThreshold is called, records below warning are dropped. Relaxed order is enough because
// the level guards no other data.
std::atomic<int32_t> threshold{warning};

bool passesThreshold(const boost::log::attribute_value_set& values) {
    const auto severity = values["Severity"].extract<severity_level>();
    // A record without a severity of this type is dropped.
    return severity && static_cast<int32_t>(*severity) >= threshold.load(std::memory_order_relaxed);
}

// The "Line #" number of a record, taken from the shared counter only when a sink formats the record:
// Boost acquires attribute values for every record, dropped ones included, and the written records are to
// be numbered without gaps.
class LineNumberValue : public boost::log::attribute_value::impl {
public:
    // The counter is held by reference and must outlive the value.
    explicit LineNumberValue(std::atomic<uint32_t>& counter) : counter_(counter) {}

    bool dispatch(boost::log::type_dispatcher& dispatcher) override {
        auto callback = dispatcher.get_callback<uint32_t>();
        // A dispatcher that does not take this type leaves the counter untouched.
        if (!callback) {
            return false;
        }
        // Two sinks may format the same record, perhaps on different threads; call_once gives both
        // the same number. fetch_add returns the old count, so numbering starts at 0.
        std::call_once(taken_, [this] { number_ = counter_.fetch_add(1, std::memory_order_relaxed); });
        callback(number_);
        return true;
    }

    boost::typeindex::type_index get_type() const override { return boost::typeindex::type_id<uint32_t>(); }

private:
    std::atomic<uint32_t>& counter_;
    std::once_flag taken_;
    uint32_t number_ = 0;
};

// Each record gets a value object of its own, while the counter sits in the implementation, which
// copies of the attribute share.
class LineNumber : public boost::log::attribute {
    struct Impl : boost::log::attribute::impl {
        boost::log::attribute_value get_value() override {
            return boost::log::attribute_value(new LineNumberValue(counter));
        }
        std::atomic<uint32_t> counter{0};
    };

public:
    LineNumber() : boost::log::attribute(new Impl()) {}
};

// The names and types must match those set in addGlobalAttributes; "Severity" is not among them
// and has to come from the logger.
boost::log::formatter recordFormat(const char* timeStampFormat) {
    return expr::format("%1% [%2%] [%3%] [%4%] %5%") %
           expr::format_date_time<boost::posix_time::ptime>("TimeStamp", timeStampFormat) %
           expr::attr<attrs::current_thread_id::value_type>("ThreadID") % expr::attr<uint32_t>("Line #") %
           expr::attr<severity_level>("Severity") % expr::smessage;
}

}  // namespace

// Applies the same comparison as passesThreshold, for a caller that has a severity but no record
// yet.
bool severityPasses(int32_t severity) {
    return severity >= threshold.load(std::memory_order_relaxed);
}

void setThreshold(int32_t level) {
    threshold.store(level, std::memory_order_relaxed);
}

void addGlobalAttributes() {
    auto core = boost::log::core::get();
    core->add_global_attribute("TimeStamp", attrs::local_clock());
    core->add_global_attribute("Line #", LineNumber());
    core->add_global_attribute("ThreadID", attrs::current_thread_id());
}

boost::shared_ptr<ConsoleSink> makeConsoleSink(std::ostream& stream) {
    auto sink = boost::make_shared<ConsoleSink>();
    // The null deleter leaves the stream with its owner, so it must outlive the sink.
    sink->locked_backend()->add_stream(boost::shared_ptr<std::ostream>(&stream, boost::null_deleter()));
    sink->locked_backend()->auto_flush(true);
    sink->set_formatter(recordFormat("%H:%M.%S.%f"));
    sink->set_filter(&passesThreshold);
    return sink;
}

boost::shared_ptr<FileSink> makeFileSink(const std::filesystem::path& folder,
                                         const std::string& programName) {
    // The name holds the date and a five-digit file counter; a new file is begun once
    // ROTATION_SIZE is reached.
    auto backend = boost::make_shared<sinks::text_file_backend>(
        keywords::file_name = (folder / (programName + "_%Y%m%d_%5N.log")).string(),
        keywords::open_mode = std::ios_base::out | std::ios_base::trunc,
        keywords::rotation_size = ROTATION_SIZE, keywords::auto_flush = true);
    // The collector deletes the oldest files when the kept ones exceed MAX_KEPT_SIZE or free space
    // falls below MIN_FREE_SPACE.
    backend->set_file_collector(sinks::file::make_collector(keywords::target = folder.string(),
                                                            keywords::max_size = MAX_KEPT_SIZE,
                                                            keywords::min_free_space = MIN_FREE_SPACE));
    // Finds the files of earlier runs, so that they count towards those limits and the file
    // counter goes on after them. It needs the name pattern and the collector, so it comes after
    // both.
    backend->scan_for_files();

    auto sink = boost::make_shared<FileSink>(backend);
    sink->set_formatter(recordFormat("%Y-%m-%d %H:%M.%S.%f"));
    sink->set_filter(&passesThreshold);
    return sink;
}

}  // namespace kelvor::logging::detail
