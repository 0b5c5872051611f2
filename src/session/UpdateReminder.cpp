/*
 * Decides whether to remind the user of an old installation, from a last day and version that the
 * caller passes in. reminderAction is the centre: it compares versions through parseVersionTriple
 * and then counts days. Nothing here reads or writes the preferences or shows the message.
 */
#include "session/UpdateReminder.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/date_time/gregorian/gregorian.hpp>

#include <charconv>
#include <vector>

#include "base/ProductInfo.hpp"

namespace kelvor {

std::string currentVersionText() {
    return std::string(PRODUCT_VERSION) + "." + std::to_string(PRODUCT_REVISION);
}

std::array<int64_t, 3> parseVersionTriple(const std::string& version) {
    std::vector<std::string> parts;
    boost::split(parts, version, boost::is_any_of("."));
    std::array<int64_t, 3> result{};
    if (parts.size() < 3) {
        return {};
    }
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string& part = parts[i];
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), result[i]);
        // from_chars stops at the first character it can't use, so "04b" parses as 4 but ends
        // early; the end check then turns the whole version into 0, 0, 0.
        if (part.empty() || error != std::errc() || end != part.data() + part.size()) {
            return {};
        }
    }
    return result;
}

// A special date becomes an empty text, which parseReminderDate reads back as not-a-date.
std::string reminderDateText(const boost::gregorian::date& day) {
    return day.is_special() ? std::string() : boost::gregorian::to_simple_string(day);
}

boost::gregorian::date parseReminderDate(const std::string& text) {
    if (text.empty()) {
        return boost::gregorian::date(boost::gregorian::not_a_date_time);
    }
    try {
        return boost::gregorian::from_simple_string(text);
    } catch (const std::exception&) {
        return boost::gregorian::date(boost::gregorian::not_a_date_time);
    }
}

ReminderAction reminderAction(const boost::gregorian::date& lastDate, const std::string& lastVersion,
                              const boost::gregorian::date& today) {
    if (lastDate.is_special()) {
        return ReminderAction::renew;
    }
    // Numbers are compared, not text, so 16.9.1 is older than 16.10.0. An unreadable last version
    // counts as 0, 0, 0.
    if (parseVersionTriple(lastVersion) < parseVersionTriple(currentVersionText())) {
        return ReminderAction::renew;
    }
    // The limit itself counts: 179 days give none, 180 give show, and a last day in the future
    // gives none.
    return (today - lastDate).days() >= kUpdateReminderDays ? ReminderAction::show : ReminderAction::none;
}

std::string reminderMessage(const boost::gregorian::date& lastDate, const std::string& lastVersion) {
    const std::string days = std::to_string(kUpdateReminderDays);
    return "Your Velmar installation wasn't updated in " + days + " days and might be out of date.\n" +
           "Installed version: " + lastVersion + "\n" + "Installation date: " + reminderDateText(lastDate) +
           "\n" + "Newer releases are offered by the download service of Norvale.\n\n" +
           "Press OK to disable this message for " + days + " days.";
}

}  // namespace kelvor
