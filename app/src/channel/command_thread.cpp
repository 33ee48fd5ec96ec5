#include "command_thread.hpp"

#include <utility>

namespace vardello {

namespace {

// What the main context's source holds: the thread's shared state and whether it still exists.
struct DeliveryTicket {
    std::weak_ptr<void> alive;
    void* thread;
};

}  // namespace

CommandThread::CommandThread(GMainContext* main_context)
    : main_context_(main_context), shared_(std::make_shared<Shared>()) {
    thread_ = std::thread([this] { worker(); });
}

CommandThread::~CommandThread() { stop(); }

void CommandThread::submit(Job job, Done done) {
    if (!shared_) return;  // stopped
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stopping) return;  // `done` is dropped here, on the main thread
        shared_->jobs.push_back(std::move(job));
    }
    done_.push_back(std::move(done));
    shared_->wake.notify_one();
}

void CommandThread::worker() {
    std::shared_ptr<Shared> shared = shared_;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->stopping || !shared->jobs.empty(); });
            if (shared->stopping) return;
            job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
        }
        std::vector<std::uint8_t> frame = job();
        job = nullptr;
        bool schedule = false;
        {
            std::lock_guard lock(shared->mutex);
            shared->finished.push_back(std::move(frame));
            if (!shared->delivery_pending && !shared->stopping) {
                shared->delivery_pending = true;
                schedule = true;
            }
        }
        if (schedule) {
            // A source attached to the context, never g_main_context_invoke: that runs the
            // function right here when no thread holds the context at this moment.
            auto* ticket = new DeliveryTicket{std::weak_ptr<void>(shared), this};
            GSource* source = g_idle_source_new();
            g_source_set_priority(source, G_PRIORITY_DEFAULT);
            g_source_set_callback(source, &CommandThread::deliver, ticket,
                                  [](gpointer p) { delete static_cast<DeliveryTicket*>(p); });
            g_source_attach(source, main_context_);
            g_source_unref(source);
        }
    }
}

gboolean CommandThread::deliver(gpointer data) {
    auto* ticket = static_cast<DeliveryTicket*>(data);
    // The thread object is gone, or stopped: nothing may run any more.
    if (ticket->alive.expired()) return G_SOURCE_REMOVE;
    static_cast<CommandThread*>(ticket->thread)->deliver_finished();
    return G_SOURCE_REMOVE;
}

void CommandThread::deliver_finished() {
    std::deque<std::vector<std::uint8_t>> frames;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stopping) return;
        frames.swap(shared_->finished);
        shared_->delivery_pending = false;
    }
    for (auto& frame : frames) {
        if (done_.empty()) break;  // cannot happen: one `Done` per job, in the same order
        Done done = std::move(done_.front());
        done_.pop_front();
        done(std::move(frame));
    }
}

void CommandThread::stop() {
    if (!thread_.joinable()) return;
    std::deque<Job> dropped;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        dropped.swap(shared_->jobs);
    }
    shared_->wake.notify_all();
    thread_.join();
    dropped.clear();
    done_.clear();
    shared_.reset();  // a delivery still queued on the main context finds it expired
}

}  // namespace vardello
