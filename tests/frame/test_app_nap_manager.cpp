/*
 * Drives one manager through overlapping user and background activities. Each kind is held on its
 * own, so stopping the background one leaves the user one. Repeated starts and stops change
 * nothing, and a stop empties the reason, so the next start sets a new one.
 */
#include <vg/frame/app_nap_manager.h>

#include <gtest/gtest.h>

namespace {

TEST(AppNapManager, StartsAndStopsEachActivityOnce)
{
    vg::app_nap_manager manager;
    EXPECT_FALSE(manager.user_activity_held());
    EXPECT_FALSE(manager.background_activity_held());

    // A second start keeps the first reason.
    manager.start_user("Halvern");
    manager.start_user("Tintwell");
    EXPECT_TRUE(manager.user_activity_held());
    EXPECT_EQ(manager.user_activity_reason(), "Halvern");

    manager.start_background("export");
    manager.stop_background();
    EXPECT_FALSE(manager.background_activity_held());
    EXPECT_TRUE(manager.user_activity_held());

    manager.stop_user();
    manager.stop_user();
    EXPECT_FALSE(manager.user_activity_held());
    EXPECT_EQ(manager.user_activity_reason(), "");
    manager.start_user("Halvern AI");
    EXPECT_EQ(manager.user_activity_reason(), "Halvern AI");
}

}  // namespace
