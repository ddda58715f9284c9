/*
 * Checks what the service base classes do by themselves when an implementation supplies little
 * more than the required methods. The recording classes turn a call into one line of text in their
 * calls vector, and a test compares that vector with the expected lines, so a shorthand is judged
 * by the full call it ends in. Methods that an implementation leaves out are run through
 * keloErrorOf, and the captured error is compared with the exact status and code. Because whole
 * vectors are compared, the order and the number of recorded calls count as much as their text.
 */
#include "platform/account/AccountService.hpp"
#include "platform/services/AppsService.hpp"
#include "platform/services/DeliveryService.hpp"
#include "platform/services/TasksService.hpp"
#include "platform/testing/KeloErrorCapture.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace ProtocolDefaultsTests {

using KeloAPIKitTest::keloErrorOf;

// The quotes keep three cases apart: nullopt prints as none, an empty string as "" and the word
// none as "none". The unassign check below depends on this, since it must see an empty string and
// not a missing value.
std::string text(const std::optional<std::string>& value) {
    return value ? "\"" + *value + "\"" : "none";
}

/// Offers only what every apps service must and writes down how each of those was called.
class RecordingApps final : public AppsService {
public:
    using AppsService::codeBlob;
    using AppsService::codeTree;
    using AppsService::createSite;
    using AppsService::list;
    using AppsService::pullRequests;
    using AppsService::updateStyle;

    // Lines are kept in call order. The refusal test needs this to stay empty, so a new override
    // has to write its line here as well.
    std::vector<std::string> calls;

    // Overriding one overload hides the base's others of the same name. The using-declaration
    // above is what keeps the call list() without arguments compiling.
    std::vector<KeloApp> list(AppListOrder order, std::stop_token) override {
        calls.push_back("list(" + std::string(rawText(order)) + ")");
        return {};
    }
    KeloApp get(const std::string& id, std::stop_token) override {
        calls.push_back("get(" + id + ")");
        return {};
    }
    CodeTree codeTree(const std::string& appId, const std::optional<std::string>& ref,
                      const std::string& path, std::stop_token) override {
        // Only the optional ref goes through text(), so ids and paths appear without quotes.
        calls.push_back("codeTree(" + appId + ", " + text(ref) + ", " + path + ")");
        return {};
    }
    CodeBlob codeBlob(const std::string& appId, const std::optional<std::string>& ref,
                      const std::string& path, std::stop_token) override {
        calls.push_back("codeBlob(" + appId + ", " + text(ref) + ", " + path + ")");
        return {};
    }
    CodeSummary codeSummary(const std::string& appId, std::stop_token) override {
        calls.push_back("codeSummary(" + appId + ")");
        return {};
    }
    std::vector<AppPR> pullRequests(const std::string& appId, const std::optional<AppPRState>& state,
                                    std::stop_token) override {
        // The state is an enum printed by its raw text, so it has no quotes even when present; no
        // filter prints as none.
        calls.push_back("pullRequests(" + appId + ", " + (state ? std::string(rawText(*state)) : "none") +
                        ")");
        return {};
    }
    CodeBranch createBranch(const std::string& appId, const std::string& name,
                            const std::optional<std::string>& from, std::stop_token) override {
        calls.push_back("createBranch(" + appId + ", " + name + ", " + text(from) + ")");
        return {};
    }
    CodeCommit commit(const std::string& appId, const std::string& branch, const std::string&,
                      const std::vector<CodeCommitFile>&, std::stop_token) override {
        calls.push_back("commit(" + appId + ", " + branch + ")");
        return {};
    }
};

/// Also offers createSite and updateStyle, so their shorthands can be watched.
class RecordingSiteApps final : public AppsService {
public:
    using AppsService::createSite;
    using AppsService::updateStyle;

    // Only createSite and updateStyle write here. The other overrides return empty values and
    // exist so that the class can be instantiated.
    std::vector<std::string> calls;

    std::vector<KeloApp> list(AppListOrder, std::stop_token) override { return {}; }
    KeloApp get(const std::string&, std::stop_token) override { return {}; }
    CodeTree codeTree(const std::string&, const std::optional<std::string>&, const std::string&,
                      std::stop_token) override {
        return {};
    }
    CodeBlob codeBlob(const std::string&, const std::optional<std::string>&, const std::string&,
                      std::stop_token) override {
        return {};
    }
    CodeSummary codeSummary(const std::string&, std::stop_token) override { return {}; }
    std::vector<AppPR> pullRequests(const std::string&, const std::optional<AppPRState>&,
                                    std::stop_token) override {
        return {};
    }
    CodeBranch createBranch(const std::string&, const std::string&, const std::optional<std::string>&,
                            std::stop_token) override {
        return {};
    }
    CodeCommit commit(const std::string&, const std::string&, const std::string&,
                      const std::vector<CodeCommitFile>&, std::stop_token) override {
        return {};
    }
    AppSiteCreated createSite(const AppIntake& intake, const std::optional<std::string>& templateName,
                              std::stop_token) override {
        // Of the intake only the title is recorded; a change to its other fields would not show in
        // the expected lines.
        calls.push_back("createSite(" + intake.title + ", " + text(templateName) + ")");
        return {};
    }
    AppStyleResult updateStyle(const std::string& appId, const std::optional<std::string>& style,
                               const std::optional<std::string>& palette, std::stop_token) override {
        // Style and palette both go through text(), so a value that was left out shows as none in
        // its own position.
        calls.push_back("updateStyle(" + appId + ", " + text(style) + ", " + text(palette) + ")");
        return {};
    }
};

// Each call below has no override in RecordingApps, so the base's own version answers. A shorthand
// must end in the same refusal as its full form.
TEST(ProtocolDefaultsTest, AppsServiceRefusesWhatAnImplementationLeavesOut) {
    RecordingApps apps;
    struct Case {
        const char* name;
        // Stored as a function so that the call runs inside keloErrorOf and not while the table is
        // being built.
        std::function<void()> call;
        const char* code;
    };
    // The lambdas hold apps by reference, so apps has to be declared before the table. In the
    // updateStyle and createSite rows the trailing {} is the stop token of the full form, and the
    // shorthand rows leave it out.
    const Case cases[] = {
        {"site document", [&] { apps.siteDoc("a1", {}); }, "site_unavailable"},
        {"style", [&] { apps.style("a1", {}); }, "style_unavailable"},
        {"style update", [&] { apps.updateStyle("a1", "mono", "dusk", {}); }, "style_unavailable"},
        {"style update shorthand", [&] { apps.updateStyle("a1", "mono"); }, "style_unavailable"},
        {"identity", [&] { apps.updateIdentity("a1", std::nullopt, std::nullopt, std::nullopt, {}); },
         "identity_unavailable"},
        {"repository", [&] { apps.createRepo("a1", {}); }, "repo_unavailable"},
        {"intake", [&] { apps.intake("text", {}); }, "intake_unavailable"},
        {"site creation", [&] { apps.createSite(AppIntake{}, "t", {}); }, "create_unavailable"},
        {"site creation shorthand", [&] { apps.createSite(AppIntake{}); }, "create_unavailable"},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since all rows share the one EXPECT_EQ below.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keloErrorOf(c.call), KeloError::rejected(501, c.code));
    }
    // A refusal must come straight from the default. One that first tried a required method such
    // as get would leave a line here.
    EXPECT_TRUE(apps.calls.empty());
}

TEST(ProtocolDefaultsTest, AppsShorthandsPassTheirFixedArguments) {
    RecordingApps apps;
    apps.list();
    apps.pullRequests("a1");
    // With two strings the second is the path and not the ref: "src" lands in the last position
    // and the ref is none. codeBlob works the same way.
    apps.codeTree("a1", "src");
    apps.codeBlob("a1", "README.md");
    EXPECT_EQ(apps.calls,
              (std::vector<std::string>{"list(name)", "pullRequests(a1, none)", "codeTree(a1, none, src)",
                                        "codeBlob(a1, none, README.md)"}));
    // A second class is needed because RecordingApps has no createSite or updateStyle, so their
    // shorthands would be refused there before anything could be recorded.
    RecordingSiteApps siteApps;
    // The title is the second member of the intake, which is why the expected line reads
    // createSite(Mixroom, none).
    siteApps.createSite(AppIntake{"n", "Mixroom", "", "red", "music"});
    siteApps.updateStyle("a1", "mono");
    // An explicit nullopt must arrive as none. If the shorthand turned it into an empty string,
    // the line would show "" instead.
    siteApps.updateStyle("a1", std::nullopt);
    EXPECT_EQ(siteApps.calls,
              (std::vector<std::string>{"createSite(Mixroom, none)", "updateStyle(a1, \"mono\", none)",
                                        "updateStyle(a1, none, none)"}));
}

/// Only the commit log is real: a page the test sets, and a record of the calls.
class LogOnlyDelivery final : public DeliveryService {
public:
    using DeliveryService::commits;

    // Returned for any page number and any ref, so a test sets it before it makes the call.
    CodeCommitPage page;
    std::vector<std::string> calls;

    CodeCommitPage commits(const std::string& appId, const std::optional<std::string>& ref,
                           std::int64_t pageNumber, std::stop_token) override {
        // The page number is part of the line, which lets the tests see that counting starts at 1.
        calls.push_back("commits(" + appId + ", " + text(ref) + ", " + std::to_string(pageNumber) + ")");
        return page;
    }
    CodeDiff diff(const std::string&, const std::optional<std::string>&, const std::string&,
                  std::stop_token) override {
        // The 500 differs from the 404 that the head sha test expects. If headSha used this method
        // or one of those below, the wrong error would show up.
        throw KeloError::http(500);
    }
    CodeCommit commitChanges(const std::string&, const std::string&, const std::string&,
                             const std::vector<CodeCommitFile>&, const std::vector<std::string>&,
                             const std::optional<std::string>&, std::stop_token) override {
        throw KeloError::http(500);
    }
    OpenedPR openPullRequest(const std::string&, const std::string&, const std::string&,
                             const std::optional<std::string>&, std::stop_token) override {
        throw KeloError::http(500);
    }
    MergeOutcome merge(const std::string&, const std::string&, const std::string&,
                       std::optional<std::int64_t>, std::stop_token) override {
        throw KeloError::http(500);
    }
    std::vector<PRReview> reviews(const std::string&, std::int64_t, const std::optional<std::string>&,
                                  std::stop_token) override {
        throw KeloError::http(500);
    }
    PRReview submitReview(const std::string&, std::int64_t, PRReviewVerdict, const std::string&,
                          const std::optional<std::string>&, std::stop_token) override {
        throw KeloError::http(500);
    }
    PRChecks checks(const std::string&, std::int64_t, const std::optional<std::string>&,
                    std::stop_token) override {
        throw KeloError::http(500);
    }
    BranchRule branchRules(const std::string&, const std::string&, std::stop_token) override {
        throw KeloError::http(500);
    }
};

// headSha is not overridden in LogOnlyDelivery, so the base's version runs on top of the commits
// override.
TEST(ProtocolDefaultsTest, HeadShaIsTheFirstCommitOfTheFirstPage) {
    struct Case {
        const char* name;
        std::vector<std::string> shas;
        // No value means that the call has to be rejected.
        std::optional<std::string> head;
    };
    // An empty sha on the first commit counts as no head: for {"", "c2"} the call is refused and
    // does not move on to c2.
    const Case cases[] = {
        {"newest first", {"c3", "c2"}, "c3"},
        {"empty log", {}, std::nullopt},
        {"first commit without a sha", {"", "c2"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each row, so that neither commits nor recorded calls carry over from
        // the row before.
        LogOnlyDelivery delivery;
        for (const std::string& sha : c.shas)
            delivery.page.commits.push_back(CodeCommitInfo{sha, "", "", "", ""});
        // The inner EXPECT_EQ runs only when headSha returns. When it throws, the lambda ends
        // early and the check of the captured error has to catch any mistake.
        const auto error = keloErrorOf([&] {
            const std::string head = delivery.headSha("a1", "dev");
            EXPECT_EQ(head, c.head);
        });
        // keloErrorOf gives no value when nothing was thrown. So the row with head c3 expects
        // nullopt, and the two rows without a head expect the 404 rejection.
        EXPECT_EQ(error, c.head ? std::nullopt : std::optional(KeloError::rejected(404, "ref_not_found")));
        // Exactly one request is allowed: page 1 of the given ref, with no further pages, even
        // when the log is empty.
        EXPECT_EQ(delivery.calls, std::vector<std::string>{"commits(a1, \"dev\", 1)"});
    }
    LogOnlyDelivery delivery;
    // The commits shorthand also fills in page 1 and passes a missing ref on unchanged.
    delivery.commits("a1", std::nullopt);
    EXPECT_EQ(delivery.calls, std::vector<std::string>{"commits(a1, none, 1)"});
}

/// Writes down every call; list and update answer with fixed values.
class RecordingTasks final : public TasksService {
public:
    using TasksService::assign;
    using TasksService::list;

    // Only list, assign and update add lines; the other overrides return or do nothing without a
    // trace.
    std::vector<std::string> calls;

    TaskPage list(const std::optional<std::string>& assignee, const std::optional<std::string>& status,
                  const std::optional<std::string>& view, std::optional<std::int64_t> page,
                  std::optional<std::int64_t> pageSize, std::stop_token) override {
        calls.push_back("list(" + text(assignee) + ", " + text(status) + ", " + text(view) + ", " +
                        (page ? std::to_string(*page) : "none") + ", " +
                        (pageSize ? std::to_string(*pageSize) : "none") + ")");
        return {};
    }
    KeloTask get(const std::string&, std::stop_token) override { return {}; }
    std::string create(const std::string&, const std::optional<std::string>&,
                       const std::optional<std::string>&, const std::optional<std::string>&,
                       std::stop_token) override {
        return {};
    }
    void setStatus(const std::string&, const std::string&, std::stop_token) override {}
    void setPriority(const std::string&, const std::string&, std::stop_token) override {}
    // This is the required form. The form with a bool comes from the base through the
    // using-declaration and reaches this one only after its check has passed.
    void assign(const std::string& id, const std::string& assignee, std::stop_token) override {
        calls.push_back("assign(" + id + ", " + assignee + ")");
    }
    void addComment(const std::string&, const std::string&, std::stop_token) override {}
    std::vector<TaskComment> comments(const std::string&, std::stop_token) override { return {}; }
    std::vector<TaskRun> runs(const std::string&, std::stop_token) override { return {}; }
    KeloTask update(const std::string& id, const std::optional<std::string>& assignee,
                    std::stop_token) override {
        calls.push_back("update(" + id + ", " + text(assignee) + ")");
        KeloTask task;
        // Echoing the id lets the test see that unassign hands back the task that update returned.
        task.id = id;
        return task;
    }
};

TEST(ProtocolDefaultsTest, TasksShorthandsAndTheCheckedAssignment) {
    RecordingTasks tasks;
    tasks.list();
    tasks.list("maren", std::nullopt, "board");
    // The flag and the name have to agree: keloy goes with true, another name such as maren with
    // false. The flag itself is not passed on, so the recorded line holds only the id and the
    // name.
    tasks.assign("t1", "keloy", true);
    tasks.assign("t2", "maren", false);
    // Unassigning is an update with an empty assignee. The expected line ends in "" because none
    // would mean that no assignee was given at all.
    EXPECT_EQ(tasks.unassign("t3").id, "t3");
    EXPECT_EQ(tasks.calls,
              (std::vector<std::string>{"list(none, none, none, none, none)",
                                        "list(\"maren\", none, \"board\", none, none)", "assign(t1, keloy)",
                                        "assign(t2, maren)", "update(t3, \"\")"}));
    // Drops the accepted calls so that the last check sees only what the refused ones might have
    // sent.
    tasks.calls.clear();
    // All three pairs disagree. "Keloy" with true shows that the comparison is case-sensitive. The
    // first pair also sets the element type that the bare braces after it rely on.
    for (const auto& [assignee, asAgent] : {std::pair{"Keloy", true}, {"keloy", false}, {"maren", true}}) {
        SCOPED_TRACE(assignee);
        // The init captures copy the structured bindings into plain variables, which also works on
        // compilers that do not let a lambda capture a binding directly.
        EXPECT_EQ(keloErrorOf([&, assignee = assignee, asAgent = asAgent] {
                      tasks.assign("t1", assignee, asAgent);
                  }),
                  KeloError::rejected(400, "invalid_assignee"));
    }
    // The check must come before the request, so a refused assignment leaves no line.
    EXPECT_TRUE(tasks.calls.empty());
}

/// Offers only the required account calls.
class ProfileOnlyAccount final : public AccountService {
public:
    // docsSettings and setDocsLocation are not overridden in this class, so calls to them run the
    // base's own versions.
    AccountProfile profile(std::stop_token) override { return {}; }
    ThemePreference theme(std::stop_token) override { return {}; }
    void setTheme(const std::string&, std::stop_token) override {}
    void updateProfile(const std::optional<std::string>&, const std::optional<std::string>&,
                       std::stop_token) override {}
    std::vector<SupportRequest> submitSupportRequest(const std::string&, const std::string&,
                                                     const std::string&, std::stop_token) override {
        return {};
    }
};

// Reading and writing the setting are refused with the same code, so a caller can handle both in
// one place.
TEST(ProtocolDefaultsTest, AccountServiceRefusesDocumentSettingsItLeavesOut) {
    ProfileOnlyAccount account;
    EXPECT_EQ(keloErrorOf([&] { return account.docsSettings(); }),
              KeloError::rejected(501, "docs_settings_unavailable"));
    EXPECT_EQ(keloErrorOf([&] { return account.setDocsLocation("Mixes"); }),
              KeloError::rejected(501, "docs_settings_unavailable"));
}

} // namespace ProtocolDefaultsTests
} // namespace KeloAPIKit
