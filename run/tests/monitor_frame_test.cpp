// The monitor's bytes against VICE's own documentation of its binary monitor: the example
// exchange and the stopped event of its manual, and the layout of each command we send.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "monitor_test_support.hpp"
#include "run/vice/monitor.hpp"

namespace vardello::run {
namespace {

using testing::Bytes;

// The manual's example: "02 02 08 00 00 00 ad de 34 12 12 e2 fc e3 fc 01 01 04 01".
TEST(MonitorFrameTest, RequestFrameIsTheManualsExampleExchange) {
    const Bytes body{0xe2, 0xfc, 0xe3, 0xfc, 0x01, 0x01, 0x04, 0x01};
    const Bytes expected{0x02, 0x02, 0x08, 0x00, 0x00, 0x00, 0xad, 0xde, 0x34, 0x12,
                         0x12, 0xe2, 0xfc, 0xe3, 0xfc, 0x01, 0x01, 0x04, 0x01};
    EXPECT_EQ(monitor_request_frame(0x1234dead, 0x12, body), expected);
}

// The manual's stopped event: "02 02 02 00 00 00 62 00 ff ff ff ff cf e5".
TEST(MonitorFrameTest, ResponseHeaderOfTheManualsStoppedEvent) {
    const std::array<std::uint8_t, 12> head{0x02, 0x02, 0x02, 0x00, 0x00, 0x00, 0x62, 0x00, 0xff, 0xff, 0xff, 0xff};
    const auto header = read_monitor_response_header(head);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->body_length, 2u);
    EXPECT_EQ(header->type, 0x62);
    EXPECT_EQ(header->error, 0);
    EXPECT_EQ(header->request_id, 0xffffffffu);
    std::array<std::uint8_t, 12> wrong = head;
    wrong[0] = 0x01;
    EXPECT_FALSE(read_monitor_response_header(wrong));
}

// The five commands, each as the manual lays out its request, with ids counting from
// 0x4D4F0001; the manual's stopped event and a register response as it lays them out, sent
// before the first answer, are read past.
TEST(MonitorFrameTest, TheFiveCommandsGoOutAsVicesManualLaysThemOut) {
    std::vector<Bytes> requests;
    testing::LoopbackPeer peer([&](testing::PeerConnection& c) {
        bool first = true;
        while (auto request = c.read_monitor_request()) {
            requests.push_back(*request);
            if (first) {
                c.send(Bytes{0x02, 0x02, 0x02, 0x00, 0x00, 0x00, 0x62, 0x00, 0xff, 0xff, 0xff, 0xff, 0xcf, 0xe5});
                // Registers: count 2, then (size 3, id, 16-bit value) per register.
                c.send(testing::monitor_response(0x31, 0, testing::kEventId,
                                                 {0x02, 0x00, 0x03, 0x03, 0xcf, 0xe5, 0x03, 0x00, 0x07, 0x00}));
                first = false;
            }
            const std::uint8_t command = (*request)[10];
            const Bytes body = command == 0x51 ? Bytes{0x01, 0x02, 0x01, 0x00} : Bytes{};
            c.send(testing::monitor_response(command, 0, testing::request_id(*request), body));
        }
    });

    auto connection = connect_monitor(peer.port(), {std::chrono::milliseconds(1000), std::chrono::milliseconds(2000)});
    ASSERT_TRUE(connection);
    EXPECT_EQ(monitor_resource_get(*connection, "MachineVideoStandard"), 1u);
    EXPECT_TRUE(monitor_autostart(*connection, "/tmp/x.prg", true));
    EXPECT_TRUE(monitor_exit(*connection));
    EXPECT_TRUE(monitor_quit(*connection));
    connection->close();
    peer.finish();

    const std::string name = "MachineVideoStandard";
    const std::string path = "/tmp/x.prg";
    Bytes resource{0x02, 0x02, 0x15, 0x00, 0x00, 0x00, 0x02, 0x00, 0x4f, 0x4d, 0x51, 0x14};
    resource.insert(resource.end(), name.begin(), name.end());
    Bytes autostart{0x02, 0x02, 0x0e, 0x00, 0x00, 0x00, 0x03, 0x00, 0x4f, 0x4d, 0xdd, 0x01, 0x00, 0x00, 0x0a};
    autostart.insert(autostart.end(), path.begin(), path.end());
    const std::vector<Bytes> expected = {
        {0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x4f, 0x4d, 0x81}, // ping
        resource,                                                           // resource get: NL | RN
        autostart,                                                          // autostart: RL | FI FI | FL | FN
        {0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x4f, 0x4d, 0xaa}, // exit
        {0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x4f, 0x4d, 0xbb}, // quit
    };
    EXPECT_EQ(requests, expected);
}

} // namespace
} // namespace vardello::run
