#pragma once

#include "platform/foundation/URL.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace KeloAPIKit {

/// An attachment written as a line of its own inside message content: an uploaded image (its
/// path "/images/<id>/file", or a URL ending in one), a link to a workspace document
/// (".../docs/m/<slug>") or any other http(s) link. Messages carry no attachment field; these
/// lines are the only form. A plain value: any thread; every function is pure and never fails.
class MessageAttachment {
public:
    struct Image {
        std::string id;
        bool operator==(const Image&) const = default;
    };
    struct Doc {
        std::string slug;
        URL url; ///< as written in the line
        bool operator==(const Doc&) const = default;
    };
    struct Link {
        URL url;
        bool operator==(const Link&) const = default;
    };

    MessageAttachment(Image image) : value_(std::move(image)) {}
    MessageAttachment(Doc doc) : value_(std::move(doc)) {}
    MessageAttachment(Link link) : value_(std::move(link)) {}

    const std::variant<Image, Doc, Link>& value() const { return value_; }
    const Image* image() const { return std::get_if<Image>(&value_); }
    const Doc* doc() const { return std::get_if<Doc>(&value_); }
    const Link* link() const { return std::get_if<Link>(&value_); }

    /// The line that stands for the attachment in content: an image's path (never the URL it
    /// was found in), a document's or link's URL as its text.
    std::string contentLine() const;

    bool operator==(const MessageAttachment&) const = default;

    /// Content taken apart: the text lines joined by line feeds and trimmed at both ends (inner
    /// blank lines and indentation kept), and the attachment lines in order.
    struct Split {
        std::string text;
        std::vector<MessageAttachment> attachments;
        bool operator==(const Split&) const = default;
    };
    static Split split(std::string_view content);

    /// The attachment one line stands for; nullopt for a line of text (one with a space in it,
    /// or neither an image path nor an http(s) URL with a host).
    static std::optional<MessageAttachment> parse(std::string_view line);

    /// The image id named by the first "/images/" in `text` (blanks and tabs around it ignored,
    /// whatever precedes it ignored), when what follows is exactly "/images/<id>/file" apart from
    /// extra slashes and the id holds only letters, numbers, "-" and "_".
    static std::optional<std::string> imageId(std::string_view text);
    /// "/images/" + id + "/file".
    static std::string imagePath(std::string_view id);
    /// The slug of a document URL whose decoded path is exactly "/docs/m/<slug>" (extra slashes
    /// aside); host, query and fragment play no part.
    static std::optional<std::string> docSlug(const URL& url);
    /// `base` with the path "docs/m/<slug>" appended (the slug percent-encoded as a path).
    static URL docURL(std::string_view slug, const URL& base);

private:
    std::variant<Image, Doc, Link> value_;
};

} // namespace KeloAPIKit

template <> struct std::hash<KeloAPIKit::MessageAttachment> {
    std::size_t operator()(const KeloAPIKit::MessageAttachment& attachment) const noexcept;
};
