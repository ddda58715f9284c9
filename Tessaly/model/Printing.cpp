#include "Tessaly/model/Printing.hpp"

#include "Tessaly/model/ModelText.hpp"
#include "core/print/PrintRunner.hpp"
#include "core/print/RunFolder.hpp"
#include "Tessaly/model/SessionBuilding.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <fmt/ranges.h>

namespace TessalyModel {

namespace {

using namespace TessalyCore;
namespace fs = std::filesystem;

constexpr const char* masteringSource = "Print Bus - Unlimited";

/// The words of the solos the run's prints were made under ("soloed in the session: Drum Kit"),
/// each track once in the order met; empty when none was soloed.
std::string soloNote(const PrintRun& run) {
    std::vector<std::string> tracks;
    for (const PrintReceipt& receipt : run.receipts)
        for (const std::string& track : receipt.soloedInSession.value_or(std::vector<std::string>{}))
            if (std::find(tracks.begin(), tracks.end(), track) == tracks.end()) tracks.push_back(track);
    return tracks.empty() ? "" : PrintReceipt::soloedText(tracks);
}

/// What the run's prints say of a session holding two songs or two takes of a stem; empty when
/// none says anything.
std::string mixedNote(const PrintRun& run) {
    for (const PrintReceipt& receipt : run.receipts)
        if (receipt.mixedSession) return *receipt.mixedSession;
    return {};
}

/// True when a print of the run sums the tracks of two songs or more.
bool twoSongs(const PrintRun& run) {
    return std::any_of(run.receipts.begin(), run.receipts.end(),
                       [](const PrintReceipt& receipt) { return receipt.songsInSession.has_value(); });
}

} // namespace

void Printing::printToMastering(const std::optional<std::string>& engineer) {
    const auto& rows = model_.specSheet.get().rows;
    const SpecRow* chosen = nullptr;
    const std::string wanted = engineer ? Support::Text::lowercased(*engineer) : "";
    for (const SpecRow& row : rows)
        if (row.kind == "mastering" && (!engineer || Support::Text::lowercased(row.target).find(wanted) != std::string::npos)) {
            chosen = &row;
            break;
        }
    // A named engineer that no target mentions still gets the first mastering row.
    for (const SpecRow& row : rows)
        if (!chosen && row.kind == "mastering") chosen = &row;
    if (!chosen) {
        model_.toast.set(AppModel::Toast::failure("no mastering row in the Spec Sheet"));
        return;
    }
    PrintList list = PrintList::masteringHandoff(*chosen, masteringSource);
    const std::string name = list.name;
    auto lists = model_.printLists.get();
    lists.push_back(std::move(list));
    model_.printLists.set(std::move(lists));
    model_.selectedList.set(name);
    startPrint(std::nullopt, {});
}

std::string Printing::eventLine(const PrintEvent& event) {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, PrintEvent::Started>) {
                return "\u25B6 " + e.version;
            } else if constexpr (std::is_same_v<E, PrintEvent::Printed>) {
                return "  bounced " + e.version + ": " + ModelText::joined(e.files);
            } else if constexpr (std::is_same_v<E, PrintEvent::Measured>) {
                return std::string("  ") + (e.receipt.verdict.pass ? "\u2713" : "\u2717") + " " + e.receipt.file +
                       " \u2014 " + e.receipt.summary();
            } else if constexpr (std::is_same_v<E, PrintEvent::Failed>) {
                return "  \u2717 " + e.version + ": " + e.reason;
            } else if constexpr (std::is_same_v<E, PrintEvent::Muted>) {
                return "  muted " + ModelText::joined(e.tracks);
            } else if constexpr (std::is_same_v<E, PrintEvent::Warned>) {
                return "  \u26A0\uFE0E " + e.version + ": " + e.warning;
            } else if constexpr (std::is_same_v<E, PrintEvent::RestoredMutes>) {
                return "  un-muted " + ModelText::joined(e.tracks) +
                       (e.leftByEarlierRun ? ", which an earlier print left muted" : "");
            } else if constexpr (std::is_same_v<E, PrintEvent::NotSaved>) {
                return "  \u2717 " + ModelText::notSaved(e.what, e.folder, e.reason);
            } else {
                return fmt::format("done: {} passed, {} failed", e.passed, e.failed);
            }
        },
        event.value);
}

void Printing::startPrint(std::optional<std::vector<PrintVersion>> versions, std::string note) {
    model_.seams_.main->assertMain();
    const auto client = model_.client();
    const auto& state = model_.ptsl.get();
    if (!client || !state.session) {
        model_.toast.set(AppModel::Toast::failure(ModelText::notConnected));
        return;
    }
    if (model_.isPrinting.get()) return;
    const PrintList* list = model_.currentList();
    if (!list) return;
    if ((versions ? *versions : list->enabledVersions()).empty()) {
        model_.toast.set(AppModel::Toast::failure("no version of " + list->name + " to print; nothing printed"));
        return;
    }

    const auto& current = model_.project.get();
    const std::string& sessionName = state.session->name;
    PrintRunner::Job job{*list,
                         std::move(versions),
                         model_.specSheet.get(),
                         current ? current->outputFolder : fs::path(model_.defaultDeliveryRoot()),
                         NamingContext(current ? current->artist : "",
                                       current && !current->title.empty() ? current->title : sessionName,
                                       current ? current->client : "", sessionName, model_.now()),
                         *state.session,
                         state.version};
    // A muted folder stands for what was built into the session being printed, never for what
    // the last scan planned: that may be the next song's stems, not built yet.
    job.built = model_.sessionBuilding_->builtIn(*state.session);
    job.mixedSession = model_.mixedSession.get();
    job.mixedSessionForClient = model_.sessionBuilding_->mixedSessionForClient();
    job.songsInSession = model_.sessionBuilding_->songsInSession();
    model_.isPrinting.set(true);
    model_.events.set(note.empty() ? std::vector<std::string>{} : std::vector<std::string>{"\u26A0\uFE0E " + note});
    model_.printWarnings.set({});
    // The last run's receipts are not this print's: the pane fills again as its prints are measured.
    model_.printReceipts.set({});
    printStop_ = std::make_shared<std::stop_source>();
    giveUp_ = std::make_shared<std::stop_source>();
    givingUp_ = {};
    job.giveUp = giveUp_->get_token();
    model_.onWorker([weak = model_.weak_from_this(), main = model_.seams_.main, client, job = std::move(job),
                     stop = printStop_, store = model_.store(), exports = model_.exportTemporaries(), startedAt = model_.now(),
                     mutes = model_.mutesLedger(), note]() mutable {
        job.directory = RunFolder::claim(job.directory, startedAt);
        if (!job.built) job.built = store.loadBuild(job.session.name, job.session.path);
        // Noted in the user's state before each mute, as the road notes it, so what a print the
        // DAW stopped answering in left muted is un-muted before the next print of the session,
        // the app's or the road's, in a later launch too. The note has one writer at a time: the
        // print waits for an un-muting of it under way and holds the turn until it is done.
        std::optional<MutesLedger::Turn> turn;
        try {
            turn = mutes.turn(job.session.name, job.session.path, true);
        } catch (const std::exception& error) {
            note += (note.empty() ? "" : " \u00B7 ") + std::string(error.what());
        }
        const MutesLedger::Found left = mutes.read(job.session.name, job.session.path);
        job.mutesLeft = left.tracks;
        job.noteMutes = [&mutes, session = job.session](const std::vector<std::string>& tracks) {
            mutes.keep(MutesLeft{session.name, session.path, tracks});
        };
        if (left.said) {
            note += (note.empty() ? "" : " \u00B7 ") + *left.said;
            main->post([weak, line = "\u26A0\uFE0E " + *left.said] {
                if (const auto model = weak.lock()) {
                    auto lines = model->events.get();
                    lines.push_back(line);
                    model->events.set(std::move(lines));
                }
            });
        }
        std::vector<std::string> unsaved;
        const auto appendLine = [&](const PrintEvent& event) {
            if (const auto* missing = std::get_if<PrintEvent::NotSaved>(&event.value))
                unsaved.push_back(ModelText::notSaved(missing->what, missing->folder, missing->reason));
            const auto* warned = std::get_if<PrintEvent::Warned>(&event.value);
            const auto* measured = std::get_if<PrintEvent::Measured>(&event.value);
            main->post(
                [weak, line = eventLine(event),
                 warning = warned ? std::optional(warned->version + ": " + warned->warning) : std::nullopt,
                 receipt = measured ? std::optional(measured->receipt) : std::nullopt] {
                    if (const auto model = weak.lock()) {
                        auto lines = model->events.get();
                        lines.push_back(line);
                        model->events.set(std::move(lines));
                        if (warning) {
                            auto warnings = model->printWarnings.get();
                            warnings.push_back(*warning);
                            model->printWarnings.set(std::move(warnings));
                        }
                        if (receipt) {
                            auto receipts = model->printReceipts.get();
                            receipts.push_back(*receipt);
                            model->printReceipts.set(std::move(receipts));
                        }
                    }
                });
        };
        PrintRun run = PrintRunner(client, exports).run(job, stop->get_token(), appendLine);
        try {
            store.saveRun(run);
        } catch (const std::exception& error) {
            // The run stays in the model for this launch only.
            unsaved.push_back(ModelText::notSaved("the run", store.root() / "runs", error.what()));
        }
        if (!unsaved.empty()) note += (note.empty() ? "" : " \u00B7 ") + fmt::format("{}", fmt::join(unsaved, " \u00B7 "));
        // A DAW that stopped answering is not read after the print: each read would fail at once,
        // and what the windows show stays until the connection's watch finds the DAW answering.
        // Nor is one given up on, which would keep a quit waiting for it.
        const bool unanswered = client->lastRequestUnanswered() || job.giveUp.stop_requested();
        return [run = std::move(run), note, unanswered](AppModel& model) {
            model.currentRun.set(run);
            model.printReceipts.set(run.receipts);
            auto all = model.runs.get();
            all.insert(all.begin(), run);
            model.runs.set(std::move(all));
            // A version that could not be printed counts beside the prints, so a run whose
            // versions never reached the DAW reads "0/2 passed".
            const auto finish = [weak = model.weak_from_this(), passed = run.passed(),
                                 count = run.receipts.size() + run.failures.size(),
                                 anyFailed = !run.failures.empty(), note, solo = soloNote(run),
                                 mixed = mixedNote(run), songs = twoSongs(run)] {
                if (const auto model = weak.lock()) {
                    model->isPrinting.set(false);
                    // A version that failed its check or was not printed, a name that matched
                    // nothing, or prints of a soloed track alone or of two songs are something to
                    // act on, not a passing report. Two takes of a stem may be meant: said only.
                    auto text = fmt::format("{}/{} passed", passed, count) + (solo.empty() ? "" : " \u00B7 " + solo) +
                                (mixed.empty() ? "" : " \u00B7 " + mixed) + (note.empty() ? "" : " \u00B7 " + note);
                    const bool failed = static_cast<std::size_t>(passed) < count || anyFailed || !note.empty() ||
                                        !solo.empty() || songs;
                    model->toast.set(failed ? AppModel::Toast::failure(std::move(text))
                                            : AppModel::Toast::report(std::move(text)));
                }
            };
            if (unanswered) finish();
            else model.refreshPTSL(finish);
        };
    });
}

void Printing::undoMutesLeft(std::optional<PTSLKit::PTSLClient::SessionFacts> facts) {
    model_.seams_.main->assertMain();
    const auto client = model_.client();
    // A print takes them back itself before it prints anything, and says so; a taking back
    // under way says what it did.
    if (!client || model_.isPrinting.get() || undoing_) return;
    undoing_ = true;
    model_.onWorker([client, mutes = model_.mutesLedger(), known = model_.ptsl.get().session,
                     facts = std::move(facts)]() mutable -> std::function<void(AppModel&)> {
        std::vector<std::string> lines;
        bool failed = false;
        // Which tracks stay muted, and why, where none is taken back.
        const auto stay = [&](const std::vector<std::string>& tracks, const std::string& why) {
            lines.push_back(fmt::format("{} stay{} muted, which an earlier print left muted: {}",
                                        ModelText::joined(tracks), tracks.size() == 1 ? "s" : "", why));
            failed = true;
        };
        try {
            if (!facts) facts = client->sessionFacts();
        } catch (...) {
            // Which session the DAW holds now is not known: the note of the one last seen is
            // said, never acted on.
            const std::string why = ModelText::describe(std::current_exception());
            if (known)
                if (const MutesLedger::Found left = mutes.read(known->name, known->path); !left.tracks.empty())
                    stay(left.tracks, fmt::format("the session could not be read to take them back ({}); the "
                                                  "next print takes them back",
                                                  why));
        }
        // No note, nothing to ask the DAW or to take a turn for.
        if (facts && mutes.read(facts->name, facts->path) != MutesLedger::Found{}) {
            // One writer of the note at a time: a print of the session under way (the road's, say)
            // takes them back itself, and this waits for nothing.
            std::optional<MutesLedger::Turn> turn;
            std::optional<std::string> untaken;
            try {
                turn = mutes.turn(facts->name, facts->path, false);
                if (!turn) untaken = "a print of the session is under way, which takes them back before it prints";
            } catch (const std::exception& error) {
                untaken = error.what();
            }
            const MutesLedger::Found left = mutes.read(facts->name, facts->path);
            if (left.said) lines.push_back("\u26A0\uFE0E " + *left.said);
            if (untaken && !left.tracks.empty()) {
                stay(left.tracks, *untaken);
            } else if (!untaken && left.note) {
                PrintRunner(client).undoMutesLeft(
                    left.tracks,
                    // Removed only while it holds what was read here.
                    [&mutes, &left](const std::vector<std::string>&) { mutes.forget(*left.note); },
                    [&](const PrintEvent& event) {
                        failed = failed || std::holds_alternative<PrintEvent::Failed>(event.value);
                        lines.push_back(std::string(Support::Text::trimmed(eventLine(event))));
                    });
                if (failed)
                    lines.push_back(fmt::format("{} stay muted until the next print", ModelText::joined(left.tracks)));
            }
        }
        return [lines = std::move(lines), failed](AppModel& model) {
            model.printing_->undoing_ = false;
            if (lines.empty()) return;
            auto events = model.events.get();
            std::string text;
            for (const std::string& line : lines) {
                events.push_back("  " + line);
                text += (text.empty() ? "" : "\n") + line;
            }
            model.events.set(std::move(events));
            model.toast.set(failed ? AppModel::Toast::failure(std::move(text)) : AppModel::Toast::report(std::move(text)));
        };
    });
}

void Printing::cancelPrint() {
    model_.seams_.main->assertMain();
    if (printStop_ && model_.isPrinting.get()) printStop_->request_stop();
}

void Printing::cancelPrintToQuit() {
    model_.seams_.main->assertMain();
    if (!printStop_ || !model_.isPrinting.get()) return;
    printStop_->request_stop();
    // A DAW that answers un-mutes what the print muted, as for any cancel; one the model shows
    // as not answering is given up on, so the quit does not wait out the answer limit.
    const auto giveUp = giveUp_;
    if (model_.ptslWaiting.get()) giveUp->request_stop();
    givingUp_ = model_.ptslWaiting.observe([giveUp](const std::optional<std::string>& waiting) {
        if (waiting) giveUp->request_stop();
    });
}

} // namespace TessalyModel
