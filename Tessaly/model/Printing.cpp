#include "Tessaly/model/Printing.hpp"

#include "Tessaly/model/ModelText.hpp"
#include "core/print/PrintRunner.hpp"
#include "core/print/RunFolder.hpp"
#include "Tessaly/model/SessionBuilding.hpp"
#include "support/process/ProgramVersion.hpp"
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

/// What a taking back or an answer about mutes did, at the end of the events and as the toast;
/// nothing where it did nothing to say.
void sayMutes(AppModel& model, const std::vector<std::string>& lines, bool failed) {
    if (lines.empty()) return;
    auto events = model.events.get();
    std::string text;
    for (const std::string& line : lines) {
        events.push_back("  " + line);
        text += (text.empty() ? "" : "\n") + line;
    }
    model.events.set(std::move(events));
    model.toast.set(failed ? AppModel::Toast::failure(std::move(text)) : AppModel::Toast::report(std::move(text)));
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
    WaitingPrint asked{job.versions, note};
    model_.onWorker([weak = model_.weak_from_this(), main = model_.seams_.main, client, job = std::move(job),
                     stop = printStop_, store = model_.store(), exports = model_.exportTemporaries(), startedAt = model_.now(),
                     mutes = model_.mutesLedger(), note, own = ownRuns_, asked = std::move(asked),
                     answered = std::exchange(answered_, std::nullopt)]() mutable -> std::function<void(AppModel&)> {
        if (!job.built) job.built = store.loadBuild(job.session.name, job.session.path);
        const auto say = [&main, &weak](const std::string& line) {
            main->post([weak, line] {
                if (const auto model = weak.lock()) {
                    auto lines = model->events.get();
                    lines.push_back(line);
                    model->events.set(std::move(lines));
                }
            });
        };
        // Where nothing is printed, the print ends saying why, and no run is made.
        const auto unprinted = [](std::string why) {
            return [why = std::move(why)](AppModel& model) {
                model.isPrinting.set(false);
                auto lines = model.events.get();
                lines.push_back("  \u2717 " + why);
                model.events.set(std::move(lines));
                model.toast.set(AppModel::Toast::failure(why));
            };
        };
        // Noted in the user's state before each mute, as the road notes it, so what a print the
        // DAW stopped answering in left muted is known to the next print of the session, the
        // app's or the road's, in a later launch too. The note has one writer at a time: the
        // print waits, saying so, for another print of the session (the road's, say), until it
        // is stopped, and holds the turn until it is done.
        std::optional<MutesLedger::Turn> turn;
        try {
            turn = mutes.turn(job.session.name, job.session.path, stop->get_token(), [&] {
                say(fmt::format("  waiting for another print of the session \u201C{}\u201D to end: it holds the note "
                                "of the tracks its print mutes",
                                job.session.name));
            });
            if (!turn)
                return unprinted("nothing printed: stopped while waiting for another print of the session to end");
        } catch (const std::exception& error) {
            note += (note.empty() ? "" : " \u00B7 ") + std::string(error.what());
        }
        const MutesLedger::Found left = mutes.read(job.session.name, job.session.path);
        if (left.said) {
            note += (note.empty() ? "" : " \u00B7 ") + *left.said;
            say("\u26A0\uFE0E " + *left.said);
        }
        if (left.note) {
            job.mutesFound = left.note;
            // A note a print of this launch left is its own to take back; any other is the
            // engineer's, asked about before anything prints while a noted track plays silent.
            if (own.contains(left.note->run.value_or(""))) {
                job.mutesAnswer = PrintRunner::Job::MutesAnswer::takeBack;
            } else if (answered && answered->note == *left.note) {
                job.mutesAnswer = answered->answer;
            } else {
                std::optional<MutesLeft::InSession> now;
                try {
                    now = left.note->inSession(client->trackList(stop->get_token()));
                } catch (...) {
                    // The run says what could not be read, and prints nothing.
                }
                if (now && !now->settled())
                    return [question = AppModel::MutesQuestion{PrintRunner::mutesQuestion(*left.note, *now),
                                                               *left.note, true},
                            asked = std::move(asked)](AppModel& model) mutable {
                        model.isPrinting.set(false);
                        auto lines = model.events.get();
                        lines.push_back("  \u2717 nothing printed: " + question.text);
                        model.events.set(std::move(lines));
                        model.printing_->waitingPrint_ = std::move(asked);
                        model.mutesQuestion.set(std::move(question));
                    };
            }
        }
        job.noteMutes = [&mutes](const MutesLeft& kept) {
            MutesLeft stamped = kept;
            if (!stamped.tracks.empty()) stamped.program = "Tessaly " + std::string(Support::ProgramVersion::number());
            mutes.keep(stamped);
        };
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
        // The run's own folder is claimed only once it prints: a print that asks first leaves none.
        job.directory = RunFolder::claim(job.directory, startedAt);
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
            model.printing_->ownRuns_.insert(run.id);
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
    // A print settles the note itself before it prints anything, and says so; a taking back
    // under way says what it did.
    if (!client || model_.isPrinting.get() || undoing_) return;
    undoing_ = true;
    model_.onWorker([client, mutes = model_.mutesLedger(), known = model_.ptsl.get().session, facts = std::move(facts),
                     own = ownRuns_]() mutable -> std::function<void(AppModel&)> {
        std::vector<std::string> lines;
        bool failed = false;
        std::optional<AppModel::MutesQuestion> question;
        // Which tracks stay muted, and why, where none is taken back.
        const auto stay = [&](const MutesLeft& note, const std::string& why) {
            lines.push_back(fmt::format("{} stay{} muted, which {} left muted: {}", ModelText::joined(note.tracks),
                                        note.tracks.size() == 1 ? "s" : "", note.leftBy(), why));
            failed = true;
        };
        try {
            if (!facts) facts = client->sessionFacts();
        } catch (...) {
            // Which session the DAW holds now is not known: the note of the one last seen is
            // said, never acted on.
            const std::string why = ModelText::describe(std::current_exception());
            if (known)
                if (const MutesLedger::Found left = mutes.read(known->name, known->path); left.note)
                    stay(*left.note, fmt::format("the session could not be read to take them back ({}); the next "
                                                 "print asks about them",
                                                 why));
        }
        // No note, nothing to ask the DAW or to take a turn for.
        if (facts && mutes.read(facts->name, facts->path) != MutesLedger::Found{}) {
            // One writer of the note at a time: a print of the session under way (the road's, say)
            // settles it itself, and this waits for nothing.
            std::optional<MutesLedger::Turn> turn;
            std::optional<std::string> untaken;
            try {
                turn = mutes.turn(facts->name, facts->path, false);
                if (!turn) untaken = "a print of the session is under way, which asks about them before it prints";
            } catch (const std::exception& error) {
                untaken = error.what();
            }
            const MutesLedger::Found left = mutes.read(facts->name, facts->path);
            if (left.said) lines.push_back("\u26A0\uFE0E " + *left.said);
            if (untaken && left.note) {
                stay(*left.note, *untaken);
            } else if (!untaken && left.note && own.contains(left.note->run.value_or(""))) {
                PrintRunner(client).undoMutesLeft(
                    *left.note,
                    // Removed only while it holds what was read here.
                    [&mutes, &left](const MutesLeft&) { mutes.forget(*left.note); },
                    [&](const PrintEvent& event) {
                        failed = failed || std::holds_alternative<PrintEvent::Failed>(event.value);
                        lines.push_back(std::string(Support::Text::trimmed(eventLine(event))));
                    });
            } else if (!untaken && left.note) {
                // Another print's note is the engineer's: asked about while a noted track plays silent.
                try {
                    const auto now = left.note->inSession(client->trackList());
                    if (!now.settled())
                        question = AppModel::MutesQuestion{PrintRunner::mutesQuestion(*left.note, now), *left.note};
                } catch (...) {
                    stay(*left.note, fmt::format("the session's tracks could not be read ({}); the next print asks "
                                                 "about them",
                                                 ModelText::describe(std::current_exception())));
                }
            }
        }
        return [lines = std::move(lines), failed, question = std::move(question)](AppModel& model) {
            model.printing_->undoing_ = false;
            if (question && !model.mutesQuestion.get()) model.mutesQuestion.set(question);
            sayMutes(model, lines, failed);
        };
    });
}

void Printing::answerMutes(std::optional<bool> takeBack) {
    model_.seams_.main->assertMain();
    const auto question = model_.mutesQuestion.get();
    if (!question) return;
    model_.mutesQuestion.set(std::nullopt);
    auto waiting = std::exchange(waitingPrint_, std::nullopt);
    if (!takeBack) return;
    const auto answer = *takeBack ? PrintRunner::Job::MutesAnswer::takeBack : PrintRunner::Job::MutesAnswer::keep;
    // The print that waited carries the answer out itself, before anything of it prints, where
    // the note is still the one answered.
    if (waiting) {
        answered_ = Answered{question->note, answer};
        model_.startPrint(std::move(waiting->versions), std::move(waiting->note));
        return;
    }
    const auto client = model_.client();
    if (!client) {
        model_.toast.set(AppModel::Toast::failure(ModelText::notConnected));
        return;
    }
    model_.onWorker([client, mutes = model_.mutesLedger(), note = question->note, takeBack = *takeBack,
                     answer]() mutable -> std::function<void(AppModel&)> {
        std::vector<std::string> lines;
        bool settled = false;
        std::optional<MutesLedger::Turn> turn;
        try {
            turn = mutes.turn(note.session, note.sessionPath, false);
        } catch (const std::exception& error) {
            lines.push_back(error.what());
        }
        const MutesLedger::Found now = mutes.read(note.session, note.sessionPath);
        if (!turn) {
            if (lines.empty())
                lines.push_back("nothing done: a print of the session is under way, which asks about them itself");
        } else if (now.note != note) {
            // What was answered is no longer what is noted: another print settled it, or kept its own.
            lines.push_back("nothing done: the note of mutes changed since the question");
        } else {
            settled = PrintRunner(client).settleMutes(
                note, answer,
                [&mutes, &note](const MutesLeft&) { mutes.forget(note); },
                [&](const PrintEvent& event) { lines.push_back(std::string(Support::Text::trimmed(eventLine(event)))); });
            if (settled && !takeBack)
                lines.push_back(fmt::format("kept {} as {} are, as you chose", ModelText::joined(note.tracks),
                                            note.tracks.size() == 1 ? "it" : "they"));
        }
        return [lines = std::move(lines), settled](AppModel& model) { sayMutes(model, lines, !settled); };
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
