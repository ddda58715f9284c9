/*
 * Turns each app operation into one HTTP call on client_: reads go through get with a query,
 * changes go through send with a JSON body, and the answer is decoded as the type named in the
 * template argument. Paths for a single app come from appPath, so the id is encoded in one place;
 * listing, intake and site creation use fixed paths because they carry no app id. No method keeps
 * anything between calls, so this class sets no order among them.
 */
#include "platform/services/LiveAppsService.hpp"

#include "platform/foundation/LiveRoutes.hpp"
#include "platform/services/RequestParts.hpp"

namespace KeloAPIKit {

// The suffix must bring its own leading slash, since nothing is put between it and the id: "a1"
// with "/style" gives "/api/apps/a1/style". With the default empty suffix the path names the app
// itself, which is what get asks for. LiveDeliveryService builds its paths on this too, so a
// change here moves its routes as well.
std::string LiveAppsService::appPath(std::string_view appId, std::string_view suffix) {
    return resourcePath("/api/apps/", appId, suffix);
}

std::vector<KeloApp> LiveAppsService::list(AppListOrder order, std::stop_token stop) {
    // The answer wraps the list in an envelope, and only its apps are handed on.
    return client_->get<AppsEnvelope>("/api/apps", {{"order", std::string(rawText(order))}}, stop).apps;
}

KeloApp LiveAppsService::get(const std::string& id, std::stop_token stop) {
    return client_->get<KeloApp>(appPath(id), {}, stop);
}

CodeTree LiveAppsService::codeTree(const std::string& appId, const std::optional<std::string>& ref,
                                   const std::string& path, std::stop_token stop) {
    // The same query builder serves codeBlob, so a ref and path taken from one call address the
    // same place in the other.
    return client_->get<CodeTree>(appPath(appId, "/code/tree"), codeRefPathQuery(ref, path), stop);
}

CodeBlob LiveAppsService::codeBlob(const std::string& appId, const std::optional<std::string>& ref,
                                   const std::string& path, std::stop_token stop) {
    return client_->get<CodeBlob>(appPath(appId, "/code/blob"), codeRefPathQuery(ref, path), stop);
}

CodeSummary LiveAppsService::codeSummary(const std::string& appId, std::stop_token stop) {
    return client_->get<CodeSummary>(appPath(appId, "/code/summary"), {}, stop);
}

std::vector<AppPR> LiveAppsService::pullRequests(const std::string& appId,
                                                 const std::optional<AppPRState>& state,
                                                 std::stop_token stop) {
    std::vector<QueryItem> query;
    // Without a state the query stays empty, which leaves the choice of pull requests to the
    // platform.
    if (state) query.emplace_back("state", std::string(rawText(*state)));
    return client_->get<AppPRsEnvelope>(appPath(appId, "/prs"), query, stop).prs;
}

CodeBranch LiveAppsService::createBranch(const std::string& appId, const std::string& name,
                                         const std::optional<std::string>& from, std::stop_token stop) {
    JSONValue::Object body{{"name", name}};
    // Put in only when the caller names a starting point; otherwise the body holds just the new
    // branch's name.
    putIfGiven(body, "from", from);
    return client_->send<CodeBranch>("POST", appPath(appId, "/code/branch"), {}, JSONValue(std::move(body)),
                                     true, true, stop);
}

CodeCommit LiveAppsService::commit(const std::string& appId, const std::string& branch,
                                   const std::string& message, const std::vector<CodeCommitFile>& files,
                                   std::stop_token stop) {
    // LiveDeliveryService::commitChanges posts to this same route with the same three members, but
    // this call uses send, so a 409 is not mapped to "stale" or "merge_conflict" here.
    const JSONValue body =
        JSONValue::object({{"branch", branch}, {"message", message}, {"files", commitFilesJSON(files)}});
    return client_->send<CodeCommit>("POST", appPath(appId, "/code/commit"), {}, body, true, true, stop);
}

AppSiteDoc LiveAppsService::siteDoc(const std::string& appId, std::stop_token stop) {
    return client_->get<AppSiteDoc>(appPath(appId, "/site"), {}, stop);
}

AppIdentityResult LiveAppsService::updateIdentity(const std::string& appId,
                                                  const std::optional<std::string>& icon,
                                                  const std::optional<std::string>& color,
                                                  const std::optional<std::string>& title,
                                                  std::stop_token stop) {
    // Starts empty and takes only the fields given: a colour alone gives a body with the single
    // member "color". With all three absent an empty object is still sent.
    JSONValue::Object body;
    putIfGiven(body, "icon", icon);
    putIfGiven(body, "color", color);
    putIfGiven(body, "title", title);
    return client_->send<AppIdentityResult>("PUT", appPath(appId, "/identity"), {},
                                            JSONValue(std::move(body)), true, true, stop);
}

AppRepoCreated LiveAppsService::createRepo(const std::string& appId, std::stop_token stop) {
    // The route takes no arguments, yet the body is an empty JSON object and not an absent one.
    return client_->send<AppRepoCreated>("POST", appPath(appId, "/repo"), {}, JSONValue(JSONValue::Object{}),
                                         true, true, stop);
}

AppIntake LiveAppsService::intake(const std::string& text, std::stop_token stop) {
    return client_->send<AppIntake>("POST", "/api/apps/intake", {}, JSONValue::object({{"text", text}}), true,
                                    true, stop);
}

AppSiteCreated LiveAppsService::createSite(const AppIntake& intake,
                                           const std::optional<std::string>& templateName,
                                           std::stop_token stop) {
    // These four members are sent whatever they hold, while name and template below depend on
    // being given. The intake is normally the answer of the intake call, passed back here with any
    // edits the caller made.
    JSONValue::Object body{{"title", intake.title},
                           {"description", intake.description},
                           {"color", intake.color},
                           {"icon", intake.icon}};
    putIfGiven(body, "name", intake.name);
    putIfGiven(body, "template", templateName);
    return client_->send<AppSiteCreated>("POST", "/api/apps/create-site", {}, JSONValue(std::move(body)),
                                         true, true, stop);
}

AppStyle LiveAppsService::style(const std::string& appId, std::stop_token stop) {
    return client_->get<AppStyle>(appPath(appId, "/style"), {}, stop);
}

AppStyleResult LiveAppsService::updateStyle(const std::string& appId, const std::optional<std::string>& style,
                                            const std::optional<std::string>& palette, std::stop_token stop) {
    // Style and palette are independent, so either can be changed without naming the other.
    JSONValue::Object body;
    putIfGiven(body, "style", style);
    putIfGiven(body, "palette", palette);
    return client_->send<AppStyleResult>("PUT", appPath(appId, "/style"), {}, JSONValue(std::move(body)),
                                         true, true, stop);
}

} // namespace KeloAPIKit
