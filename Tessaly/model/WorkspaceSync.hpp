#pragma once

#include "Tessaly/model/AppModel.hpp"
#include "Tessaly/model/StartCheck.hpp"
#include "core/cloud/TessalyCloud.hpp"
#include "core/sheet/SpecRow.hpp"
#include "core/sheet/SpecSheet.hpp"
#include "platform/account/KeloSession.hpp"
#include "platform/documents/DocDetail.hpp"
#include "support/concurrency/Subscription.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace TessalyModel {

/// The model's journey between this machine and the engineer's workspace: the sign-in and
/// what signing out ends, the workspace connect, and the Spec Sheet kept in the local file and
/// saved to the workspace, with the rows the workspace has not taken yet. AppModel's
/// operations of the same names forward here and document what each does. Main thread, like
/// the model; work that comes back reaches this object only through the model, so it is
/// dropped once the model is released.
class WorkspaceSync {
public:
    explicit WorkspaceSync(AppModel& model) : model_(model) {}

    WorkspaceSync(const WorkspaceSync&) = delete;
    WorkspaceSync& operator=(const WorkspaceSync&) = delete;

    /// The sheet the start read from the local file (the seeded one when it did not read) into
    /// `specSheet`, with the rows an earlier launch left pending.
    void takeLocalSheet(StartCheck::Sheet read);
    /// With a back end: makes the sign-in state, ends the workspace connection on signing out,
    /// and posts the sign-in's restore, which then connects the workspace.
    void start();
    void connectCloud(AppModel::Done done);
    void saveSpecRow(TessalyCore::SpecRow row, AppModel::Done done);
    void markSpecRowChecked(std::string id, AppModel::Done done);
    void answerSpecSheet(std::optional<AppModel::SpecSheetAnswer> answer, AppModel::Done done);
    void refreshSpecSheet(AppModel::Done done);

    const std::shared_ptr<KeloAPIKit::KeloSession>& session() const { return session_; }
    const std::shared_ptr<TessalyCore::TessalyCloud>& cloud() const { return cloud_; }

private:
    /// Runs `work` on the worker as onWorker does, counted in `sheetWork_` until its result is
    /// taken.
    void onSheetWorker(std::function<std::function<void(AppModel&)>()> work);
    void setCloud(std::shared_ptr<TessalyCore::TessalyCloud> cloud);
    /// Writes "spec-sheet.kelo"; a failure is shown in `toast`.
    void writeLocalSpecSheet(const std::string& text);
    /// Notes the row as pending, writes the local file and saves the sheet to the workspace.
    void saveSheet(const std::string& rowId, AppModel::Done done);
    /// Sends the sheet to the workspace's copy when it is known.
    void pushSheet(AppModel::Done done);
    /// The first row of `specSheet` with each pending id, in the sheet's order.
    std::vector<TessalyCore::SpecRow> pendingRows() const;
    void setPending(std::set<std::string> ids);
    /// Keeps the row of this id as it stands, before its edit, unless it is pending already.
    void keepRowBefore(const std::string& id);
    /// The workspace's sheet as a connect loaded it, with the rows still pending here put in.
    void adoptWorkspaceSheet(TessalyCore::SpecSheet sheet, KeloAPIKit::DocDetail document, std::size_t tookRows);
    /// The local sheet without the rows still pending: what the workspace held when this
    /// machine last read it. nullopt while no local file was read or written.
    std::optional<TessalyCore::SpecSheet> lastReadSheet() const;

    AppModel& model_;
    std::shared_ptr<KeloAPIKit::KeloSession> session_;
    Support::Subscription sessionWatch_;
    std::shared_ptr<TessalyCore::TessalyCloud> cloud_;
    /// Ids of the rows edited here that the workspace has not taken: the next connect saves
    /// them. Kept in "spec-sheet.pending" beside the local file.
    std::set<std::string> specPending_;
    /// The pending rows edited in this launch as they were before their first edit: what the
    /// workspace held of them, for the connect to merge the edit into its rows cell by cell.
    std::map<std::string, TessalyCore::SpecRow> pendingBefore_;
    /// The local file was read at start or written since: its rows were the workspace's.
    bool localSheetKept_ = false;
    /// Connects, saves and answers to the question on their way to or from the workspace: each
    /// decides itself what of the workspace's sheet comes in, so no second read races them.
    int sheetWork_ = 0;
    /// A read of the workspace's sheet for refreshSpecSheet() is under way.
    bool refreshing_ = false;
};

} // namespace TessalyModel
