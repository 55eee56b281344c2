// The pages' phone_notify through the real command table: at once null, whatever phone access is;
// a missing or mistyped argument is the dispatcher's argument error.
#include "support/driver.hpp"
#include "support/temp.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PhoneNotifyCommand, AnswersAtOnceAndChecksItsArguments) {
    TempDir temp;
    DriverProcess driver(
        {"HOME=" + temp.path().string(), "TALLOWBROOK_DATA_DIR=" + (temp / "data").string()});
    Json notice = {
        {"kind", "needs"}, {"session", "t1"}, {"name", "Fix nav"}, {"place", "app"}, {"text", nullptr}};
    EXPECT_EQ(driver.ok("phone_notify", notice), Json(nullptr));
    notice["text"] = "Allow npm test?";
    EXPECT_EQ(driver.ok("phone_notify", notice), Json(nullptr));
    notice.erase("place");
    EXPECT_NE(driver.error("phone_notify", notice).find("invalid args `place` for command `phone_notify`"),
              std::string::npos);
    notice["place"] = 3;
    EXPECT_NE(driver.error("phone_notify", notice).find("invalid args `place`"), std::string::npos);
}

} // namespace
