// fuzz: KeloAPIKit
// Hostile answers of the platform: the first byte picks a reader (a free-form JSON value, a
// device's fs.list answer, or the decoding of one of the records the services read), the rest is
// the body. Reading either throws KeloError or gives a value that, written and read again, is
// equal to itself. Anything else (another exception, a crash, a sanitizer report) is a fault.

#include "platform/account/AccountProfile.hpp"
#include "platform/account/ConsentStatus.hpp"
#include "platform/account/DocsSettings.hpp"
#include "platform/account/LoginOutcome.hpp"
#include "platform/account/MembersEnvelope.hpp"
#include "platform/account/PasskeyLoginChallenge.hpp"
#include "platform/account/PasskeyRegistrationChallenge.hpp"
#include "platform/account/SupportEnvelope.hpp"
#include "platform/account/SwitchedWorkspace.hpp"
#include "platform/account/TOTPEnrollment.hpp"
#include "platform/account/ThemePreference.hpp"
#include "platform/account/UserProfile.hpp"
#include "platform/account/UsernameAvailability.hpp"
#include "platform/account/WorkspacesEnvelope.hpp"
#include "platform/code/AppIdentityResult.hpp"
#include "platform/code/AppIntake.hpp"
#include "platform/code/AppPR.hpp"
#include "platform/code/AppRepoCreated.hpp"
#include "platform/code/AppSiteCreated.hpp"
#include "platform/code/AppSiteDoc.hpp"
#include "platform/code/BranchRule.hpp"
#include "platform/code/BuildJob.hpp"
#include "platform/code/CodeBlob.hpp"
#include "platform/code/CodeBranch.hpp"
#include "platform/code/CodeCommit.hpp"
#include "platform/code/CodeCommitPage.hpp"
#include "platform/code/CodeDiff.hpp"
#include "platform/code/CodeSummary.hpp"
#include "platform/code/CodeTree.hpp"
#include "platform/code/KeloApp.hpp"
#include "platform/code/PRChecks.hpp"
#include "platform/code/PRReview.hpp"
#include "platform/collaboration/GameRelease.hpp"
#include "platform/collaboration/KeloNotification.hpp"
#include "platform/collaboration/KeloTask.hpp"
#include "platform/collaboration/MessagingEnvelopes.hpp"
#include "platform/collaboration/SearchHit.hpp"
#include "platform/collaboration/TaskEnvelopes.hpp"
#include "platform/devices/Device.hpp"
#include "platform/devices/DeviceReplies.hpp"
#include "platform/documents/DocBlocks.hpp"
#include "platform/documents/DocDetail.hpp"
#include "platform/documents/DocDiff.hpp"
#include "platform/documents/DocHistory.hpp"
#include "platform/documents/DocHome.hpp"
#include "platform/documents/DocPage.hpp"
#include "platform/documents/DocSearchHit.hpp"
#include "platform/documents/DocShare.hpp"
#include "platform/documents/FolderCrumbs.hpp"
#include "platform/documents/StoredFile.hpp"
#include "platform/foundation/AnswerDecoding.hpp"
#include "platform/foundation/JSONValue.hpp"
#include "platform/foundation/KeloError.hpp"
#include "platform/foundation/KeloTokens.hpp"
#include "platform/foundation/KeloWire.hpp"
#include "platform/foundation/LiveRoutes.hpp"
#include "platform/publishing/KeloPostDetail.hpp"
#include "platform/publishing/KeloSite.hpp"
#include "platform/publishing/KeloSocialAccount.hpp"
#include "platform/publishing/PostPage.hpp"
#include "platform/publishing/PresentationDetail.hpp"
#include "platform/publishing/SiteEnvelopes.hpp"
#include "platform/publishing/StyleEntry.hpp"
#include "support/coding/Field.hpp"
#include "support/coding/ValueCoding.hpp"

#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <tuple>

using namespace KeloAPIKit;

namespace {

// The answers the services read, and the envelopes around them (which nest most other records).
using Answers = std::tuple<
    AccountProfile, ConsentStatus, DocsSettings, LoginOutcome, MembersEnvelope, PasskeyLoginChallenge,
    PasskeyRegistrationChallenge, SupportEnvelope, SwitchedWorkspace, TOTPEnrollment, ThemePreference, UserProfile,
    UsernameAvailability, WorkspacesEnvelope, KeloTokens, AppIdentityResult, AppIntake, AppPRsEnvelope,
    AppRepoCreated, AppSiteCreated, AppSiteDoc, BranchRulesEnvelope, BuildJobsEnvelope, CodeBlob, CodeBranch,
    CodeCommit, CodeCommitPage, CodeDiff, CodeSummary, CodeTree, AppsEnvelope, KeloApp, PRChecks, PRReviewEnvelope,
    PRReviewsEnvelope, GamesCatalogResponse, GameReleasesResponse, NotificationPage, KeloTask, TaskPage,
    TaskCreatedEnvelope, TaskCommentsEnvelope, TaskRunsEnvelope, ThreadEnvelope, ConversationsEnvelope,
    ConversationCreatedEnvelope, ParticipantsEnvelope, DirectoryEnvelope, FindDMEnvelope, SearchEnvelope, SearchHit,
    DevicesEnvelope, DeviceTvSwitch, DeviceTvStatus, ShellCapReply, DeviceRpcEnvelope, DocBlocks, DocBlockEdited,
    DocDetail, DocDiff, DocHistoryEnvelope, DocVersions, DocVersionSnapshot, DocRestore, DocHome, DocPage,
    AllWorkspacesDocsEnvelope, DocSearchPage, DocShare, DocCopy, DocImportant, FoldersEnvelope, FolderCrumbs,
    FolderCreated, FolderDeleted, FilesEnvelope, KeloPostDetail, PostPage, KeloPostsAccounts, PresentationDetail,
    PresentationPage, PresentationImportant, SitesEnvelope, DomainsEnvelope, SiteUrls, SitePublishState, AppStyle,
    AppStyleResult>;

// Some answers are only ever read (the outcome of a sign-in).
template <typename T>
concept Writable = Support::ValueCoded<T> || Support::SelfCoded<T> || Support::CodedRecord<T>;

template <typename Answer> void decodeRecord(std::string_view body) {
    std::optional<Answer> answer;
    try {
        answer = decodeAnswer<Answer>(body);
    } catch (const KeloError&) {
        return;
    }
    // What was read is valid UTF-8 and finite numbers, so writing it back must not fail either.
    if constexpr (Writable<Answer>) {
        const Answer again = decodeAnswer<Answer>(KeloWire::encode(*answer).dump());
        if constexpr (std::equality_comparable<Answer>)
            if (!(again == *answer)) std::abort();
    }
}

template <std::size_t... Index>
void decodeAs(std::size_t chosen, std::string_view body, std::index_sequence<Index...>) {
    ((Index == chosen ? decodeRecord<std::tuple_element_t<Index, Answers>>(body) : void()), ...);
}

std::optional<JSONValue> parseValue(std::string_view body) {
    try {
        return JSONValue::parse(body);
    } catch (const KeloError&) {
        return std::nullopt;
    }
}

// A value reads back equal from its own text, with the same hash.
void readValue(std::string_view body) {
    const std::optional<JSONValue> value = parseValue(body);
    if (!value) return;
    const std::optional<JSONValue> again = parseValue(value->encoded());
    if (!again || !(*again == *value) || again->hash() != value->hash()) std::abort();
}

// A listing keeps only entries with a name and a path, and sizes only for files.
void readFsList(std::string_view body) {
    const std::optional<JSONValue> value = parseValue(body);
    if (!value) return;
    DeviceListing listing;
    try {
        listing = decodeFsList(*value);
    } catch (const KeloError&) {
        return;
    }
    for (const DeviceFileEntry& entry : listing.entries)
        if (entry.isDirectory && entry.size) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    constexpr std::size_t count = std::tuple_size_v<Answers>;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t chosen = data[0] % (count + 2);
    if (chosen == count)
        readValue(body);
    else if (chosen == count + 1)
        readFsList(body);
    else
        decodeAs(chosen, body, std::make_index_sequence<count>());
    return 0;
}
