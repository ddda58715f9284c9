// fuzz: KeloAPIKit
// Hostile text the kit reads: the first byte picks a reader, the rest is the text.
//  0: a URL, and (after the first line feed) a base to resolve it against;
//  1: a Content-Disposition value;
//  2: a device's directory listing as its shell prints it;
//  3: a block edit of a structured document: block id, route, two fields, each on a line of its
//     own, then the document;
//  4: a site document;
//  5: what someone typed about a new app.
// None of them crashes or throws beyond its contract, and what each gives keeps its promises.

#include "platform/code/AppIntake.hpp"
#include "platform/devices/DeviceFileEntry.hpp"
#include "platform/devices/ShellFileSource.hpp"
#include "platform/documents/DocBlockEdit.hpp"
#include "platform/foundation/KeloError.hpp"
#include "platform/foundation/RawDownload.hpp"
#include "platform/foundation/URL.hpp"
#include "platform/memory/AppIntakeText.hpp"
#include "platform/memory/BlockEdits.hpp"
#include "platform/memory/DirectiveLine.hpp"
#include "platform/memory/SiteDocText.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace KeloAPIKit;

namespace {

// The text up to the next line feed, which `text` then starts after.
std::string_view nextLine(std::string_view& text) {
    const std::size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    return line;
}

void check(bool promise) {
    if (!promise) std::abort();
}

// A URL that parses reads back as itself, and a resolved one is absolute.
void readURL(std::string_view text) {
    const std::string_view reference = nextLine(text);
    const std::optional<URL> url = URL::parse(reference);
    if (url) {
        const std::optional<URL> again = URL::parse(url->text());
        check(again && *again == *url && again->scheme() == url->scheme() && again->host() == url->host() &&
              again->port() == url->port() && again->path() == url->path() && again->query() == url->query() &&
              again->fragment() == url->fragment());
    }
    if (const std::optional<URL> base = URL::parse(text)) {
        if (const std::optional<URL> resolved = URL::parse(reference, *base)) {
            check(resolved->hasScheme());
            const std::optional<URL> again = URL::parse(resolved->text());
            check(again && *again == *resolved);
        }
    }
}

// A file name is one a caller can join to a folder.
void readContentDisposition(std::string_view text) {
    const std::optional<std::string> name = contentDispositionFilename(std::string(text));
    if (!name) return;
    check(!name->empty() && *name != "." && *name != "..");
    check(name->find_first_of("/\\") == std::string::npos);
    check(std::ranges::none_of(*name, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }));
    check(name->front() != ' ' && name->front() != '\t' && name->back() != ' ' && name->back() != '\t');
}

void readListing(std::string_view text) {
    for (const DeviceFileEntry& entry : ShellFileSource::parseListing(text, "/srv/data"))
        check(!entry.name.empty() && !(entry.isDirectory && entry.size && *entry.size < 0));
}

std::string joinedLines(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t at = from; at < to; ++at) {
        if (at > from) text += '\n';
        text += lines[at];
    }
    return text;
}

// Lines an edit does not touch come back byte for byte; a block that is not there is refused.
void editBlock(std::uint8_t choice, std::string_view text) {
    const std::string blockId(nextLine(text));
    const std::string_view route = nextLine(text);
    const std::string first(nextLine(text));
    const std::string second(nextLine(text));
    const std::string_view content = text;
    const std::optional<std::string> on = route.empty() ? std::nullopt : std::optional<std::string>(route);

    DocBlockEdit edit;
    switch (choice % 6) {
    case 0: edit = DocBlockEdit::setText(first, on); break;
    case 1: edit = DocBlockEdit::setAttr(first, second, on); break;
    case 2: edit = DocBlockEdit::replace(first + "\n" + second, on); break;
    case 3: edit = DocBlockEdit::insertAfter(first, on); break;
    case 4: edit = DocBlockEdit::remove(on); break;
    default: edit = DocBlockEdit::move(first, on); break;
    }
    (void)edit.missingField();
    try {
        (void)edit.body(blockId).encoded();
    } catch (const KeloError&) {
        // A request body holds the caller's text, which need not be UTF-8; it is never sent then.
    }
    (void)slideCount(content);

    const std::vector<std::string_view> lines = DirectiveLine::splitLines(content);
    for (std::string_view line : lines) (void)directiveAttributes(DirectiveLine::trimmed(line));
    const std::optional<BlockRange> block = findBlock(lines, blockId, on);
    if (block) check(block->first <= block->last && block->last < lines.size());

    std::string edited;
    try {
        edited = applyBlockEdit(content, blockId, edit);
    } catch (const KeloError& failure) {
        check(failure.kind() == KeloErrorKind::rejected);
        check(!block || edit.op == DocBlockOp::move);
        return;
    }
    check(block.has_value());
    if (edit.op == DocBlockOp::move) return;
    check(edited.starts_with(joinedLines(lines, 0, block->first)));
    check(edited.ends_with(joinedLines(lines, block->last + 1, lines.size())));
}

// Scanning never throws; setting the accent twice is setting it once, and keeps the lock.
void readSiteDoc(std::string_view content) {
    const SiteDocScan scan = SiteDocText::pageRoutes(content);
    const auto lineCount = static_cast<std::int64_t>(DirectiveLine::splitLines(content).size());
    for (const AppSiteBlock& block : scan.blocks)
        check(block.startLine() >= 1 && block.endLine() <= lineCount && block.startLine() <= block.endLine());
    const bool locked = SiteDocText::isSiteAccentLocked(content);
    if (const std::optional<std::string> accented = SiteDocText::setSiteAccent(content, "teal")) {
        check(SiteDocText::setSiteAccent(*accented, "teal") == accented);
        check(SiteDocText::isSiteAccentLocked(*accented) == locked);
    }
}

// A slug is never empty, has no "-" at either end nor two in a row, and is its own slug.
void checkSlug(const std::string& slug) {
    check(!slug.empty() && slug.front() != '-' && slug.back() != '-' && slug.find("--") == std::string::npos);
    check(AppIntakeText::appSlug(slug) == slug);
}

void readAppText(std::string_view text) {
    (void)AppIntakeText::languageForPath(text);
    checkSlug(AppIntakeText::appSlug(text));
    const std::string_view request = Support::Text::trimmed(text);
    if (request.empty()) return;
    const AppIntake intake = AppIntakeText::parseAppIntake(request);
    check(intake.name == AppIntakeText::appSlug(intake.title));
    checkSlug(intake.name);
    const std::vector<std::string>& colors = AppIntake::colorKeys();
    check(std::ranges::find(colors, intake.color) != colors.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 6) {
    case 0: readURL(text); break;
    case 1: readContentDisposition(text); break;
    case 2: readListing(text); break;
    case 3: editBlock(static_cast<std::uint8_t>(data[0] / 6), text); break;
    case 4: readSiteDoc(text); break;
    default: readAppText(text); break;
    }
    return 0;
}
