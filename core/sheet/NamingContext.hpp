#pragma once

#include "support/time/TimeText.hpp"

#include <string>

namespace TessalyCore {

/// The values of one project that fill naming placeholders. Compares by value.
struct NamingContext {
    std::string artist;
    std::string title;
    std::string client;
    std::string session; ///< the Pro Tools session name
    std::string date;    ///< the context's day, "yyyy-MM-dd"

    NamingContext() = default;
    NamingContext(std::string artist, std::string title, std::string client, std::string session,
                  std::string date);
    /// An empty title takes the session name; `date` becomes its local day string.
    NamingContext(std::string artist, std::string title, std::string client, std::string session,
                  Support::TimePoint date);

    bool operator==(const NamingContext&) const = default;
};

} // namespace TessalyCore
