/*
 * Holds the in-memory back end's tables and carries out the operations that change them and
 * announce the result as one step. Public methods take mutex_ and then use the helpers ending in
 * Locked, which expect it to be held; the mutex is not recursive, so code already under it must
 * call those helpers and not the public methods. Ids come from one shared counter and the state's
 * own times from the injected clock. Frames are emitted while the mutex is still held, so their
 * sequence numbers follow the order of the table changes.
 */
#include "platform/memory/MemoryState.hpp"

#include "platform/collaboration/MessageAttachment.hpp"
#include "platform/foundation/KeloError.hpp"
#include "platform/memory/Graphemes.hpp"
#include "platform/memory/RequiredChecks.hpp"
#include "support/text/Text.hpp"
#include "support/time/TimeText.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <fmt/format.h>
#include <random>

namespace KeloAPIKit {

namespace {

// The workspace of a seed that names none.
constexpr std::string_view fallbackWorkspace = "ws";

// What a conversation's snippet and a message notification show of a message, in characters.
constexpr std::size_t previewCharacters = 120;
// The snippet of a message that holds nothing but attachments.
constexpr std::string_view attachmentSnippet = "Attachment";

// A site's public slug from its name: lower-cased, and every character (as a reader counts
// them: a letter with its combining accents is one) that is neither a letter nor a number
// becomes one "-" (runs are not merged, ends are not trimmed), so two names never collapse onto
// one slug by their punctuation.
std::string siteSlug(std::string_view name) {
    // Lower-casing comes first, so the loop only has to decide between keeping and replacing. "Q3
    // Plan: Café" becomes "q3-plan--café": the colon and the space after it each give a hyphen,
    // and the accented letter is kept whole.
    const std::string lower = Support::Text::lowercased(name);
    std::string slug;
    for (const std::string_view character : Graphemes::split(lower)) {
        if (Graphemes::isLetterOrNumber(character))
            slug.append(character);
        else
            slug += '-';
    }
    return slug;
}

} // namespace

MemoryState::Minting MemoryState::Minting::server() {
    std::random_device random;
    // Each draw gives 32 bits. The first is widened to 64 bits before the shift, because shifting
    // a 32-bit value by 32 is undefined.
    const std::uint64_t bits = (std::uint64_t{random()} << 32) | std::uint64_t{random()};
    // Padding to 16 hex digits keeps every tag the same length: the value 42 would give
    // "000000000000002a".
    return Minting{fmt::format("{:016x}", bits), true};
}

MemoryState::MemoryState(MemorySeed seed, Clock now) : MemoryState(std::move(seed), std::move(now), Minting{}) {}

// The body reads seed_ and not the parameter, which has been moved from by then. The clock is
// later called while mutex_ is held, so a supplied clock must not call back into this state.
MemoryState::MemoryState(MemorySeed seed, Clock now, Minting minting)
    : seed_(std::move(seed)), now_(std::move(now)), minting_(std::move(minting)) {
    // A team id in the profile wins even when the workspace list does not contain it;
    // currentProfile then keeps the workspace name the profile was seeded with.
    if (seed_.profile.teamId) {
        activeWorkspaceId_ = *seed_.profile.teamId;
    } else if (!seed_.workspaces.empty()) {
        activeWorkspaceId_ = seed_.workspaces.front().id;
    } else {
        activeWorkspaceId_ = fallbackWorkspace;
    }
}

std::string MemoryState::nextId(std::string_view prefix) {
    std::scoped_lock lock(mutex_);
    return nextIdLocked(prefix);
}

// Needs mutex_ held. The counter moves on before it is used and is shared by all prefixes, so from
// a fresh state an "m" id followed by an "n" id gives "m-101" and "n-102".
std::string MemoryState::nextIdLocked(std::string_view prefix) {
    ++counter_;
    std::string id = std::string(prefix) + "-" + std::to_string(counter_);
    if (!minting_.tag.empty()) id += "-" + minting_.tag;
    return id;
}

std::string MemoryState::Turn::fileStamp() const {
    const auto time = now();
    // The exact form keeps seconds and is in UTC; the display form drops the seconds and uses
    // local time, so files made within the same minute get equal stamps.
    return state_.minting_.exactFileTimes ? Support::internetDateTime(time) : memoryStamp(time);
}

KeloTokens MemoryState::mintTokens() {
    // One lock covers both ids, so the two tokens of a pair carry neighbouring counter values even
    // when other threads ask for ids at the same time.
    std::scoped_lock lock(mutex_);
    KeloTokens tokens;
    tokens.accessToken = "mem-access-" + nextIdLocked("t");
    tokens.refreshToken = "mem-refresh-" + nextIdLocked("r");
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now_().time_since_epoch());
    // Expiry is in whole seconds since the epoch, an hour ahead: a clock at 1,000,000 gives
    // 1,003,600. Fractions of a second are cut off before the hour is added.
    tokens.expiresAt = seconds.count() + 3600;
    return tokens;
}

MemoryState::UnreadCounts MemoryState::unreadCounts() const {
    std::scoped_lock lock(mutex_);
    return unreadCountsLocked();
}

// Needs mutex_ held. All unread notifications are credited to the active workspace: with three
// notifications, one of them read, and "ws" active, the answer is 2 and {"ws": 2}. With none
// unread the map stays empty and holds no zero entry.
MemoryState::UnreadCounts MemoryState::unreadCountsLocked() const {
    UnreadCounts counts;
    counts.count = std::ranges::count_if(seed_.notifications, [](const KeloNotification& n) { return !n.read; });
    if (counts.count > 0) counts.byWorkspace.emplace(activeWorkspaceId_, counts.count);
    return counts;
}

Message MemoryState::postMessage(std::string_view conversationId, std::string_view authorId, std::string content) {
    std::scoped_lock lock(mutex_);
    const auto thread = seed_.threads.find(std::string(conversationId));
    const auto conversation = std::ranges::find(seed_.conversations, conversationId, &Conversation::id);
    // Both lookups come before the first change, so a refused message uses up no id and leaves the
    // thread, the order of conversations and the event ring as they were.
    if (thread == seed_.threads.end() || conversation == seed_.conversations.end()) {
        throw KeloError::rejected(404, "not_found");
    }
    const auto member = std::ranges::find(seed_.members, authorId, &WorkspaceMember::id);
    const bool known = member != seed_.members.end();
    // The clock is read once, so the message, the conversation and the notification all carry the
    // same time.
    const auto now = now_();

    Message message;
    message.id = nextIdLocked("m");
    message.userId = std::string(authorId);
    message.userName = known ? member->name : std::string(authorId);
    message.content = std::move(content);
    message.createdAt = memoryStamp(now);
    message.createdAtIso = Support::internetDateTime(now);
    thread->second.push_back(message);

    // The views chosen below point into split and message.content, so both must stay alive until
    // the snippet has been cut. Text is preferred, then the fixed label when there are only
    // attachments, then the raw content when the split finds neither.
    const MessageAttachment::Split split = MessageAttachment::split(message.content);
    const std::string_view preview = !split.text.empty()          ? std::string_view(split.text)
                                     : !split.attachments.empty() ? attachmentSnippet
                                                                  : std::string_view(message.content);
    // The conversation is copied out before the erase, which invalidates the iterator. With
    // conversations a, b, c and a message in c, the order becomes c, a, b.
    Conversation updated = *conversation;
    updated.snippet = Support::Text::graphemePrefix(preview, previewCharacters);
    updated.lastMessageAt = message.createdAt;
    updated.lastMessageAtIso = message.createdAtIso;
    seed_.conversations.erase(conversation);
    seed_.conversations.insert(seed_.conversations.begin(), updated);

    const std::string id(conversationId);
    // Clients get the message before the change to its conversation, and the notification frame
    // last. All three are emitted under the same lock, so no other frame of this state can come
    // between them.
    emitEventLocked("message.created", "message", message.id, std::string(authorId),
                    JSONValue::object({{"conversation_id", id}, {"snippet", message.content}}));
    emitEventLocked("conversation.updated", "conversation", id, std::string(authorId),
                    JSONValue::object({{"conversation_id", id}}));

    KeloNotification notification;
    notification.id = nextIdLocked("n");
    notification.kind = "new_message";
    // A direct conversation is titled with the author's name when the author is a listed member;
    // otherwise the conversation's display name is used.
    const std::string& place = updated.isDirect() && known ? member->name : updated.displayName;
    notification.title = "New message in \u201C" + place + "\u201D";
    notification.message = Support::Text::graphemePrefix(message.content, previewCharacters);
    notification.link = "/messages/" + id + "?workspace=" + activeWorkspaceId_;
    notification.createdAt = message.createdAt;
    seed_.notifications.insert(seed_.notifications.begin(), notification);
    // Counted after the insert, so the frame's totals describe the list with the new notification
    // already in it.
    UnreadCounts counts = unreadCountsLocked();
    events_->emit([&](std::int64_t seq) {
        return EventsFrame{EventsNotification{seq, "notification.created", notification.id, notification, counts.count,
                                              counts.byWorkspace}};
    });
    return message;
}

ImageUpload MemoryState::storeImage(std::optional<std::string> filename, std::string contentType, std::string bytes) {
    std::scoped_lock lock(mutex_);
    ImageUpload upload;
    upload.id = nextIdLocked("img");
    upload.publicPath = MessageAttachment::imagePath(upload.id);
    upload.contentType = std::move(contentType);
    // The size has to be read before the bytes are moved into the image table below.
    upload.sizeBytes = static_cast<std::int64_t>(bytes.size());
    upload.originalFilename = std::move(filename);
    seed_.images.insert_or_assign(upload.id, std::move(bytes));
    return upload;
}

std::string MemoryState::activeWorkspaceId() const {
    std::scoped_lock lock(mutex_);
    return activeWorkspaceId_;
}

UserProfile MemoryState::currentProfile() const {
    std::scoped_lock lock(mutex_);
    UserProfile profile = seed_.profile;
    // The seeded team id is replaced on the copy alone. switchWorkspace changes activeWorkspaceId_
    // and leaves the seeded profile untouched, so this line is what makes a switch visible in the
    // profile.
    profile.teamId = activeWorkspaceId_;
    const auto active = std::ranges::find(seed_.workspaces, activeWorkspaceId_, &Workspace::id);
    if (active != seed_.workspaces.end()) profile.workspaceName = active->name;
    // The counts are taken from the tables on each call, so documents and tasks added or removed
    // since the start are reflected whatever the seeded profile said.
    profile.docCount = static_cast<std::int64_t>(seed_.docs.size());
    profile.taskCount = static_cast<std::int64_t>(seed_.tasks.size());
    profile.tutorial = std::nullopt;
    return profile;
}

std::optional<Workspace> MemoryState::switchWorkspace(std::string_view id) {
    std::scoped_lock lock(mutex_);
    const auto found = std::ranges::find(seed_.workspaces, id, &Workspace::id);
    if (found == seed_.workspaces.end()) return std::nullopt;
    activeWorkspaceId_ = found->id;
    return *found;
}

std::vector<SupportRequest> MemoryState::addSupportRequest(std::string subject, std::string category) {
    std::scoped_lock lock(mutex_);
    // Braced initialisers are evaluated left to right, so the id is minted before the clock is
    // read. The lock is already held, hence the Locked helper.
    SupportRequest request{nextIdLocked("sr"), std::move(subject), std::move(category), "open", memoryStamp(now_())};
    seed_.supportRequests.insert(seed_.supportRequests.begin(), std::move(request));
    return seed_.supportRequests;
}

std::vector<KeloDomain> MemoryState::addDomain(const std::string& name) {
    std::scoped_lock lock(mutex_);
    // Names are compared exactly, so a different letter case would count as a new domain; callers
    // must pass the normalised form. The check runs before an id is minted, so a refusal changes
    // nothing.
    if (seed_.domainsTakenElsewhere.contains(name) ||
        std::ranges::find(seed_.domains, name, &KeloDomain::domainName) != seed_.domains.end()) {
        throw KeloError::rejected(409, "domain_already_connected");
    }
    KeloDomain domain;
    domain.id = nextIdLocked("dom");
    domain.domainName = name;
    domain.status = "pending";
    domain.certStatus = "none";
    seed_.domains.push_back(std::move(domain));
    return seed_.domains;
}

void MemoryState::removeDomain(std::string_view id) {
    std::scoped_lock lock(mutex_);
    const auto found = std::ranges::find(seed_.domains, id, &KeloDomain::id);
    if (found == seed_.domains.end()) throw KeloError::rejected(404, "not_found");
    seed_.domains.erase(found);
}

KeloSite MemoryState::setSitePublished(std::string_view id, bool published) {
    std::scoped_lock lock(mutex_);
    const auto site = std::ranges::find(seed_.sites, id, &KeloSite::id);
    if (site == seed_.sites.end()) throw KeloError::rejected(404, "not_found");
    // Checked before the slug is made, so a refused publish leaves the site without a new slug.
    // Unpublishing skips the check and works for a site with no pages.
    if (published && site->pageCount == 0) throw KeloError::rejected(422, "no_pages");
    // An existing slug is never rebuilt here, so a later change of the site's name does not move
    // its public address. Unpublishing a site without a slug also gives it one.
    if (!site->publicSlug) site->publicSlug = siteSlug(site->name);
    site->published = published;
    return *site;
}

BranchRule MemoryState::branchRule(std::string_view appId, std::string_view base) const {
    std::scoped_lock lock(mutex_);
    return branchRuleLocked(appId, base);
}

BranchRule MemoryState::branchRuleLocked(std::string_view appId, std::string_view base) const {
    return branchRule(seed_, appId, base);
}

// Takes no lock: the caller must already hold the turn that the seed belongs to. An app with no
// rules and an app with rules for other bases alone both end at the default.
BranchRule MemoryState::branchRule(const MemorySeed& seed, std::string_view appId, std::string_view base) {
    if (const auto rules = seed.branchRules.find(std::string(appId)); rules != seed.branchRules.end()) {
        const auto rule = std::ranges::find(rules->second, base, &BranchRule::baseBranch);
        if (rule != rules->second.end()) return *rule;
    }
    BranchRule fallback;
    fallback.baseBranch = std::string(base);
    fallback.mergeRoles = {"admin", "editor"};
    // Tells a caller that this rule was made up on the spot and is not an entry of the branchRules
    // table.
    fallback.stored = false;
    return fallback;
}

void MemoryState::simulateChecks(std::string_view appId, std::int64_t prNumber,
                                                        std::string_view name, std::string status,
                                                        std::optional<std::string> conclusion) {
    std::scoped_lock lock(mutex_);
    const auto checks = runtime_.prChecks.find(std::string(appId));
    if (checks == runtime_.prChecks.end()) return;
    std::vector<PRCheckRun>& runs = checks->second;
    const auto run = std::ranges::find_if(runs, [&](const PRCheckRun& candidate) {
        return candidate.prNumber == prNumber && candidate.name == name;
    });
    if (run == runs.end()) return;

    // Compared before the new values are moved into the run; afterwards the two sides could no
    // longer be told apart.
    const bool unchanged = run->status == status && run->conclusion == conclusion;
    const std::string stamp = memoryStamp(now_());
    if (!run->startedAt) run->startedAt = stamp;
    // Going back from "done" to another status clears the completion time, while the start time
    // stays as first set.
    run->completedAt = status == "done" ? std::optional<std::string>(stamp) : std::nullopt;
    run->status = std::move(status);
    run->conclusion = std::move(conclusion);
    // The stamps above are still applied when nothing changed: repeating "done" moves the
    // completion time to now but announces nothing.
    if (unchanged) return;

    // The pull request's own base decides which rule applies; "main" stands in when the app has no
    // pull request with that number in the seed.
    std::string base = "main";
    if (const auto prs = seed_.appPRs.find(std::string(appId)); prs != seed_.appPRs.end()) {
        const auto pr = std::ranges::find(prs->second, prNumber, &AppPR::prNumber);
        if (pr != prs->second.end()) base = pr->baseBranch;
    }
    // Runs of other heads are left out, so results for an earlier commit cannot affect the status
    // of this one. If two runs belong to head "a" and one to head "b", a change on "b" is judged
    // from that single run.
    std::vector<PRCheckRun> sameHead;
    for (const PRCheckRun& candidate : runs) {
        if (candidate.prNumber == prNumber && candidate.headSha == run->headSha) sameHead.push_back(candidate);
    }
    // Uses the Locked lookup because mutex_ is already held. When no status comes back, the event
    // carries a JSON null under "ci_status", so the key is still present.
    const auto ciStatus = requiredChecksStatus(branchRuleLocked(appId, base).requiredChecks, sameHead);
    emitEventLocked("check.updated", "pr", std::string(appId) + ":" + std::to_string(prNumber), std::nullopt,
                    JSONValue::object({{"app_id", std::string(appId)},
                                       {"pr_number", prNumber},
                                       {"ci_status", ciStatus ? JSONValue(*ciStatus) : JSONValue()}}));
}

void MemoryState::simulateDeployment(std::string_view appId, std::string_view deploymentId,
                                                            std::string status, std::optional<std::string> error) {
    std::scoped_lock lock(mutex_);
    const auto deployments = runtime_.deployments.find(std::string(appId));
    if (deployments == runtime_.deployments.end()) return;
    const auto deployment = std::ranges::find(deployments->second, deploymentId, &AppDeployment::id);
    if (deployment == deployments->second.end()) return;

    const bool final = status == "succeeded" || status == "failed" || status == "cancelled";
    // Must be read before the new status is stored, or every call would look unchanged.
    const bool statusChanged = deployment->status != status;
    // A status that is not final clears the completion time, so a deployment set running again no
    // longer looks finished.
    deployment->completedAt = final ? std::optional<std::string>(memoryStamp(now_())) : std::nullopt;
    // Copied and not moved, because the event below still needs the text.
    deployment->status = status;
    deployment->error = std::move(error);
    if (!statusChanged) return;
    emitEventLocked("deploy.updated", "deployment", std::string(deploymentId), std::nullopt,
                    JSONValue::object({{"app_id", std::string(appId)},
                                       {"deployment_id", std::string(deploymentId)},
                                       {"status", std::move(status)}}));
}

EventsFrame MemoryState::emitEvent(std::string kind, std::string entity, std::string id,
                                   std::optional<std::string> actor, JSONValue hint) {
    std::scoped_lock lock(mutex_);
    return emitEventLocked(std::move(kind), std::move(entity), std::move(id), std::move(actor), std::move(hint));
}

// Needs mutex_ held. The hub supplies the sequence number and the callback builds the frame around
// it. The callback moves its captured values out, so it can build one full frame and must not be
// run twice.
EventsFrame MemoryState::emitEventLocked(std::string kind, std::string entity, std::string id,
                                         std::optional<std::string> actor, JSONValue hint) {
    return events_->emit([&](std::int64_t seq) {
        return EventsFrame{EventsChange{seq, std::move(kind), std::move(entity), std::move(id), std::move(actor),
                                        std::move(hint)}};
    });
}

// The caller supplies the unread counts and they are sent as given. The method of the same name on
// Turn works them out from the notification table instead.
EventsFrame MemoryState::emitNotificationFrame(std::string kind, std::string id,
                                               std::optional<KeloNotification> notification, std::int64_t unreadCount,
                                               std::map<std::string, std::int64_t> byWorkspace) {
    std::scoped_lock lock(mutex_);
    return events_->emit([&](std::int64_t seq) {
        return EventsFrame{EventsNotification{seq, std::move(kind), std::move(id), std::move(notification),
                                              unreadCount, std::move(byWorkspace)}};
    });
}

void MemoryState::pushNotification(KeloNotification notification) {
    std::scoped_lock lock(mutex_);
    seed_.notifications.insert(seed_.notifications.begin(), notification);
    // Taken after the insert and under the same lock, so the totals match the list at the moment
    // the frame gets its number.
    UnreadCounts counts = unreadCountsLocked();
    events_->emit([&](std::int64_t seq) {
        // The id goes into the frame twice, on its own and inside the notification, so it is
        // copied out before the notification is moved.
        std::string id = notification.id;
        return EventsFrame{EventsNotification{seq, "notification.created", std::move(id), std::move(notification),
                                              counts.count, std::move(counts.byWorkspace)}};
    });
}

EventsFrame MemoryState::Turn::emitNotificationFrame(std::string kind, std::string id,
                                                     std::optional<KeloNotification> notification) {
    // Runs inside withTurn, which already holds mutex_, so the public unreadCounts would lock it a
    // second time. Work that changes notifications should do so before this call, so that the
    // counts include the change.
    UnreadCounts counts = state_.unreadCountsLocked();
    return state_.events_->emit([&](std::int64_t seq) {
        return EventsFrame{EventsNotification{seq, std::move(kind), std::move(id), std::move(notification),
                                              counts.count, std::move(counts.byWorkspace)}};
    });
}

void MemoryState::broadcastResync(std::string reason) {
    std::scoped_lock lock(mutex_);
    events_->broadcast([&](std::int64_t seq) { return EventsFrame{EventsResync{reason, seq}}; });
}

MemoryState::EventStream MemoryState::openEventStream(std::string workspace, std::optional<std::int64_t> since,
                                                      std::optional<std::string> device,
                                                      std::optional<std::string> platform, std::uint64_t* id) {
    // Held across both the counting and the subscription. Every emit in this class takes the same
    // mutex, so no frame can fall between the counts in the hello frame and the moment the stream
    // is registered.
    std::scoped_lock lock(mutex_);
    lastEventsRequest_ = EventsRequest{since, std::move(device), std::move(platform)};
    const UnreadCounts counts = unreadCountsLocked();
    const std::string serverTime = memoryStamp(now_());
    // The first callback builds the hello frame and the second the resync sent when the frames
    // after since are no longer kept. The hello names the workspace passed in, while its
    // per-workspace counts are keyed by the active one.
    return events_->subscribe(
        [&](std::int64_t seq) {
            return EventsFrame{EventsHello{seq, workspace, counts.count, counts.byWorkspace, serverTime}};
        },
        since, [](std::int64_t seq) { return EventsFrame{EventsResync{"retention", seq}}; }, id);
}

// Neither this nor storedEvents takes mutex_; they touch no table of the state and depend on the
// hub to guard its own streams and frames.
void MemoryState::endEventStream(std::uint64_t id) { events_->end(id); }

std::vector<EventsFrame> MemoryState::storedEvents() const { return events_->frames(); }

MemoryState::EventsRequest MemoryState::lastEventsRequest() const {
    std::scoped_lock lock(mutex_);
    return lastEventsRequest_;
}

std::string memoryStamp() { return memoryStamp(std::chrono::system_clock::now()); }

std::string memoryStamp(std::chrono::system_clock::time_point time) {
    // A fixed table keeps the month names in English whatever locale the process runs in. tm_mon
    // counts from 0, so September is 8 and picks "Sep".
    static constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    // Fills a local tm, where plain localtime would hand back a buffer shared between threads.
    localtime_r(&seconds, &local);
    const std::string_view month = months.at(static_cast<std::size_t>(local.tm_mon));
    std::array<char, 32> text{};
    // A string_view need not end in a null character, so the month is printed with an explicit
    // length. tm_year counts from 1900: 126 prints as 2026. A usual stamp such as "Sep 13, 2026
    // 09:10" takes 18 of the 32 characters.
    const int length = std::snprintf(text.data(), text.size(), "%.*s %d, %d %02d:%02d", static_cast<int>(month.size()),
                                     month.data(), local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min);
    // snprintf reports an encoding error as a negative number; the clamp to 0 turns that into an
    // empty string and not a huge length.
    return std::string(text.data(), static_cast<std::size_t>(std::max(length, 0)));
}

} // namespace KeloAPIKit
