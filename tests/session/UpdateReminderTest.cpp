/*
 * Checks the update reminder from its decision to its message dialog, and the memory load worked
 * out from meminfo text. The decision weighs the stored date and version against today. The dialog
 * test works through the parameter tree: it sets a value, runs session.update() and reads the
 * outcome from the tree and the preferences.
 */
#include "session/UpdateReminder.hpp"

#include <gtest/gtest.h>

#include "session/MemoryLoad.hpp"
#include "session/RootSessionFixture.hpp"

namespace kelvor {
namespace {

using boost::gregorian::date;
using boost::gregorian::days;

// The version is judged before the days: a lower one (16.04.38000), an incomplete one (16.04) or
// an unreadable one gives renew even after 200 days. Otherwise the count decides, with 180 days
// showing the reminder and 179 not. The higher 17.01.1 counts like the same version.
TEST(UpdateReminder, ShowsAfter180DaysOfTheSameVersion) {
    const date today(2026, 12, 13);
    const struct {
        const char* lastVersion;
        int daysBack;
        ReminderAction action;
    } cases[] = {
        {"16.04.38000", 200, ReminderAction::renew}, {"16.04.38985", 200, ReminderAction::show},
        {"16.04.38985", 180, ReminderAction::show},  {"16.04.38985", 179, ReminderAction::none},
        {"16.04", 200, ReminderAction::renew},       {"a.b.c", 200, ReminderAction::renew},
        {"17.01.1", 200, ReminderAction::show},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lastVersion) + " " + std::to_string(c.daysBack));
        EXPECT_EQ(reminderAction(today - days(c.daysBack), c.lastVersion, today), c.action);
    }
    // Without a usable date the answer is renew, although the version matches.
    EXPECT_EQ(reminderAction(date(boost::gregorian::not_a_date_time), "16.04.38985", today),
              ReminderAction::renew);
    EXPECT_EQ(reminderDateText(date(2016, 8, 26)), "2016-Aug-26");
    EXPECT_EQ(parseReminderDate("2016-Aug-26"), date(2016, 8, 26));
    // Unreadable text gives a special date value and does not throw.
    EXPECT_TRUE(parseReminderDate("yesterday").is_special());
}

TEST(UpdateReminder, TheParameterShowsTheMessageAndConfirmingRestartsThePeriod) {
    test::RootSession session;
    const date today(2026, 12, 13);
    RootParameters& root = session.start();
    // A fixed today keeps the result independent of the machine's clock.
    root.preferences().setToday([today] { return today; });
    root.preferences().setUpdateReminder({today - days(200), currentVersionText()});
    root.values().set("/local/updatereminder", true);
    session.update();
    EXPECT_EQ(root.values().getString("/local/msgdialog/title"), "Software Update Reminder");
    // 200 days before 2026-12-13 is 2026-05-27.
    EXPECT_NE(root.values().getString("/local/msgdialog/text").find("Installation date: 2026-May-27"),
              std::string::npos);
    root.values().set("/local/msgdialog/confirm", true);
    session.update();
    EXPECT_EQ(root.preferences().updateReminder().lastDate, today);
    EXPECT_EQ(root.values().getString("/local/msgdialog/title"), "");
}

// The load is the share of MemTotal that is not available: 100 of 1000 kB available gives 90.
// MemFree does not enter, as its 10 kB would give 99. A missing MemAvailable, empty text or more
// available than the total gives 0.
TEST(MemoryLoad, UsedShareFromAvailableMemory) {
    const std::pair<const char*, float> cases[] = {
        {"MemTotal:       1000 kB\nMemFree:  10 kB\nMemAvailable:    100 kB\n", 90.0F},
        {"MemTotal:       1000 kB\nMemAvailable:   1000 kB\n", 0.0F},
        {"MemTotal:       1000 kB\nMemFree:  10 kB\n", 0.0F},
        {"", 0.0F},
        {"MemTotal: 100 kB\nMemAvailable: 500 kB\n", 0.0F},
    };
    for (const auto& [text, load] : cases) {
        SCOPED_TRACE(text);
        EXPECT_FLOAT_EQ(memoryLoadFromMeminfo(text), load);
    }
    // The real value is unknown, so only its bounds are checked. The 0 that stands for unusable
    // text would fail here.
    const float machine = machineMemoryLoad();
    EXPECT_GT(machine, 0.0F);
    EXPECT_LT(machine, 100.0F);
}

}  // namespace
}  // namespace kelvor
