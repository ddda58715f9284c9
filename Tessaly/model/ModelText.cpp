/*
 * Builds the sentences the model shows: failures, print times, runs, lists of names and the
 * question about deliveries already at a destination. The small helpers feed the larger ones, so a
 * run or a long list is worded alike wherever it appears. Nothing is stored between calls, and the
 * question rests only on what its caller found and passed in.
 */
#include "Tessaly/model/ModelText.hpp"

#include "core/print/RunFolder.hpp"
#include "support/text/Text.hpp"
#include "support/time/TimeText.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <fmt/ranges.h>

namespace TessalyModel {

// Rethrowing is the way to reach the exception behind the pointer. The pointer must not be null:
// std::rethrow_exception has no defined behaviour for that.
std::string ModelText::describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

std::string ModelText::joined(const std::vector<std::string>& names) {
    return fmt::format("{}", fmt::join(names, ", "));
}

std::string ModelText::notSaved(std::string_view what, const std::filesystem::path& folder, std::string_view reason) {
    return fmt::format("could not save {} in {}: {}", what, folder.string(), reason);
}

// Text that does not parse as a time is returned as it came, so the reader still sees something.
std::string ModelText::timeText(const std::string& internetDateTime) {
    const auto time = Support::parseInternetDateTime(internetDateTime);
    return time ? TessalyCore::RunFolder::name(*time) : internetDateTime;
}

std::string ModelText::shortRun(const std::string& runId) {
    // Counted in graphemes, not bytes, so a character of several bytes is not cut in two.
    return Support::Text::graphemePrefix(runId, 8);
}

// Falls back to the shortened id when the run is not in the list or has no print time.
std::string ModelText::runNamed(const std::vector<TessalyCore::PrintRun>& runs, const std::string& runId) {
    for (const auto& run : runs)
        if (run.id == runId && !run.startedAt.empty()) return "the run printed " + timeText(run.startedAt);
    return "run " + shortRun(runId);
}

std::string ModelText::someOf(const std::vector<std::string>& names, std::size_t shown) {
    if (names.size() <= shown) return joined(names);
    // "and 1 more" names nothing the line had room for: the last one is shown instead.
    if (names.size() == shown + 1) return joined(names);
    // At least two names are left over here. With `shown` at 3, four names are all listed, and
    // five become "a, b, c and 2 more".
    return joined({names.begin(), names.begin() + static_cast<std::ptrdiff_t>(shown)}) +
           fmt::format(" and {} more", names.size() - shown);
}

ModelText::OtherDeliveryQuestion
ModelText::otherDeliveryQuestion(const std::string& runStartedAt,
                                 const std::vector<TessalyCore::DeliveryEngine::OtherDelivery>& others,
                                 const std::vector<std::string>& notes) {
    // Gathers one paragraph per place, then the notes, then the closing question. A single place
    // that cannot be replaced withdraws Replace for the whole question, because one answer covers
    // them all.
    OtherDeliveryQuestion question;
    for (const auto& other : others) {
        if (!question.text.empty()) question.text += "\n\n";
        // An interrupted delivery gets this sentence alone: what Replace would do there is not
        // told, and the place does not withdraw Replace.
        if (!other.interruptedRunId.empty()) {
            // Carried out from the engineer's own record before anything else happens there.
            question.text += other.place + "\nholds an interrupted delivery of run " + shortRun(other.interruptedRunId) +
                             (other.interruptedReplacing.empty()
                                  ? std::string()
                                  : " (replacing run " + shortRun(other.interruptedReplacing) + ")") +
                             "; Tessaly finishes it or takes it back first";
            continue;
        }
        // Leftovers with no delivery get their own opening. Beside a delivery they are added after
        // it, and in both cases they are listed one per line below.
        if (!other.delivery && !other.leftovers.empty())
            question.text += other.place + "\nholds what an interrupted Tessaly delivery left, whose record you forgot";
        else if (!other.delivery)
            question.text += other.place + "\nholds files that are not a delivery";
        else
            question.text += other.place + "\nholds the delivery of " +
                             (other.startedAt.empty() ? std::string("another run")
                                                      : "the run printed " + timeText(other.startedAt));
        // Each with its run and print time: Replace takes them away, Keep Both goes beside them.
        if (!other.leftovers.empty() && other.delivery)
            question.text += "\nand what an interrupted Tessaly delivery left, whose record you forgot";
        for (const auto& left : other.leftovers)
            question.text += "\n  " + left;
        // A place without Replace gives one reason, the files it would overwrite coming first, and
        // skips the lines on what Replace removes, replaces or keeps.
        if (!other.replaceable) {
            question.replaceable = false;
            if (!other.overwritten.empty())
                question.text += "\nReplace would overwrite " + someOf(other.overwritten) + ": it is not offered.";
            else
                question.text +=
                    "\nIts delivery.kelo cannot be read or was not written by Tessaly: Replace is not offered.";
            continue;
        }
        // What Replace brings again under the same name is said as replaced, never as removed.
        if (!other.removed.empty() || other.replaced.empty())
            question.text += "\nReplace removes " +
                             (other.removed.empty() ? std::string("nothing") : someOf(other.removed));
        // With two names replaced and none removed, only this line appears, saying "prints"; with
        // both lists empty, the line above says "Replace removes nothing".
        if (!other.replaced.empty())
            question.text += fmt::format("\nReplace puts the new {} in place of {}",
                                         other.replaced.size() == 1 ? "print" : "prints", someOf(other.replaced));
        if (!other.kept.empty()) question.text += "\nReplace keeps " + someOf(other.kept);
        // Named like Tessaly's, but only the engineer's own records make a file Tessaly's.
        if (!other.notOurs.empty())
            question.text += "\n" + someOf(other.notOurs) +
                             (other.notOurs.size() == 1 ? " looks" : " look") +
                             " like Tessaly's, but no record of yours says Tessaly put " +
                             (other.notOurs.size() == 1 ? "it" : "them") +
                             " there: not Tessaly's to take, Replace and Keep Both leave " +
                             (other.notOurs.size() == 1 ? "it" : "them") + " as " +
                             (other.notOurs.size() == 1 ? "it is" : "they are");
    }
    // The blank line goes in only when something stands before the note, so a question made of
    // notes alone does not open with one.
    for (const auto& note : notes)
        question.text += (question.text.empty() ? "" : "\n\n") + note;
    const std::string printed = "the run printed " + timeText(runStartedAt);
    // Chosen after the loop, once each place has had its chance to withdraw Replace, so the
    // wording offers only what the whole question allows.
    question.informative =
        question.replaceable
            ? "Replace it with the delivery of " + printed +
                  ", or keep both, this one beside it under a name with its print time?"
            : "Keep both, the delivery of " + printed + " beside it under a name with its print time?";
    return question;
}

} // namespace TessalyModel
