#include "core/delivery/DeliverySite.hpp"

#include "core/sheet/Naming.hpp"
#include "support/files/HomePath.hpp"
#include "support/text/Text.hpp"

#include <algorithm>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

// A piece of a path must stay one folder level: "." or ".." (or nothing) would climb out of
// the destination, a "/" would add levels.
std::string pathPiece(std::string piece) {
    for (char& c : piece)
        if (c == '/' || c == '\0') c = '_';
    if (piece.empty() || piece == "." || piece == "..") return "_";
    return piece;
}

// The names beside `name` that tell this run apart: its start time to the minute, then with
// the first characters of its id too. The name is cut first, so the time always fits.
std::vector<std::string> namesBeside(const std::string& name, const PrintRun& run, std::size_t extension = 0) {
    std::string time;
    if (run.startedAt.size() >= 16 && run.startedAt[10] == 'T') {
        time = run.startedAt.substr(11, 5);
        std::replace(time.begin(), time.end(), ':', '.');
    }
    const std::string id = Support::Text::graphemePrefix(run.id, 8);
    const auto beside = [&](const std::string& suffix) {
        return pathPiece(Naming::cutToBytes(name, Naming::maxNameBytes - extension - suffix.size()) + suffix);
    };
    if (time.empty()) return {beside(" " + id)};
    return {beside(" " + time), beside(" " + time + " " + id)};
}

} // namespace

std::string DeliverySite::zipFolderName(const PrintRun& run) {
    // Short enough that the archive's name (" - 2026-03-14 22.05.zip", and a run id's first
    // characters when kept beside another) still fits in a file name.
    return pathPiece(Naming::sanitize(run.session, 40));
}

std::optional<DeliverySite> DeliverySite::of(const PrintRun& run, const DeliveryDestination& destination,
                                             const NamingContext& context) {
    DeliverySite site;
    switch (destination.kind) {
    case DeliveryDestination::Kind::folder: {
        site.root = fs::path(Support::HomePath::expand(destination.root)).lexically_normal();
        if (!site.root.has_filename() && site.root != site.root.root_path()) site.root = site.root.parent_path();
        // Naming gives one plain name a level; a NUL in the pattern would end the path early.
        std::string relative = Naming::folder(destination.pattern, context);
        std::replace(relative.begin(), relative.end(), '\0', '_');
        site.place = (site.root / relative).lexically_normal();
        if (!site.place.has_filename()) site.place = site.place.parent_path();
        for (const auto& name : namesBeside(site.place.filename().string(), run))
            site.beside.push_back(site.place.parent_path() / name);
        return site;
    }
    case DeliveryDestination::Kind::zip: {
        const std::string stem = zipFolderName(run) + " - " + Support::Text::graphemePrefix(run.startedAt, 10);
        return ofArchive(run, fs::path(Support::HomePath::expand(destination.root)) / pathPiece(stem + ".zip"));
    }
    case DeliveryDestination::Kind::cloud:
        break;
    }
    return std::nullopt;
}

DeliverySite DeliverySite::ofArchive(const PrintRun& run, const fs::path& archive) {
    DeliverySite site;
    site.archive = true;
    site.top = zipFolderName(run);
    site.root = archive.parent_path();
    site.place = archive;
    const std::string extension = archive.extension().string();
    for (const auto& name : namesBeside(archive.stem().string(), run, extension.size()))
        site.beside.push_back(site.root / pathPiece(name + extension));
    return site;
}

std::optional<PlaceJudgement> DeliverySite::judge(const fs::path& at, const PrintRun& run,
                                                  const std::map<std::string, std::string>& digests,
                                                  const std::string& own) const {
    if (archive) return PlaceJudgement::ofArchive(at, top);
    // The root is followed as the engineer chose it (a link to a folder); nothing below it is.
    return PlaceJudgement::ofFolder(at, at == root, run, digests, own, knownAt(at));
}

std::optional<PlaceJudgement> DeliverySite::judge(int held, const fs::path& at, const PrintRun& run,
                                                  const std::map<std::string, std::string>& digests,
                                                  const std::string& own) const {
    if (archive) return PlaceJudgement::ofArchive(held, at.filename().string(), top);
    return PlaceJudgement::ofFolder(held, run, digests, own, knownAt(at));
}

std::vector<PlacementRecord> DeliverySite::knownAt(const fs::path& at) const {
    // As the record spells its place: nothing is resolved.
    const auto spelt = [](const fs::path& path) {
        const fs::path normal = path.lexically_normal();
        return normal.has_filename() ? normal : normal.parent_path();
    };
    std::vector<PlacementRecord> there;
    for (const auto& record : known)
        if (spelt(record.place) == spelt(at)) there.push_back(record);
    return there;
}

} // namespace TessalyCore
