// Parameter requests with answers of their own (what the parameter dialog uses) beside the
// handlers of the live client on the same connection: each answer reaches its own asker; no
// answer, a lost connection and a cancel are told (or not) as documented.
#include "control_client.h"
#include "haldenlink.h"
#include "tests/support/callback_recorder.h"
#include "tests/support/devsim_fixture.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using vs::test::EventRecorder;
using Answers = vs::test::AnswerRecorder;

struct Replies {
    std::atomic<int> count{0};
    std::atomic<int> lastCode{0};
    static void callback(unsigned short code, const unsigned char*, unsigned short, void* user) {
        auto* self = static_cast<Replies*>(user);
        self->lastCode = code;
        ++self->count;
    }
};

class Requests : public vs::test::ConnectedDevsimTest {
protected:
    void SetUp() override { connectFirst(vs::test::devsimOptions(1), true, ";stall_ms=4500"); }
    void control(const std::string& command) {
        std::string message;
        ASSERT_EQ(devsim::sendControl(port(0), command, message), 0) << message;
    }
};

TEST_F(Requests, EachAnswerReachesItsOwnAskerBesideTheHandlers) {
    Replies handler;
    device_net_work_param_callback(handle_, &Replies::callback, nullptr, &handler);
    Answers answers;
    // The handler's request and the dialog's, of the same code, one after the other.
    ASSERT_EQ(device_net_work_get_param(handle_, 0x2011), 0);
    ASSERT_NE(device_net_work_request_param(handle_, 0x2011, nullptr, -1, 2000, &Answers::callback, &answers),
              0u);
    ASSERT_NE(device_net_work_request_param(handle_, 0x2001, nullptr, -1, 2000, &Answers::callback, &answers),
              0u);
    char name[64] = "Renamed gate";
    ASSERT_NE(device_net_work_request_param(handle_, 0x2001, name, 64, 2000, &Answers::callback, &answers),
              0u);
    ASSERT_TRUE(answers.waitFor(3));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(handler.count, 1) << "the live client's handler keeps its own reply";
    std::lock_guard lock(answers.mutex);
    ASSERT_EQ(answers.answers.size(), 3u);
    EXPECT_EQ(answers.answers[0].code, 0x2011);
    EXPECT_EQ(answers.answers[0].data.size(), 56u);
    EXPECT_EQ(answers.answers[1].code, 0x2001);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(answers.answers[1].data.data())), "Camera 1");
    EXPECT_EQ(answers.answers[2].status, 0);
    EXPECT_EQ(answers.answers[2].result, 0) << "renamed";
    EXPECT_EQ(server().device(0).name(), "Renamed gate");
}

TEST_F(Requests, NoAnswerALostConnectionAndACancelAreTold) {
    Answers answers;
    ASSERT_NE(device_net_work_request_param(handle_, 0x2001, nullptr, -1, 5000, &Answers::callback, &answers),
              0u);
    const std::uint32_t cancelled =
        device_net_work_request_param(handle_, 0x2002, nullptr, -1, 5000, &Answers::callback, &answers);
    ASSERT_NE(cancelled, 0u);
    EXPECT_EQ(device_net_work_cancel_request(handle_, cancelled), 0);
    ASSERT_TRUE(answers.waitFor(1));
    std::this_thread::sleep_for(300ms);
    {
        std::lock_guard lock(answers.mutex);
        ASSERT_EQ(answers.answers.size(), 1u) << "nothing of the cancelled request";
        EXPECT_EQ(answers.answers[0].code, 0x2001);
    }

    // A silent device: both requests are told they had no answer in time. The device still takes
    // them (it only stops sending), so the late answers come once it speaks again: they must not
    // be taken for the answer of the next request of their code.
    control("fault stall");
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_NE(device_net_work_request_param(handle_, 0x2001, nullptr, -1, 500, &Answers::callback, &answers),
              0u);
    char name[64] = "Moved gate";
    ASSERT_NE(device_net_work_request_param(handle_, 0x2001, name, 64, 500, &Answers::callback, &answers),
              0u);
    ASSERT_TRUE(answers.waitFor(3, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
    {
        std::lock_guard lock(answers.mutex);
        EXPECT_EQ(answers.answers[1].status, -1) << "no answer in time";
        EXPECT_EQ(answers.answers[2].status, -1);
    }
    control("fault none");
    ASSERT_NE(device_net_work_request_param(handle_, 0x2001, nullptr, -1, 5000, &Answers::callback, &answers),
              0u);
    ASSERT_TRUE(answers.waitFor(4));
    {
        std::lock_guard lock(answers.mutex);
        ASSERT_EQ(answers.answers[3].status, 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(answers.answers[3].data.data())), "Moved gate")
            << "its own answer, not the late one";
    }

    control("fault stall");
    ASSERT_NE(
        device_net_work_request_param(handle_, 0x2010, nullptr, -1, 10000, &Answers::callback, &answers), 0u);
    std::this_thread::sleep_for(200ms); // taken by the device, not answered
    control("fault drop");
    ASSERT_TRUE(answers.waitFor(5, 10s));
    {
        std::lock_guard lock(answers.mutex);
        EXPECT_EQ(answers.answers[4].status, -2) << "the connection was lost first";
    }
    control("fault none");
    EXPECT_EQ(device_net_work_request_param(handle_, 0x2010, nullptr, -1, 99, &Answers::callback, &answers),
              0u)
        << "a time below 100 ms is refused";
}

} // namespace
