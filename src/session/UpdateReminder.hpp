#pragma once

#include <boost/date_time/gregorian/gregorian_types.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kelvor {

// An installation older than this is reminded to update.
constexpr int kUpdateReminderDays = 180;

// "16.04.38985": the program's version and revision.
std::string currentVersionText();
// The first three "."-separated numbers; 0, 0, 0 when a part is missing or not a number.
std::array<int64_t, 3> parseVersionTriple(const std::string& version);
// "2016-Aug-26", the form the preferences file keeps.
std::string reminderDateText(const boost::gregorian::date& day);
// Not-a-date for an empty or unreadable text.
boost::gregorian::date parseReminderDate(const std::string& text);

// What the reminder does on a day: nothing, take the day and version silently, or show the message.
enum class ReminderAction { none, renew, show };
ReminderAction reminderAction(const boost::gregorian::date& lastDate, const std::string& lastVersion,
                              const boost::gregorian::date& today);
std::string reminderMessage(const boost::gregorian::date& lastDate, const std::string& lastVersion);

}  // namespace kelvor
