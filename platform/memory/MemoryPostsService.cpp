/*
 * Runs the life of a post in the shared state, from draft through approval to publication or
 * withdrawal. Changes check the token pair, then do their checks, edits, announcement and answer
 * inside one turn, so no other turn can come between a version check and the write it guards. The
 * one-step status changes share transition(), while create() and update() do their own checks.
 * Media and attempts are kept in maps beside the posts, keyed by post id, and postDetail() joins
 * them with the actions open to the current role. Stamps come from postStamp(), whose last value
 * is shared by all posts.
 */
#include "platform/memory/MemoryPostsService.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/publishing/KeloPostsErrorCode.hpp"
#include "support/text/Text.hpp"
#include "support/time/TimeText.hpp"

#include <algorithm>
#include <cstdio>

namespace KeloAPIKit {

namespace {

constexpr std::int64_t largestPage = 50;

// Builds the refusal without throwing it, so the throw stays visible at the place of the check.
KeloError refused(int status, std::string_view code) { return KeloError::rejected(status, std::string(code)); }

// "2026-09-13T08:00:00.123Z": the second's milliseconds, rounded down.
std::string stampText(std::chrono::system_clock::time_point time) {
    // floor rounds towards the past even for times before 1970, so the remainder below stays
    // within 0 to 999 and fills exactly three digits.
    const auto millis = std::chrono::floor<std::chrono::milliseconds>(time);
    const auto seconds = std::chrono::floor<std::chrono::seconds>(millis);
    std::string text = Support::internetDateTime(seconds);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>((millis - seconds).count()));
    // Drops the closing "Z" of the whole-second text, because the fraction brings its own.
    text.pop_back();
    return text + fraction;
}

// The role is the one held in the active workspace, compared without regard to case. When no
// listed workspace has the active id, the answer is false.
bool isAdmin(const MemoryState::Turn& turn) {
    const auto& workspaces = turn.seed.workspaces;
    const auto active = std::ranges::find(workspaces, turn.activeWorkspaceId(), &Workspace::id);
    return active != workspaces.end() && Support::Text::uppercased(active->role) == "ADMIN";
}

// Throws for an unknown id, so callers can use the index without checking it. The index holds
// until a post is inserted, since create() puts new posts at the front and shifts the others.
std::size_t postIndex(const MemoryState::Turn& turn, const std::string& id) {
    const auto& posts = turn.seed.posts;
    const auto found = std::ranges::find(posts, id, &KeloPost::id);
    if (found == posts.end()) throw refused(404, KeloPostsErrorCode::notFound);
    return static_cast<std::size_t>(found - posts.begin());
}

// Reads the stored post again rather than taking one from the caller, so it must run after the
// change is written. A post without an entry in the media or attempts map gets an empty list.
KeloPostDetail postDetail(const MemoryState::Turn& turn, const std::string& id) {
    const KeloPost& post = turn.seed.posts.at(postIndex(turn, id));
    KeloPostDetail detail{post, {}, {}, MemoryPostsService::postActions(post.status, isAdmin(turn))};
    if (const auto media = turn.seed.postMedia.find(id); media != turn.seed.postMedia.end())
        detail.media = media->second;
    if (const auto attempts = turn.seed.postAttempts.find(id); attempts != turn.seed.postAttempts.end())
        detail.attempts = attempts->second;
    return detail;
}

// Any linked account will do, revoked ones included; the provider is not compared.
void validateTargets(const MemoryState::Turn& turn, const std::vector<KeloPostTarget>& targets) {
    for (const KeloPostTarget& target : targets) {
        if (std::ranges::find(turn.seed.socialAccounts, target.accountId, &KeloSocialAccount::id) ==
            turn.seed.socialAccounts.end())
            throw refused(400, KeloPostsErrorCode::unknownTarget);
    }
}

// The body is trimmed only for the test; the text is stored as the caller wrote it.
void refuseBlankBody(std::string_view body) {
    if (Support::Text::trimmed(body).empty()) throw refused(400, KeloPostsErrorCode::emptyBody);
}

// Builds a complete list with fresh ids, positions counting from 0 in the order of the references.
// Callers replace the stored list with it, so media sent again in an update also get new ids.
std::vector<KeloPostMedia> newMedia(MemoryState::Turn& turn, const std::vector<KeloPostMediaRef>& refs) {
    std::vector<KeloPostMedia> media;
    for (std::size_t position = 0; position < refs.size(); ++position) {
        KeloPostMedia item;
        item.id = turn.nextId("media");
        item.kind = refs[position].kind;
        item.url = refs[position].url;
        item.mimeType = refs[position].mimeType;
        item.position = static_cast<std::int64_t>(position);
        media.push_back(std::move(item));
    }
    return media;
}

// The hint carries the status word as it stands now, so the status must be set before this is
// called.
void announce(MemoryState::Turn& turn, std::string kind, const KeloPost& post) {
    turn.emitEvent(std::move(kind), "post", post.id, turn.seed.profile.userId,
                   JSONValue::object({{"status", post.statusWord}}));
}

} // namespace

MemoryPostsService::MemoryPostsService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials)
    : state_(std::move(state)), gate_(std::move(credentials)) {}

// Keeps stamps rising even when two changes fall in one millisecond or the clock steps back. The
// texts have a fixed width, so comparing them as strings compares the times. With a last stamp
// ending in .123Z and a clock at .120, the new one ends in .124Z. If the last stamp cannot be
// parsed, the clock's own stamp is used. The caller's `last` is updated, so it must be the shared
// value and be used within a turn.
std::string MemoryPostsService::postStamp(std::string& last, std::chrono::system_clock::time_point now) {
    std::string stamp = stampText(now);
    if (stamp <= last) {
        if (const auto previous = Support::parseInternetDateTime(last))
            stamp = stampText(*previous + std::chrono::milliseconds(1));
    }
    last = stamp;
    return stamp;
}

// The flags tell a client what to offer. Their statuses mirror what the calls accept: edit matches
// the check in update(), and submit, cancel, approve, reject and retry match the lists passed to
// transition(). A change to either side needs the same change on the other.
KeloPostActions MemoryPostsService::postActions(KeloPostStatus status, bool admin) {
    KeloPostActions can;
    switch (status) {
    case KeloPostStatus::draft:
        can.edit = can.submit = can.cancel = true;
        break;
    case KeloPostStatus::pendingApproval:
        can.cancel = true;
        can.approve = can.reject = admin;
        break;
    case KeloPostStatus::approved:
    case KeloPostStatus::scheduled:
        can.edit = can.cancel = admin;
        break;
    case KeloPostStatus::failed:
        can.cancel = can.retry = admin;
        break;
    // In these states nothing is offered, whatever the role.
    case KeloPostStatus::posting:
    case KeloPostStatus::published:
    case KeloPostStatus::withdrawn:
    case KeloPostStatus::unknown: break;
    }
    return can;
}

PostPage MemoryPostsService::list(std::optional<KeloPostStatus> status, std::int64_t limit, std::int64_t offset,
                                  std::stop_token) {
    gate_.check();
    // Takes a copy of the posts, so filtering and sorting run outside the state and cannot disturb
    // the stored order.
    std::vector<KeloPost> posts = state_->withSeed([](const MemorySeed& seed) { return seed.posts; });
    if (status) std::erase_if(posts, [&](const KeloPost& post) { return post.status != *status; });
    // Newest first. Stamps of the same form sort correctly as text, and the stable sort leaves
    // posts with equal stamps in their stored order.
    std::ranges::stable_sort(posts, std::ranges::greater(), &KeloPost::createdAt);
    const std::int64_t start = std::max<std::int64_t>(offset, 0);
    const std::int64_t size = std::clamp<std::int64_t>(limit, 1, largestPage);
    const auto total = static_cast<std::int64_t>(posts.size());
    // Clamping the start before adding the size keeps both iterators in range, even for a huge
    // offset. With 120 posts, offset 100 and limit 80, the size is 50, the range is 100 to 120,
    // and 100 + 20 < 120 is false, so nothing more follows. An offset past the end gives an empty
    // page that still reports the offset asked for.
    const std::int64_t from = std::min(start, total);
    const std::int64_t to = std::min(from + size, total);
    std::vector<KeloPost> page(posts.begin() + from, posts.begin() + to);
    const auto count = static_cast<std::int64_t>(page.size());
    return PostPage{std::move(page), count, size, start, start + count < total};
}

KeloPostDetail MemoryPostsService::get(const std::string& id, std::stop_token) {
    gate_.check();
    return state_->withTurn([&](MemoryState::Turn& turn) { return postDetail(turn, id); });
}

// Builds the whole post locally and inserts it only once no refusal can follow, so a refused draft
// leaves no post behind.
KeloPostDetail MemoryPostsService::create(const KeloPostDraft& draft, KeloPostAction action, std::stop_token) {
    gate_.check();
    return state_->withTurn([&](MemoryState::Turn& turn) {
        refuseBlankBody(draft.body);
        validateTargets(turn, draft.targets);
        // One stamp serves every time set below, so creation, approval, posting and attempt times
        // of a new post agree exactly.
        const std::string now = postStamp(turn.runtime.lastPostStamp, turn.now());
        const bool admin = isAdmin(turn);
        const std::string& userId = turn.seed.profile.userId;

        KeloPost post;
        post.body = draft.body;
        post.targets = draft.targets;
        post.scheduledAt = draft.scheduledAt;
        switch (action) {
        case KeloPostAction::draft: post.setStatus(KeloPostStatus::draft); break;
        case KeloPostAction::submit: post.setStatus(KeloPostStatus::pendingApproval); break;
        case KeloPostAction::schedule:
            // An administrator's scheduling counts as its own approval; from others the same
            // request waits for one. A missing time becomes now in both cases.
            post.setStatus(admin ? KeloPostStatus::approved : KeloPostStatus::pendingApproval);
            if (!post.scheduledAt) post.scheduledAt = now;
            if (admin) {
                post.approvedBy = userId;
                post.approvedAt = now;
            }
            break;
        case KeloPostAction::postNow:
            if (!admin) throw refused(403, KeloPostsErrorCode::forbidden);
            post.setStatus(KeloPostStatus::published);
            // Replaces a time given in the draft, since the post goes out at once.
            post.scheduledAt = now;
            post.postedAt = now;
            break;
        }
        post.id = turn.nextId("post-mem");
        post.createdBy = userId;
        post.version = 1;
        post.createdAt = now;
        post.updatedAt = now;
        post.overrides = draft.overrides;
        // The front is the newest place, which also settles the order of equal stamps in list().
        // The insertion may move every stored post, so the code below keeps working with the local
        // copy.
        turn.seed.posts.insert(turn.seed.posts.begin(), post);

        if (!draft.media.empty()) turn.seed.postMedia[post.id] = newMedia(turn, draft.media);
        if (action == KeloPostAction::postNow) {
            // Publishing is recorded as one successful first attempt for each target; nothing is
            // sent out from here. A post without targets gets an empty list.
            std::vector<KeloPostAttempt> attempts;
            for (const KeloPostTarget& target : draft.targets) {
                KeloPostAttempt attempt;
                attempt.id = turn.nextId("attempt");
                attempt.accountId = target.accountId;
                attempt.provider = target.provider;
                attempt.attemptNumber = 1;
                attempt.status = "success";
                attempt.platformPostId = "mem-" + post.id + "-" + target.provider;
                attempt.startedAt = now;
                attempt.completedAt = now;
                attempts.push_back(std::move(attempt));
            }
            turn.seed.postAttempts[post.id] = std::move(attempts);
        }
        // Announced once media and attempts are stored, so the state is complete when the event is
        // emitted.
        announce(turn, "post.created", post);
        return postDetail(turn, post.id);
    });
}

// The patch is checked before the post is looked up, so a blank body for an unknown id is refused
// with 400 rather than 404. All checks come before the first write, which keeps a refused patch
// from being applied in part.
KeloPostDetail MemoryPostsService::update(const std::string& id, std::int64_t version, const KeloPostPatch& patch,
                                          std::stop_token) {
    gate_.check();
    return state_->withTurn([&](MemoryState::Turn& turn) {
        if (patch.body) refuseBlankBody(*patch.body);
        if (patch.targets) validateTargets(turn, *patch.targets);
        KeloPost& post = turn.seed.posts.at(postIndex(turn, id));
        // Guards against lost updates: if two editors both read version 3, the first to save makes
        // it 4 and the second is refused with 409.
        if (post.version != version) throw refused(409, KeloPostsErrorCode::versionConflict);
        if (post.status != KeloPostStatus::draft && post.status != KeloPostStatus::approved &&
            post.status != KeloPostStatus::scheduled)
            throw refused(409, KeloPostsErrorCode::invalidState);

        // An absent field means unchanged. A patch can therefore replace the scheduled time but
        // not clear it.
        if (patch.body) post.body = *patch.body;
        if (patch.targets) post.targets = *patch.targets;
        if (patch.scheduledAt) post.scheduledAt = patch.scheduledAt;
        if (patch.overrides) post.overrides = patch.overrides;
        post.setStatus(post.status);
        post.version += 1;
        post.updatedAt = postStamp(turn.runtime.lastPostStamp, turn.now());
        announce(turn, "post.updated", post);
        // The new media follow the announcement, as the platform orders them.
        if (patch.media) turn.seed.postMedia[post.id] = newMedia(turn, *patch.media);
        return postDetail(turn, id);
    });
}

// Moves a post to another status if the version matches and the current status is in `from`.
// `change` adds what is particular to the step; it runs after the status is set and before the
// version rises, and receives the post, the stamp and the signed-in user's id. Being a plain
// function pointer, it takes only lambdas that capture nothing. The version is checked first, so
// an outdated caller hears of the conflict rather than of the state.
KeloPostDetail MemoryPostsService::transition(const std::string& id, std::int64_t version,
                                              std::initializer_list<KeloPostStatus::Case> from, KeloPostStatus to,
                                              void (*change)(KeloPost&, const std::string&, const std::string&)) {
    gate_.check();
    return state_->withTurn([&](MemoryState::Turn& turn) {
        KeloPost& post = turn.seed.posts.at(postIndex(turn, id));
        if (post.version != version) throw refused(409, KeloPostsErrorCode::versionConflict);
        if (std::ranges::find(from, KeloPostStatus::Case(post.status)) == from.end())
            throw refused(409, KeloPostsErrorCode::invalidState);
        // Taken after the checks, so a refused step uses up no stamp, and shared by `change` and
        // the update time.
        const std::string now = postStamp(turn.runtime.lastPostStamp, turn.now());
        post.setStatus(to);
        change(post, now, turn.seed.profile.userId);
        post.version += 1;
        post.updatedAt = now;
        announce(turn, "post.updated", post);
        return postDetail(turn, id);
    });
}

KeloPostDetail MemoryPostsService::submit(const std::string& id, std::int64_t version, std::stop_token) {
    return transition(id, version, {KeloPostStatus::draft}, KeloPostStatus::pendingApproval,
                      [](KeloPost&, const std::string&, const std::string&) {});
}

KeloPostDetail MemoryPostsService::approve(const std::string& id, std::int64_t version, std::stop_token) {
    return transition(id, version, {KeloPostStatus::pendingApproval}, KeloPostStatus::approved,
                      [](KeloPost& post, const std::string& now, const std::string& userId) {
                          post.approvedBy = userId;
                          post.approvedAt = now;
                          // A time chosen earlier is kept; without one the post is due from the
                          // moment of approval.
                          if (!post.scheduledAt) post.scheduledAt = now;
                      });
}

KeloPostDetail MemoryPostsService::reject(const std::string& id, std::int64_t version,
                                          const std::optional<std::string>&, std::stop_token) {
    return transition(id, version, {KeloPostStatus::pendingApproval}, KeloPostStatus::draft,
                      [](KeloPost& post, const std::string&, const std::string&) {
                          // A draft carries no approval, so any earlier one is cleared and the
                          // next round starts afresh.
                          post.approvedBy.reset();
                          post.approvedAt.reset();
                      });
}

// The post is not removed: it stays in the listing as withdrawn, with its media and attempts.
// Withdrawn is not among the accepted statuses, so cancelling again is refused with 409.
KeloPostDetail MemoryPostsService::cancel(const std::string& id, std::int64_t version, std::stop_token) {
    return transition(id, version,
                      {KeloPostStatus::draft, KeloPostStatus::pendingApproval, KeloPostStatus::approved,
                       KeloPostStatus::scheduled, KeloPostStatus::failed},
                      KeloPostStatus::withdrawn, [](KeloPost&, const std::string&, const std::string&) {});
}

KeloPostDetail MemoryPostsService::retry(const std::string& id, std::int64_t version, std::stop_token) {
    // The old time belongs to the failed try, so it is replaced by now. Earlier attempts stay
    // recorded, and no new one is added here.
    return transition(id, version, {KeloPostStatus::failed}, KeloPostStatus::scheduled,
                      [](KeloPost& post, const std::string& now, const std::string&) { post.scheduledAt = now; });
}

KeloPostsAccounts MemoryPostsService::accounts(std::stop_token) {
    gate_.check();
    return state_->withSeed(
        [](const MemorySeed& seed) { return KeloPostsAccounts{seed.socialAccounts, seed.connectableProviders}; });
}

// The account stays in the list, marked as revoked, so posts that target it still find it.
// Disconnecting it again finds it too and sets the same values. No event is emitted.
void MemoryPostsService::disconnect(const std::string& accountId, std::stop_token) {
    gate_.check();
    state_->withSeed([&](MemorySeed& seed) {
        const auto account = std::ranges::find(seed.socialAccounts, accountId, &KeloSocialAccount::id);
        if (account == seed.socialAccounts.end()) throw refused(404, KeloPostsErrorCode::notFound);
        account->status = "revoked";
        account->canDisconnect = false;
    });
}

} // namespace KeloAPIKit
