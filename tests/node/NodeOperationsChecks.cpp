/*
 * Runs an action and turns its outcome into a gtest result: success needs the wanted exception
 * type and the given text anywhere in its message.
 */
#include "NodeOperationsTests.hpp"

namespace kelvor::test {
namespace {

template <typename Exception>
::testing::AssertionResult throwsWithText(const std::function<void()>& action, std::string_view text) {
    try {
        action();
    } catch (const Exception& e) {
        if (std::string_view(e.what()).find(text) != std::string_view::npos) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "threw \"" << e.what() << "\", expected \"" << text << "\"";
    } catch (const std::exception& e) {
        // The handler for the wanted type stands first, so only other standard exceptions come
        // here. Something thrown that is not a std::exception passes through to the caller.
        return ::testing::AssertionFailure() << "threw another type: " << e.what();
    }
    return ::testing::AssertionFailure() << "threw nothing, expected \"" << text << "\"";
}

}  // namespace

::testing::AssertionResult throwsError(const std::function<void()>& action, std::string_view text) {
    return throwsWithText<QOException>(action, text);
}

::testing::AssertionResult throwsApiError(const std::function<void()>& action, std::string_view text) {
    return throwsWithText<QOAPIException>(action, text);
}

}  // namespace kelvor::test
