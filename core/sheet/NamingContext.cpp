/*
 * Fills the naming values from ready text or from a point in time, which is turned into its day
 * string.
 */
#include "core/sheet/NamingContext.hpp"

#include "core/documents/KeloDocText.hpp"

#include <utility>

namespace TessalyCore {

NamingContext::NamingContext(std::string artist, std::string title, std::string client, std::string session,
                             std::string date)
    : artist(std::move(artist)), title(std::move(title)), client(std::move(client)),
      session(std::move(session)), date(std::move(date)) {}

// `session` is copied for an empty title before it is moved from: members initialise in
// declaration order, so `title` must stay declared ahead of `session`.
NamingContext::NamingContext(std::string artist, std::string title, std::string client, std::string session,
                             Support::TimePoint date)
    : artist(std::move(artist)), title(title.empty() ? session : std::move(title)), client(std::move(client)),
      session(std::move(session)), date(KeloDocText::dayString(date)) {}

} // namespace TessalyCore
