#pragma once
// The one serial command thread: commands run there one at a time, in the order they were handed
// over, so the window stays live during a long render; each reply is finished on the thread that
// runs the given GLib main context.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <glib.h>

namespace vardello {

class CommandThread {
public:
    // Runs on the command thread; may hold only plain data (no GObjects).
    using Job = std::function<std::vector<std::uint8_t>()>;
    // Runs on the main context's thread with the job's frame.
    using Done = std::function<void(std::vector<std::uint8_t>)>;

    explicit CommandThread(GMainContext* main_context);
    ~CommandThread();
    CommandThread(const CommandThread&) = delete;
    CommandThread& operator=(const CommandThread&) = delete;

    // From the main context's thread only.
    void submit(Job job, Done done);

    // Drops the jobs that haven't started and waits for the running one to end; no `Done` runs
    // afterwards. From the main context's thread only; the destructor calls it.
    void stop();

    // Jobs handed over whose `Done` hasn't run yet.
    std::size_t outstanding() const { return done_.size(); }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Job> jobs;
        std::deque<std::vector<std::uint8_t>> finished;
        bool delivery_pending = false;
        bool stopping = false;
    };

    static gboolean deliver(gpointer data);
    void worker();
    void deliver_finished();

    GMainContext* main_context_;
    std::shared_ptr<Shared> shared_;
    std::deque<Done> done_;  // main thread only, in submission order
    std::thread thread_;
};

}  // namespace vardello
