#pragma once

#include <string>
#include <string_view>

namespace Support {

/// The names this system gives its temporaries (a file being written, a delivery being staged,
/// a delivery moved aside, a print being exported): ".tessaly-<kind>-<UUID>". The marker tells
/// our own leftovers from anything a person named, and the name is as long whatever the file it
/// stands in for, so a temporary fits beside a target whose name is already at the limit.
/// Pure: any thread.
struct TemporaryName {
    /// A new name of `kind` (lower-case letters only: "partial", "staging", "replaced", "export").
    static std::string make(std::string_view kind);

    /// True for a name make() gives, of any kind; false for everything else, such as
    /// ".notes.backup" or ".config.abcdef".
    static bool isOurs(std::string_view name);

    /// True for a name make() gives with this `kind`.
    static bool isOurs(std::string_view name, std::string_view kind);

    /// True for a name a DAW gives a print it exports under `made`, a name make() gave with the
    /// kind "export": `made`, then either nothing or " (<source>)" for one of several sources,
    /// then an audio suffix (".wav", ".aif", ".aiff", ".mp3", in any case), as in
    /// ".tessaly-export-<UUID>.wav" or ".tessaly-export-<UUID> (Print Bus).wav". The hidden name
    /// alone, another suffix, other text added ("… notes", "… notes.wav") or another export's
    /// name is no export of `made`. Only an export its maker recorded is ever told by this: any
    /// other name of that shape may be a person's file that someone renamed.
    static bool isExport(std::string_view name, std::string_view made);
};

} // namespace Support
