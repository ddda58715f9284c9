#include "Tessaly/model/WorkspaceSync.hpp"

#include "Tessaly/model/StoreFiles.hpp"
#include "Tessaly/model/ModelText.hpp"
#include "core/cloud/TessalyCloudError.hpp"
#include "core/recipes/Shipped.hpp"
#include "core/sheet/SheetMerge.hpp"
#include "support/text/UnicodeSpace.hpp"
#include "support/time/TimeText.hpp"

#include <algorithm>
#include <map>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace TessalyModel {

namespace {

using namespace TessalyCore;
namespace fs = std::filesystem;

/// `sheet` with each row edited here put together with the first row of its id, cell by cell as
/// a save merges them (SheetMerge) against the row as it was before the edit (`before`, by id),
/// or appended when there is none. A row edited in an earlier launch has no row before it
/// kept, so there a cell counts as changed on the side that fills it.
SpecSheet withRows(SpecSheet sheet, const std::vector<SpecRow>& rows, const std::map<std::string, SpecRow>& before) {
    for (const SpecRow& row : rows) {
        const auto found = std::find_if(sheet.rows.begin(), sheet.rows.end(),
                                        [&](const SpecRow& existing) { return existing.id == row.id; });
        const auto base = before.find(row.id);
        if (found != sheet.rows.end())
            *found = SheetMerge::mergeRow(base == before.end() ? nullptr : &base->second, row, *found).row;
        else
            sheet.rows.push_back(row);
    }
    return sheet;
}

/// What the engineer is told when the workspace's sheet was refused as lost; nullopt for any
/// other failure.
std::optional<std::string> sheetLostText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const TessalyCloudError& error) {
        if (error.kind() == TessalyCloudError::Kind::sheetLost) return error.description();
    } catch (...) {
    }
    return std::nullopt;
}

/// Why the workspace's sheet is not taken as it reads, for the engineer: a table of it that
/// does not read, no rows where `lastRead` (the sheet as this machine last read it) had some,
/// or rows of `lastRead` it no longer has; nullopt when it may be taken.
std::optional<std::string> refusedText(const TessalyCloud::Loaded<SpecSheet>& loaded,
                                       const std::optional<SpecSheet>& lastRead) {
    const std::string& title = loaded.document.title;
    if (!loaded.record.damage.empty()) return TessalyCloudError::sheetDamaged(title, loaded.record.damage).description();
    if (!lastRead) return std::nullopt;
    if (loaded.record.rows.empty() && !lastRead->rows.empty()) return TessalyCloudError::sheetLost(title, 0).description();
    if (const std::size_t lost = SheetMerge::lostRows(*lastRead, loaded.record); lost > 0)
        return TessalyCloudError::sheetLost(title, lost).description();
    return std::nullopt;
}

} // namespace

void WorkspaceSync::takeLocalSheet(StartCheck::Sheet read) {
    // A file of ours that cannot be read must not stop the start: the seeded sheet stands in.
    if (read.sheet) {
        model_.specSheet.set(std::move(*read.sheet));
        localSheetKept_ = true;
        // Rows edited before the last quit that the workspace never took: the next connect
        // saves them.
        specPending_ = std::move(read.pending);
    } else {
        model_.specSheet.set(Shipped::starterSpecSheet("you"));
    }
}

void WorkspaceSync::start() {
    AppModel::Seams& seams = model_.seams_;
    if (!seams.backend) return;
    if (!seams.notifications) seams.notifications = std::make_shared<Support::NotificationCenter>();
    session_ = KeloAPIKit::KeloSession::make(seams.backend, seams.main, seams.notifications, seams.worker);
    // Signing out ends the workspace connection; what it loaded stays on show.
    sessionWatch_ = session_->observeState([weak = model_.weak_from_this()](const KeloAPIKit::SessionState& state) {
        if (const auto model = weak.lock(); model && state.is<KeloAPIKit::SessionState::SignedOut>())
            model->workspaceSync_->setCloud(nullptr);
    });
    model_.post([](AppModel& model) {
        model.workspaceSync_->session_->restore([weak = model.weak_from_this()] {
            if (const auto model = weak.lock()) model->connectCloud();
        });
    });
}

// The workspace.

void WorkspaceSync::connectCloud(AppModel::Done done) {
    model_.seams_.main->assertMain();
    const auto profile = session_ ? session_->state().profile() : std::nullopt;
    if (!profile) {
        if (done) done();
        return;
    }
    // A name stored before names were trimmed reads the way the platform filed its folder.
    std::string engineer(Support::UnicodeSpace::trimmed(model_.engineerName()));
    if (engineer.empty())
        engineer = Support::UnicodeSpace::trimmed(profile->displayName ? *profile->displayName : profile->email);
    if (engineer.empty()) {
        model_.cloudError.set(TessalyCloudError::noEngineer().description());
        if (done) done();
        return;
    }
    const auto cloud = std::make_shared<TessalyCloud>(model_.seams_.backend, engineer, model_.seams_.now, model_.seams_.newUUID);
    setCloud(cloud);
    // A workspace without a sheet gets the local one, which holds the engineer's rows.
    const auto lastRead = lastReadSheet();
    SpecSheet seedSheet = Shipped::starterSpecSheet(engineer);
    if (lastRead && !model_.specSheet.get().rows.empty()) {
        seedSheet.rows = model_.specSheet.get().rows;
        seedSheet.columns = model_.specSheet.get().columns;
    }
    std::string seed = seedSheet.render(model_.now());
    ++sheetWork_;
    model_.seams_.worker([weak = model_.weak_from_this(), main = model_.seams_.main, cloud, seed = std::move(seed),
                          lastRead, pending = pendingRows(), before = pendingBefore_, done = std::move(done)] {
        const auto deliver = [&](std::function<void(AppModel&)> then) {
            main->post([weak, then = std::move(then)] {
                if (const auto model = weak.lock()) then(*model);
            });
        };
        try {
            auto loaded = cloud->loadSpecSheet(seed);
            // Rows the workspace's copy lost since this machine read it are not taken as
            // deleted: the local sheet and file stay until the engineer answers.
            // A table of it that does not read is asked about the same way: its rows would go.
            if (auto refused = refusedText(loaded, lastRead)) {
                deliver([document = loaded.document, text = std::move(*refused)](AppModel& model) {
                    model.specSheetQuestion.set(AppModel::SpecSheetQuestion{text, document});
                });
            } else {
                // Rows edited here go into the workspace's sheet rather than being replaced by
                // it; its other rows, which may have changed elsewhere, stay as the workspace
                // has them.
                SpecSheet merged = withRows(loaded.record, pending, before);
                std::size_t took = 0;
                if (merged != loaded.record) {
                    auto saved = cloud->saveSpecSheet(merged, loaded.document);
                    loaded.document = std::move(saved.document);
                    loaded.record = std::move(saved.merged.sheet);
                    took = pending.size();
                } else if (loaded.document.content == seed) {
                    took = pending.size(); // a new sheet made from the local one took them
                }
                deliver([loaded = std::move(loaded), took](AppModel& model) {
                    model.workspaceSync_->adoptWorkspaceSheet(loaded.record, loaded.document, took);
                });
            }
            cloud->seedIfEmpty(Shipped::recipes(), Shipped::printLists());
            std::vector<SessionRecipe> recipes;
            for (auto& loaded : cloud->loadRecipes())
                recipes.push_back(std::move(loaded.record));
            deliver([recipes = std::move(recipes)](AppModel& model) {
                if (!recipes.empty()) model.recipes.set(recipes);
            });
            std::vector<PrintList> lists;
            for (auto& loaded : cloud->loadPrintLists())
                lists.push_back(std::move(loaded.record));
            deliver([lists = std::move(lists), done](AppModel& model) {
                --model.workspaceSync_->sheetWork_;
                if (!lists.empty()) model.printLists.set(lists);
                model.cloudError.set(std::nullopt);
                if (done) done();
            });
        } catch (...) {
            deliver([error = ModelText::describe(std::current_exception()), done](AppModel& model) {
                --model.workspaceSync_->sheetWork_;
                model.cloudError.set(error);
                if (done) done();
            });
        }
    });
}

// The Spec Sheet.

void WorkspaceSync::onSheetWorker(std::function<std::function<void(AppModel&)>()> work) {
    ++sheetWork_;
    model_.onWorker([work = std::move(work)] {
        return [then = work()](AppModel& model) {
            --model.workspaceSync_->sheetWork_;
            then(model);
        };
    });
}

void WorkspaceSync::setCloud(std::shared_ptr<TessalyCloud> cloud) {
    cloud_ = std::move(cloud);
    if (model_.isCloudConnected.get() != (cloud_ != nullptr)) model_.isCloudConnected.set(cloud_ != nullptr);
}

void WorkspaceSync::writeLocalSpecSheet(const std::string& text) {
    try {
        model_.store().writeText(text, StoreFiles::specSheet);
        localSheetKept_ = true;
    } catch (const std::exception& error) {
        // The sheet stays in the model; the next change writes the file again.
        model_.toast.set(AppModel::Toast::failure(ModelText::notSaved("the Spec Sheet", model_.store().root(), error.what())));
    }
}

std::vector<SpecRow> WorkspaceSync::pendingRows() const {
    std::vector<SpecRow> rows;
    std::set<std::string> taken;
    for (const SpecRow& row : model_.specSheet.get().rows)
        if (specPending_.contains(row.id) && taken.insert(row.id).second) rows.push_back(row);
    return rows;
}

std::optional<SpecSheet> WorkspaceSync::lastReadSheet() const {
    if (!localSheetKept_) return std::nullopt;
    SpecSheet sheet = model_.specSheet.get();
    std::erase_if(sheet.rows, [&](const SpecRow& row) { return specPending_.contains(row.id); });
    return sheet;
}

void WorkspaceSync::keepRowBefore(const std::string& id) {
    if (specPending_.contains(id) || pendingBefore_.contains(id)) return;
    if (const auto row = model_.specSheet.get().row(id)) pendingBefore_.emplace(id, *row);
}

void WorkspaceSync::setPending(std::set<std::string> ids) {
    std::erase_if(pendingBefore_, [&](const auto& kept) { return !ids.contains(kept.first); });
    if (ids == specPending_) return;
    specPending_ = std::move(ids);
    // Noted on disk at once, so an edit made signed out still reaches the workspace after a
    // restart; a note that cannot be written leaves it to this launch.
    if (specPending_.empty()) {
        std::error_code ignored;
        fs::remove(model_.store().root() / StoreFiles::specPending, ignored);
        return;
    }
    try {
        model_.store().writeJSON(nlohmann::json(specPending_), StoreFiles::specPending);
    } catch (const std::exception& error) {
        model_.toast.set(AppModel::Toast::failure(ModelText::notSaved("the Spec Sheet", model_.store().root(), error.what())));
    }
}

void WorkspaceSync::adoptWorkspaceSheet(SpecSheet sheet, KeloAPIKit::DocDetail document, std::size_t tookRows) {
    // Rows edited while the connect waited for the workspace are still to be saved there.
    SpecSheet merged = withRows(sheet, pendingRows(), pendingBefore_);
    const bool newer = merged != sheet;
    model_.specSheet.set(std::move(merged));
    model_.specDoc.set(std::move(document));
    if (tookRows > 0)
        model_.toast.set(AppModel::Toast::report(
            fmt::format("your Spec Sheet edits are kept: {} row(s) saved to the workspace", tookRows)));
    if (newer) {
        writeLocalSpecSheet(model_.specSheet.get().render(model_.now()));
        pushSheet({});
        return;
    }
    writeLocalSpecSheet(model_.specDoc.get()->content);
    setPending({});
}

void WorkspaceSync::saveSheet(const std::string& rowId, AppModel::Done done) {
    // Pending before anything is written: a quit at any point after leaves the row to be saved.
    auto pending = specPending_;
    pending.insert(rowId);
    setPending(std::move(pending));
    writeLocalSpecSheet(model_.specSheet.get().render(model_.now()));
    pushSheet(std::move(done));
}

void WorkspaceSync::pushSheet(AppModel::Done done) {
    const auto cloud = cloud_;
    const auto& document = model_.specDoc.get();
    if (!cloud || !document) {
        if (done) done();
        return;
    }
    onSheetWorker([cloud, sheet = model_.specSheet.get(), document = *document, done = std::move(done)]()
                      -> std::function<void(AppModel&)> {
        try {
            auto saved = cloud->saveSpecSheet(sheet, document);
            return [saved = std::move(saved), sheet, done](AppModel& model) {
                WorkspaceSync& sync = *model.workspaceSync_;
                model.specDoc.set(saved.document);
                // Rows changed in the workspace come in; a row edited while this save was under
                // way stays as edited and waits for its own save.
                const bool editedSince = model.specSheet.get() != sheet;
                model.specSheet.set(SheetMerge::merge(sheet, model.specSheet.get(), saved.merged.sheet).sheet);
                if (const auto clash = saved.merged.message()) model.toast.set(AppModel::Toast::failure(*clash));
                sync.writeLocalSpecSheet(model.specSheet.get().render(model.now()));
                if (!editedSince) sync.setPending({});
                if (done) done();
            };
        } catch (...) {
            if (auto text = sheetLostText(std::current_exception()))
                // Nothing was written anywhere but the local edit; the rows stay pending.
                return [text = std::move(*text), document, done](AppModel& model) {
                    model.specSheetQuestion.set(AppModel::SpecSheetQuestion{text, document});
                    if (done) done();
                };
            // The rows stay pending: the next connect saves them into the workspace's copy
            // instead of reading that older copy over them.
            return [error = ModelText::describe(std::current_exception()), done](AppModel& model) {
                model.specDoc.set(std::nullopt);
                model.cloudError.set(error);
                if (done) done();
            };
        }
    });
}

void WorkspaceSync::answerSpecSheet(std::optional<AppModel::SpecSheetAnswer> answer, AppModel::Done done) {
    model_.seams_.main->assertMain();
    const auto question = model_.specSheetQuestion.get();
    model_.specSheetQuestion.set(std::nullopt);
    const auto cloud = cloud_;
    if (!question || !answer || !cloud) {
        if (done) done();
        return;
    }
    const bool keepLocal = *answer == AppModel::SpecSheetAnswer::keepLocal;
    onSheetWorker([cloud, keepLocal, sheet = model_.specSheet.get(), document = question->document,
                   done = std::move(done)]() -> std::function<void(AppModel&)> {
        try {
            auto loaded = keepLocal ? TessalyCloud::Loaded<SpecSheet>{sheet, cloud->replaceSpecSheet(sheet, document)}
                                    : cloud->reloadSpecSheet(document);
            return [loaded = std::move(loaded), keepLocal, sheet, done](AppModel& model) {
                WorkspaceSync& sync = *model.workspaceSync_;
                model.specDoc.set(loaded.document);
                // An edit made while the answer was carried out stays, pending, for its own save.
                const bool editedSince = model.specSheet.get() != sheet;
                if (!keepLocal && !editedSince) model.specSheet.set(loaded.record);
                if (!editedSince) {
                    sync.writeLocalSpecSheet(keepLocal ? model.specSheet.get().render(model.now()) : loaded.document.content);
                    sync.setPending({});
                }
                model.toast.set(AppModel::Toast::report(
                    keepLocal ? fmt::format("your Spec Sheet was written to the workspace's \"{}\"", loaded.document.title)
                              : fmt::format("the Spec Sheet is now the workspace's \"{}\"", loaded.document.title)));
                if (done) done();
            };
        } catch (...) {
            return [error = ModelText::describe(std::current_exception()), done](AppModel& model) {
                model.cloudError.set(error);
                if (done) done();
            };
        }
    });
}

void WorkspaceSync::refreshSpecSheet(AppModel::Done done) {
    model_.seams_.main->assertMain();
    const auto cloud = cloud_;
    const auto& document = model_.specDoc.get();
    // An edit not yet in the workspace, a question not yet answered, or work of this machine on
    // its way there each decide themselves what of the workspace's sheet comes in.
    const auto settled = [](const WorkspaceSync& sync) {
        return sync.cloud_ && sync.specPending_.empty() && sync.sheetWork_ == 0 && !sync.model_.specSheetQuestion.get();
    };
    if (!cloud || !document || refreshing_ || !settled(*this)) {
        if (done) done();
        return;
    }
    refreshing_ = true;
    model_.onWorker([cloud, document = *document, sheet = model_.specSheet.get(), settled,
                     done = std::move(done)]() -> std::function<void(AppModel&)> {
        std::optional<TessalyCloud::Loaded<SpecSheet>> loaded;
        try {
            loaded = cloud->reloadSpecSheet(document);
        } catch (...) {
            // Nothing asked for it: what is on show stays, and the next save or connect meets
            // whatever failed here.
        }
        return [cloud, document, sheet, settled, loaded = std::move(loaded), done](AppModel& model) {
            WorkspaceSync& sync = *model.workspaceSync_;
            sync.refreshing_ = false;
            // Whatever happened here meanwhile (an edit, a connect, signing out) decides instead.
            const bool unchangedHere = settled(sync) && sync.cloud_ == cloud && model.specDoc.get() == document &&
                                       model.specSheet.get() == sheet;
            const bool changedThere =
                loaded && (loaded->document.updatedAt != document.updatedAt || loaded->document.content != document.content);
            if (unchangedHere && changedThere) {
                // The sheet on show is what this machine last read: rows the workspace lost
                // since, or a table of it that no longer reads, wait for the engineer's word.
                if (auto refused = refusedText(*loaded, sheet))
                    model.specSheetQuestion.set(AppModel::SpecSheetQuestion{std::move(*refused), loaded->document});
                else
                    sync.adoptWorkspaceSheet(loaded->record, loaded->document, 0);
            }
            if (done) done();
        };
    });
}

void WorkspaceSync::saveSpecRow(SpecRow row, AppModel::Done done) {
    model_.seams_.main->assertMain();
    const std::string id = row.id;
    keepRowBefore(id);
    // The engineer's edit is the row as it now stands: a cell emptied here is emptied.
    SpecSheet sheet = model_.specSheet.get();
    const auto found = std::find_if(sheet.rows.begin(), sheet.rows.end(),
                                    [&](const SpecRow& existing) { return existing.id == id; });
    if (found != sheet.rows.end())
        *found = std::move(row);
    else
        sheet.rows.push_back(std::move(row));
    model_.specSheet.set(std::move(sheet));
    saveSheet(id, std::move(done));
}

void WorkspaceSync::markSpecRowChecked(std::string id, AppModel::Done done) {
    model_.seams_.main->assertMain();
    SpecSheet sheet = model_.specSheet.get();
    const auto found = std::find_if(sheet.rows.begin(), sheet.rows.end(),
                                    [&](const SpecRow& existing) { return existing.id == id; });
    if (found == sheet.rows.end()) {
        if (done) done();
        return;
    }
    keepRowBefore(id);
    found->lastVerified = Support::localDay(model_.now());
    model_.specSheet.set(std::move(sheet));
    saveSheet(id, std::move(done));
}

} // namespace TessalyModel
