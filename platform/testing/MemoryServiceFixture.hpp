#pragma once

#include "platform/documents/EventsFrame.hpp"
#include "platform/foundation/MemoryCredentialStore.hpp"
#include "platform/memory/MemorySeed.hpp"
#include "platform/memory/MemoryState.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace KeloAPIKitTest {

/// An in-memory state over the demo seed with a clock the test sets, a credential store that
/// holds a pair (so every gate opens) and a way to read the change frames announced since.
struct MemoryServiceFixture {
    /// 2026-09-13T08:00:00Z, the stamp of the newest seeded document.
    static constexpr std::chrono::system_clock::time_point start{std::chrono::seconds{1'789'286'400}};

    // First, so the state's clock can share it.
    std::shared_ptr<std::chrono::system_clock::time_point> now =
        std::make_shared<std::chrono::system_clock::time_point>(start);

    explicit MemoryServiceFixture(KeloAPIKit::MemorySeed seed = KeloAPIKit::MemorySeed::demo())
        : state(std::make_shared<KeloAPIKit::MemoryState>(std::move(seed), [now = now] { return *now; })) {}

    /// Moves the state's clock.
    void setNow(std::chrono::system_clock::time_point time) { *now = time; }
    void advance(std::chrono::seconds by) { *now += by; }

    /// The change frames stored since `fromSeq` (exclusive), oldest first.
    std::vector<KeloAPIKit::EventsChange> changesAfter(std::int64_t fromSeq = 0) const {
        std::vector<KeloAPIKit::EventsChange> found;
        for (const KeloAPIKit::EventsFrame& frame : state->storedEvents()) {
            if (const auto* change = std::get_if<KeloAPIKit::EventsChange>(&frame.value)) {
                if (change->seq > fromSeq) found.push_back(*change);
            }
        }
        return found;
    }
    /// "kind id" of each change frame, oldest first: compact to compare as a list.
    std::vector<std::string> changeLines(std::int64_t fromSeq = 0) const {
        std::vector<std::string> lines;
        for (const auto& change : changesAfter(fromSeq)) lines.push_back(change.kind + " " + change.id);
        return lines;
    }

    std::shared_ptr<KeloAPIKit::MemoryState> state;
    std::shared_ptr<KeloAPIKit::MemoryCredentialStore> credentials =
        std::make_shared<KeloAPIKit::MemoryCredentialStore>(KeloAPIKit::KeloTokens{"access", "refresh", 0});
    std::shared_ptr<KeloAPIKit::MemoryCredentialStore> signedOut =
        std::make_shared<KeloAPIKit::MemoryCredentialStore>();
};

} // namespace KeloAPIKitTest
