#pragma once

#include "core/delivery/DeliverySite.hpp"
#include "core/delivery/PlaceJudgement.hpp"
#include "core/print/PrintRun.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace TessalyCore {

/// Where a delivery goes at its site under the engineer's answer, and what it replaces there as
/// judged: chosen from what the place holds, the names beside it judged now. Reads only; blocks on
/// the calling thread.
struct PlaceChoice {
    /// What a delivery does where another run's delivery is.
    enum class Clash {
        refuse,   ///< throw DeliveryError::otherDelivery before anything is written
        replace,  ///< the other run's delivery goes, whole, and this one takes its place
        keepBoth, ///< this one goes beside it, its name followed by the run's start time
    };

    std::filesystem::path where;
    std::optional<PlaceJudgement> replacing{};

    /// The choice no answer is needed for, `held` being what `site`'s place holds for `run`
    /// bringing `digests`: the place where nothing or the run's own delivery is, a name beside
    /// holding the run's own delivery; none where another delivery or someone's files are there.
    static std::optional<PlaceChoice> unasked(const DeliverySite& site, const std::optional<PlaceJudgement>& held,
                                              const PrintRun& run, const std::map<std::string, std::string>& digests);
    /// The choice `held` gives under `clash` (for Keep Both, the names beside judged now). Throws
    /// DeliveryError: otherDelivery (or notADelivery) under refuse, replaceRefused where Replace
    /// cannot prove what it would remove.
    static PlaceChoice of(const DeliverySite& site, const std::optional<PlaceJudgement>& held, const PrintRun& run,
                          Clash clash, const std::map<std::string, std::string>& digests);

    /// `held` is `run`'s own delivery, with nothing under its names that is not its own.
    static bool ownDelivery(const PlaceJudgement& held, const PrintRun& run);
    /// Throws DeliveryError::replaceRefused saying why Replace cannot prove what `place`, holding
    /// `held`, would lose.
    [[noreturn]] static void refuseReplace(const std::filesystem::path& place, const PlaceJudgement& held);
};

} // namespace TessalyCore
