#pragma once

#include "support/time/TimeText.hpp"

#include "core/testing/TestSupport.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace TessalyCoreTest {

inline Support::TimePoint at(const char* internet) {
    return *Support::parseInternetDateTime(internet);
}

/// `text` as another system saves it: every LF preceded by a CR.
inline std::string crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

/// The front matter of each document (the lines between its opening "---" and the next line
/// "---") as PyYAML loads it, one JSON value each, days as text; null for one that does not
/// load as YAML.
inline nlohmann::json frontmattersLoadedByPyYAML(const std::vector<std::string>& documents) {
    const ScratchFolder folder;
    const auto input = folder.write("documents.json", nlohmann::json(documents).dump());
    const auto py = folder.write("load.py", "import json, sys, yaml\n"
                                            "loaded = []\n"
                                            "for document in json.load(open(sys.argv[1])):\n"
                                            "    try:\n"
                                            "        loaded.append(yaml.safe_load(document[4:].split('\\n---\\n')[0]))\n"
                                            "    except yaml.YAMLError:\n"
                                            "        loaded.append(None)\n"
                                            "print(json.dumps(loaded, ensure_ascii=False, default=str))\n");
    const CommandResult result = run({"/usr/bin/python3", py.string(), input.string()});
    if (result.status != 0) throw std::runtime_error("PyYAML did not run: " + result.errors);
    return nlohmann::json::parse(result.output);
}

} // namespace TessalyCoreTest
