#pragma once

#include "platform/code/AppDeployment.hpp"
#include "platform/code/BranchRule.hpp"
#include "platform/code/CodeCommitInfo.hpp"
#include "platform/code/PRCheckRun.hpp"
#include "platform/code/PRReview.hpp"
#include "platform/collaboration/ImageUpload.hpp"
#include "platform/collaboration/Message.hpp"
#include "platform/devices/AgentRequestBody.hpp"
#include "platform/foundation/KeloTokens.hpp"
#include "platform/documents/EventsFrame.hpp"
#include "platform/documents/StoredFile.hpp"
#include "platform/foundation/JSONValue.hpp"
#include "platform/memory/MemoryEventHub.hpp"
#include "platform/memory/MemorySeed.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace KeloAPIKit {

/// Everything the in-memory back end knows: the demo seed, which its services read and change
/// in place, and the one identifier counter. One per back end, shared by every service value.
///
/// An actor: every operation runs alone under a private mutex and never waits or calls out
/// while holding it, so each is atomic with respect to every other. Any thread.
class MemoryState {
public:
    /// What exists only while the process runs: the delivery service's check runs, deployments
    /// and branches, per app id.
    struct Runtime {
        /// One nickname per passkey registered through the in-memory sign-in ("" for none).
        std::vector<std::string> enrolledPasskeys;
        /// File trees of the apps' branches other than "main", per branch, per app id.
        std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> branchCode;
        /// The tree each branch was cut from or last merged at, per branch, per app id.
        std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> branchBase;
        /// Commits newest first, per branch, per app id.
        std::map<std::string, std::map<std::string, std::vector<CodeCommitInfo>>> commitLog;
        /// Reviews of every pull request of the app, newest first, per app id.
        std::map<std::string, std::vector<PRReview>> prReviews;
        /// The last post time stamp handed out; the next is always later.
        std::string lastPostStamp;
        std::map<std::string, std::vector<PRCheckRun>> prChecks;
        std::map<std::string, std::vector<AppDeployment>> deployments;
        std::map<std::string, std::vector<std::string>> appBranches;
        /// When each document was last opened, per document id (internet date-time, UTC).
        std::map<std::string, std::string> docOpened;
        /// How often each folder was used, per folder id; a missing entry counts as 0.
        std::map<std::string, std::int64_t> folderTouches;
        /// Uploaded files, newest first.
        std::vector<StoredFile> files;
        /// The bytes of each uploaded file, per file id, so a delivery can be checked.
        std::map<std::string, std::string> fileBytes;
        /// Every request the agent accepted, in arrival order.
        std::vector<AgentRequestBody> agentRuns;
    };

    using Clock = std::function<std::chrono::system_clock::time_point()>;

    /// How the state names and dates what it makes at run time.
    struct Minting {
        /// Put after an id's counter value ("f-101-<tag>"); empty: nothing, and a state made
        /// anew hands the same ids out again.
        std::string tag{};
        /// Files' creation times as internet date-times in UTC to the second
        /// ("2026-09-13T08:00:05Z"); otherwise the display stamp, to the minute.
        bool exactFileTimes = false;
        bool operator==(const Minting&) const = default;

        /// What a host that plays the platform mints, as a real server does: ids that no other
        /// run of it gives (a random tag of 64 bits, new for each call) and files' creation
        /// times with seconds and a zone.
        static Minting server();
    };

    /// `now` tells the time of token expiry; the system clock unless a test fixes it. Ids
    /// without a tag and files stamped to the minute unless `minting` says otherwise.
    explicit MemoryState(MemorySeed seed, Clock now = std::chrono::system_clock::now);
    MemoryState(MemorySeed seed, Clock now, Minting minting);

    /// The next identifier: the counter (100 at start) advanced by one, after `prefix` and a
    /// hyphen ("t-101"), followed by a hyphen and the minting's tag when it has one. Values are
    /// never reused within a process, whatever the prefix.
    std::string nextId(std::string_view prefix);
    const Minting& minting() const { return minting_; }

    /// A new token pair, access token first ("mem-access-t-101", "mem-refresh-r-102"),
    /// expiring an hour from now. Nothing is stored: the caller saves the pair.
    KeloTokens mintTokens();

    struct UnreadCounts {
        std::int64_t count = 0;
        /// {active workspace: count} when the count is above 0; empty otherwise.
        std::map<std::string, std::int64_t> byWorkspace;
        bool operator==(const UnreadCounts&) const = default;
    };
    /// The unread notifications, whatever their links say.
    UnreadCounts unreadCounts() const;

    /// A workspace member writes into a conversation: the message goes last in its thread
    /// (author "user", the member's name, else the author id), the conversation comes first
    /// with a snippet of at most 120 characters, a "new_message" notification comes first, and
    /// "message.created", "conversation.updated" and the notification frame are announced in
    /// that order, all in one turn. Throws KeloError::rejected(404, "not_found") before any
    /// change when the conversation or its thread is not there.
    Message postMessage(std::string_view conversationId, std::string_view authorId, std::string content);

    /// Keeps the bytes in the image table under a new "img" id (the caller refuses an empty
    /// upload first) and answers where they are served.
    ImageUpload storeImage(std::optional<std::string> filename, std::string contentType, std::string bytes);

    /// The workspace the demo user works in: the seeded profile's team, else the first seeded
    /// workspace, else "ws".
    std::string activeWorkspaceId() const;

    /// The signed-in demo user: the seeded profile in the active workspace (its name from the
    /// workspace list when listed there), with the document and task counts of the tables.
    UserProfile currentProfile() const;
    /// Makes the first seeded workspace with exactly this id the active one and answers it;
    /// nullopt (and nothing changes) when there is none.
    std::optional<Workspace> switchWorkspace(std::string_view id);
    /// Files a new open support request under a new "sr" id, first in the list, stamped now;
    /// answers the whole list.
    std::vector<SupportRequest> addSupportRequest(std::string subject, std::string category);
    /// Appends a pending domain under a new "dom" id for an already normalised and checked
    /// name and answers the whole list; throws KeloError::rejected(409,
    /// "domain_already_connected") when the name is taken elsewhere or already listed.
    std::vector<KeloDomain> addDomain(const std::string& name);
    /// Removes the first domain with the id; throws KeloError::rejected(404, "not_found").
    void removeDomain(std::string_view id);
    /// Publishes or unpublishes the first site with the id and answers it. A site without a
    /// public slug gets one from its name, kept from then on. Throws KeloError::rejected(404,
    /// "not_found") for an unknown id and (422, "no_pages") when publishing a site without pages.
    KeloSite setSitePublished(std::string_view id, bool published);

    /// The first stored rule of the app for `base`, else the default: nothing required, no
    /// review, merges by admins and editors, not stored.
    BranchRule branchRule(std::string_view appId, std::string_view base) const;
    /// The same over a seed, for work already inside a turn.
    static BranchRule branchRule(const MemorySeed& seed, std::string_view appId, std::string_view base);

    using EventStream = MemoryEventHub<EventsFrame>::Receiver;

    /// Stores a change frame under the next sequence number in the ring of the newest 500 and
    /// pushes it to every open stream; answers it.
    EventsFrame emitEvent(std::string kind, std::string entity, std::string id, std::optional<std::string> actor,
                          JSONValue hint);
    /// The same for a notification frame; change and notification frames share one sequence.
    EventsFrame emitNotificationFrame(std::string kind, std::string id, std::optional<KeloNotification> notification,
                                      std::int64_t unreadCount, std::map<std::string, std::int64_t> byWorkspace);
    /// Inserts the notification first and announces it as "notification.created" with the
    /// unread counts after the insert, in one turn.
    void pushNotification(KeloNotification notification);
    /// Pushes a resync frame under the current number to every open stream; never stored.
    void broadcastResync(std::string reason);

    /// Opens an event stream: records the request, then in one turn registers it, sends the
    /// hello frame and, when `since` is given, the stored frames after it (or one "retention"
    /// resync when the ring no longer holds them). Dropping the stream unregisters it; `id`,
    /// when not null, receives the id endEventStream takes.
    EventStream openEventStream(std::string workspace, std::optional<std::int64_t> since,
                                std::optional<std::string> device, std::optional<std::string> platform,
                                std::uint64_t* id = nullptr);
    /// Finishes and forgets one stream; an unknown id changes nothing.
    void endEventStream(std::uint64_t id);
    /// The stored frames, oldest first.
    std::vector<EventsFrame> storedEvents() const;
    struct EventsRequest {
        std::optional<std::int64_t> since;
        std::optional<std::string> device, platform;
        bool operator==(const EventsRequest&) const = default;
    };
    /// What the latest stream was opened with.
    EventsRequest lastEventsRequest() const;

    /// One CI check run of a pull request changes state: the first run of the app with that
    /// number and name takes the status and conclusion (started now unless it had started,
    /// completed now when "done"), and "check.updated" is announced with the CI status over
    /// the runs of the same head. Nothing happens when no such run exists; nothing is announced
    /// when status and conclusion stayed.
    void simulateChecks(std::string_view appId, std::int64_t prNumber, std::string_view name,
                                               std::string status, std::optional<std::string> conclusion);

    /// One deployment changes state: it takes the status and error (completed now for
    /// "succeeded", "failed" and "cancelled") and "deploy.updated" is announced. Nothing happens
    /// when no such deployment exists; nothing is announced when the status stayed (an error
    /// alone is not news).
    void simulateDeployment(std::string_view appId, std::string_view deploymentId,
                                                   std::string status, std::optional<std::string> error);


    class Turn;
    /// Runs `work` on a Turn: the tables, the counter and the event ring together, as one turn
    /// of the actor. For operations that look up, change and announce in one step; `work`
    /// must not call back into this state.
    template <class Work> auto withTurn(Work&& work);

    /// Runs `work` on the seed as one turn of the actor and answers its result. `work` reads or
    /// changes the tables and returns; it must not call back into this state.
    template <class Work> auto withSeed(Work&& work) { return turn(seed_, std::forward<Work>(work)); }
    template <class Work> auto withSeed(Work&& work) const { return turn(seed_, std::forward<Work>(work)); }
    /// The same for the runtime tables.
    template <class Work> auto withRuntime(Work&& work) { return turn(runtime_, std::forward<Work>(work)); }
    template <class Work> auto withRuntime(Work&& work) const { return turn(runtime_, std::forward<Work>(work)); }

private:
    template <class Table, class Work> auto turn(Table& table, Work&& work) const {
        std::scoped_lock lock(mutex_);
        return std::forward<Work>(work)(table);
    }

    std::string nextIdLocked(std::string_view prefix);
    BranchRule branchRuleLocked(std::string_view appId, std::string_view base) const;
    UnreadCounts unreadCountsLocked() const;
    EventsFrame emitEventLocked(std::string kind, std::string entity, std::string id,
                                std::optional<std::string> actor, JSONValue hint);

    mutable std::mutex mutex_;
    MemorySeed seed_;
    Runtime runtime_;
    std::shared_ptr<MemoryEventHub<EventsFrame>> events_ = MemoryEventHub<EventsFrame>::create();
    EventsRequest lastEventsRequest_;
    std::string activeWorkspaceId_;
    std::int64_t counter_ = 100;
    Clock now_;
    const Minting minting_;
};

/// Everything one turn of the state's actor may read and change; made only by withTurn, and
/// valid only inside its work.
class MemoryState::Turn {
public:
    MemorySeed& seed;
    Runtime& runtime;

    std::string nextId(std::string_view prefix) { return state_.nextIdLocked(prefix); }
    EventsFrame emitEvent(std::string kind, std::string entity, std::string id, std::optional<std::string> actor,
                          JSONValue hint) {
        return state_.emitEventLocked(std::move(kind), std::move(entity), std::move(id), std::move(actor),
                                      std::move(hint));
    }
    EventsFrame emitNotificationFrame(std::string kind, std::string id, std::optional<KeloNotification> notification);
    UnreadCounts unreadCounts() const { return state_.unreadCountsLocked(); }
    const std::string& activeWorkspaceId() const { return state_.activeWorkspaceId_; }
    std::chrono::system_clock::time_point now() const { return state_.now_(); }
    /// A file's creation time for now, as the minting dates files.
    std::string fileStamp() const;

private:
    friend class MemoryState;
    explicit Turn(MemoryState& state) : seed(state.seed_), runtime(state.runtime_), state_(state) {}
    MemoryState& state_;
};

template <class Work> auto MemoryState::withTurn(Work&& work) {
    std::scoped_lock lock(mutex_);
    Turn turn(*this);
    return std::forward<Work>(work)(turn);
}

/// The display time stamp of records made at run time, "Sep 13, 2026 09:10" (English month
/// abbreviation, day without a leading zero, 24-hour time) in the machine's time zone.
std::string memoryStamp();
std::string memoryStamp(std::chrono::system_clock::time_point time);

} // namespace KeloAPIKit
