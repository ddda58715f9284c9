#include "core/delivery/ForgottenDeliveries.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/FolderPlacement.hpp"
#include "core/delivery/PlaceJudgement.hpp"
#include "core/delivery/PlaceReach.hpp"
#include "core/delivery/ProvenCopy.hpp"
#include "core/delivery/RecoveryWords.hpp"
#include "support/concurrency/BoundedWork.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace TessalyCore {
namespace {

bool there(int place, const std::string& name) {
    struct stat facts {};
    return !name.empty() && ::fstatat(place, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0;
}

// The key of the place a forgotten delivery's id was kept under ("<key>-<its temporary's>").
DeliveryLedger::Key keyOf(const std::string& id) {
    return {id.substr(0, id.rfind('-'))};
}

} // namespace

std::vector<std::string> ForgottenDeliveries::tidy(const DeliveryLedger& ledger,
                                                   const DeliveryLedger::Forgotten& forgotten, int place) {
    const PlacementRecord& record = forgotten.record;
    std::vector<std::string> lines;
    if (record.archive) {
        // The new archive, or the replaced one it was exchanged with: either whole, with bytes the
        // record gives. Anything else under the name (a copy cut short, someone's file) stays.
        std::vector<std::string> proven{record.placed.empty() ? std::string() : record.placed.front().sha256};
        if (!record.replaced.empty()) proven.push_back(record.replaced.front().sha256);
        for (const auto& name : {record.staging, record.aside}) {
            if (!there(place, name)) continue;
            const auto digest = ProvenCopy::digestAt(place, name);
            if (digest && std::find(proven.begin(), proven.end(), *digest) != proven.end() &&
                ::unlinkat(place, name.c_str(), 0) == 0)
                lines.push_back(RecoveryWords::forgottenTemporaryGone(record, name));
            else
                lines.push_back(RecoveryWords::forgottenTemporaryStays(record, name));
        }
        ::fsync(place);
    } else if (there(place, record.staging)) {
        const auto staging = PlaceJudgement::forgottenStaging(place, record);
        if (staging && FolderPlacement::removeLeft(place, *staging))
            lines.push_back(RecoveryWords::forgottenTemporaryGone(record, record.staging));
        else
            lines.push_back(RecoveryWords::forgottenTemporaryStays(record, record.staging));
    }
    // Let go once nothing under its names is left; its prints there are the next delivery's to name.
    bool left = there(place, record.staging) || there(place, record.aside);
    if (!record.archive)
        for (const auto* files : {&record.placed, &record.replaced})
            for (const auto& file : *files)
                left = left || there(place, file.name);
    if (!left) {
        ledger.forgetForgotten(forgotten.id);
    } else if (!there(place, record.staging) && !there(place, record.aside) &&
               (record.staged != false || !record.aside.empty())) {
        // Its temporaries are gone: a start need not look for them again.
        DeliveryLedger::Forgotten now = forgotten;
        now.record.staged = false;
        now.record.aside.clear();
        ledger.rewriteForgotten(now);
    }
    return lines;
}

std::vector<std::string> ForgottenDeliveries::sweep(const DeliveryLedger& ledger, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    std::vector<std::string> lines;
    for (const auto& forgotten : ledger.forgotten()) {
        // One whose temporaries are known gone leaves its prints to the next delivery there.
        if (forgotten.record.staged == false && forgotten.record.aside.empty()) continue;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0)) break;
        DeliveryLedger::Hold hold;
        try {
            hold = ledger.hold(keyOf(forgotten.id), forgotten.record.place);
        } catch (const DeliveryError&) {
            continue; // a delivery there takes it in hand itself
        }
        // The look and the acts may wait on a silent share: the work owns what it uses.
        const auto said = Support::BoundedWork::run<std::vector<std::string>>(left, [ledger, forgotten, hold, left] {
            const PlaceReach reach = PlaceReach::of(forgotten.record, left);
            if (reach.kind != PlaceReach::Kind::open) {
                if (reach.kind == PlaceReach::Kind::gone) ledger.forgetForgotten(forgotten.id);
                return std::vector<std::string>{};
            }
            return tidy(ledger, forgotten, reach.place->get());
        });
        if (said) lines.insert(lines.end(), said->begin(), said->end());
    }
    return lines;
}

} // namespace TessalyCore
