#pragma once

// Numbers the loads of a page so that the answer of a load that a newer one
// (or the page's end) has superseded is dropped, and only the newest load
// clears the page's spinner.
//
//   QCoro::Task<void> Page::loadFlow() {            // a flow of common/async_flow.h
//       const LifetimeGuard alive(this);
//       const auto load = generation_.begin();
//       QFuture<ApiResponse> plans = endpoints.plans();
//       const ApiResponse r = co_await alive(plans);  // ends quietly once the page is gone
//       if (!generation_.isCurrent(load)) co_return;  // superseded: dropped
//       ...
//       if (generation_.finish(load)) setLoading(false);
//   }
//   ~Page(): generation_.invalidate();

#include <cstdint>

namespace tessarin {

class LoadGeneration final {
public:
    struct Ticket {
        std::uint64_t value = 0;
        bool operator==(const Ticket&) const = default;
    };

    // A new load; every earlier ticket is superseded.
    [[nodiscard]] Ticket begin() {
        running_ = true;
        return Ticket{++current_};
    }
    [[nodiscard]] bool isCurrent(Ticket ticket) const { return ticket.value == current_; }
    // Ends the load; true only for the newest one, which alone may clear
    // the spinner. Later calls for the same ticket give false.
    [[nodiscard]] bool finish(Ticket ticket) {
        if (!isCurrent(ticket) || !running_) return false;
        running_ = false;
        return true;
    }
    // The newest load has begun and not finished.
    [[nodiscard]] bool isRunning() const { return running_; }
    // Supersedes every load (the page is gone or reset).
    void invalidate() {
        ++current_;
        running_ = false;
    }

private:
    std::uint64_t current_ = 0;
    bool running_ = false;
};

}  // namespace tessarin
