/*
 * Recognises attachments among the lines of message content and turns them back into lines. split
 * hands each line to parse, which tries an image path first, then a document URL, then a plain
 * link, and whatever parse refuses stays text. imageId and imagePath are two directions of one
 * path format, as docSlug and docURL are for documents, so each pair has to change together. The
 * hash at the end follows the same three alternatives.
 */
#include "platform/collaboration/MessageAttachment.hpp"

#include "platform/collaboration/PathPieces.hpp"
#include "support/coding/RecordHash.hpp"
#include "support/text/PercentCoding.hpp"
#include "support/text/UnicodeSpace.hpp"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace KeloAPIKit {
namespace {

// Letters and numbers in the Unicode sense, judged per user-perceived character by its first
// code point, so an accent written as a combining mark rides on its letter.
bool isIdCharacter(const icu::UnicodeString& cluster) {
    // Compares the whole cluster, so a hyphen carrying a combining mark does not pass here, nor
    // below, where its first code point is no letter.
    if (cluster == "-" || cluster == "_") return true;
    const UChar32 first = cluster.char32At(0);
    return u_hasBinaryProperty(first, UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isValidId(std::string_view id) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(id.data(), static_cast<int32_t>(id.size())));
    UErrorCode status = U_ZERO_ERROR;
    // The root locale keeps the boundaries independent of the user's language settings.
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator no id can be checked, so every id is refused.
    if (U_FAILURE(status)) return false;
    clusters->setText(text);
    for (int32_t start = clusters->first(), end = clusters->next(); end != icu::BreakIterator::DONE;
         start = end, end = clusters->next())
        if (!isIdCharacter(text.tempSubStringBetween(start, end))) return false;
    return true;
}

} // namespace

std::optional<std::string> MessageAttachment::imageId(std::string_view text) {
    const std::string_view trimmed = Support::UnicodeSpace::trimmedHorizontal(text);
    const std::size_t at = trimmed.find("/images/");
    if (at == std::string_view::npos) return std::nullopt;
    const auto parts = pathPieces(trimmed.substr(at));
    // The third piece must be exactly "file", so a trailing query such as "file?x=1" makes this no
    // image.
    if (parts.size() != 3 || parts[0] != "images" || parts[2] != "file") return std::nullopt;
    // Ill-formed UTF-8 is no id: ICU would read it as U+FFFD, which is not a letter, but the
    // check below must not depend on that.
    if (!isValidId(parts[1])) return std::nullopt;
    return std::string(parts[1]);
}

std::string MessageAttachment::imagePath(std::string_view id) { return "/images/" + std::string(id) + "/file"; }

std::optional<std::string> MessageAttachment::docSlug(const URL& url) {
    const auto parts = decodedPathPieces(url);
    if (!parts || parts->size() != 3 || (*parts)[0] != "docs" || (*parts)[1] != "m") return std::nullopt;
    return (*parts)[2];
}

URL MessageAttachment::docURL(std::string_view slug, const URL& base) {
    const std::string& text = base.text();
    // npos is the largest size_t, so min picks whichever mark comes first, or npos when there is
    // neither.
    const std::size_t pathEnd = std::min(text.find('?'), text.find('#'));
    std::string head = text.substr(0, pathEnd);
    const std::string tail = pathEnd == std::string::npos ? "" : text.substr(pathEnd);
    if (!head.ends_with('/')) head += '/';
    head += "docs/m/" + Support::PercentCoding::encode(slug, "!$&'()*+,;=:@/");
    // If the joined text does not parse, the caller gets the base back unchanged.
    return URL::parse(head + tail).value_or(base);
}

std::optional<MessageAttachment> MessageAttachment::parse(std::string_view line) {
    const std::string_view trimmed = Support::UnicodeSpace::trimmedHorizontal(line);
    if (trimmed.empty() || trimmed.find(' ') != std::string_view::npos) return std::nullopt;
    // Tried before the URL checks, so an image path needs no host and a full URL ending in one
    // becomes an Image, not a Link.
    if (trimmed.starts_with('/') || trimmed.starts_with("http"))
        if (auto id = imageId(trimmed)) return MessageAttachment(Image{std::move(*id)});
    if (!trimmed.starts_with("http://") && !trimmed.starts_with("https://")) return std::nullopt;
    auto url = URL::parse(trimmed);
    if (!url || !url->hasHost()) return std::nullopt;
    // Runs before the Link fallback, which would accept every document URL as well.
    if (auto slug = docSlug(*url)) return MessageAttachment(Doc{std::move(*slug), std::move(*url)});
    return MessageAttachment(Link{std::move(*url)});
}

MessageAttachment::Split MessageAttachment::split(std::string_view content) {
    Split out;
    std::string text;
    bool first = true;
    std::size_t start = 0;
    // The bound includes size(), so text after the last line feed, even when empty, counts as a
    // line.
    while (start <= content.size()) {
        const std::size_t end = std::min(content.find('\n', start), content.size());
        const std::string_view line = content.substr(start, end - start);
        if (auto attachment = parse(line)) {
            out.attachments.push_back(std::move(*attachment));
        } else {
            // The separator depends on earlier text lines only: "a", "/images/7/file", "b" gives
            // the text "a\nb" with one image.
            if (!first) text += '\n';
            text += line;
            first = false;
        }
        start = end + 1;
    }
    out.text = Support::UnicodeSpace::trimmed(text);
    return out;
}

std::string MessageAttachment::contentLine() const {
    if (const auto* i = image()) return imagePath(i->id);
    if (const auto* d = doc()) return d->url.text();
    // Reached only for a Link; a further alternative in the variant would need its own branch
    // above, or link() would be null.
    return link()->url.text();
}

} // namespace KeloAPIKit

std::size_t std::hash<KeloAPIKit::MessageAttachment>::operator()(
    const KeloAPIKit::MessageAttachment& attachment) const noexcept {
    Support::Hasher hasher;
    // The index keeps a Doc and a Link with the same URL apart, as equality does. What follows
    // uses only compared members or text derived from them, so equal attachments hash equally.
    hasher.add(attachment.value().index());
    if (const auto* image = attachment.image())
        hasher.add(image->id).add(KeloAPIKit::MessageAttachment::imagePath(image->id));
    else if (const auto* doc = attachment.doc())
        hasher.add(doc->slug).add(doc->url.text());
    else
        hasher.add(attachment.link()->url.text());
    return hasher.value();
}
